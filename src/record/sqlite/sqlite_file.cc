#include "record/sqlite/sqlite_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "text/text.h"

namespace brinmore::record {
namespace {

// Written into brinmore_meta by Create; a database without it is not ours.
constexpr const char* kFormat = "brinmore record file 1";

int FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kAccessDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    default: return kIoError;
  }
}

int FromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kOk;
    case SQLITE_CONSTRAINT: return kDuplicateKey;
    case SQLITE_FULL: return kDiskFull;
    case SQLITE_CORRUPT: return kFileDamaged;
    case SQLITE_NOTADB: return kNotADataFile;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return kAccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kFileLocked;
    default: return kIoError;
  }
}

// brinmore_fold(width1, text1, width2, text2, ...): the key column of a
// component spanning those field columns, for BUILD. Must give exactly what
// the write path stores, since both meet in one index.
void SqlFold(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::u32string all;
  for (int a = 0; a + 1 < argc; a += 2) {
    int width = sqlite3_value_int(argv[a]);
    if (width < 0 || width > 100000) width = 0;
    const unsigned char* t = sqlite3_value_text(argv[a + 1]);
    int n = t ? sqlite3_value_bytes(argv[a + 1]) : 0;
    size_t at = all.size();
    all.resize(at + static_cast<size_t>(width));
    DecodeInto(t, n, all.data() + at, width);
  }
  std::string s = FoldKey(all.data(), static_cast<int>(all.size()));
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

const char* kTriggers[] = {"added", "removed", "changed"};

}  // namespace

std::string SqliteFile::kFormatText() { return kFormat; }

SqliteFile::SqliteFile(File& file) : FileBackend(file) {}

SqliteFile::~SqliteFile() { Close(); }

// ---------------------------------------------------------------- schema

void SqliteFile::Declare() {
  if (declared_) return;
  declared_ = true;
  table_ = QuoteName(file_.name());
  Layout();
  select_list_ = "rowid";
  for (const Column& c : columns_) select_list_ += ", " + c.name;
  stmts_.assign((file_.keys().size() + 1) * kKinds, nullptr);
}

// The declaration as stored in brinmore_meta.
std::string SqliteFile::Declaration(bool keys) const { return DeclarationText(file_, keys); }

std::string SqliteFile::IndexSql(int k) const {
  const Key* key = file_.keys()[k];
  std::string sql = std::string("CREATE ") + (key->unique() ? "UNIQUE " : "") + "INDEX " +
                    QuoteName("key_" + ColumnName(key->name(), file_.prefix())) + " ON " + table_ + "(";
  for (size_t i = 0; i < key_parts_[k].size(); ++i) sql += (i ? ", " : "") + key_parts_[k][i];
  return sql + ")";
}

namespace {
// The engine marks its own writes (own_write = 1 inside its transaction), so
// the triggers note only the records someone else added or changed: those
// whose key columns nobody computed. A record deleted from outside takes its
// index entries with it and needs nothing. `search`: what a searched file's
// triggers add to keep the record as its search entry was made.
std::string TriggerSql(const std::string& table_name, const std::string& table, int which,
                       const std::string& search = {}) {
  std::string name = "\"" + table_name + "_" + kTriggers[which] + "\"";
  const std::string touched =
      " INSERT OR IGNORE INTO brinmore_touched SELECT new.rowid FROM brinmore_state WHERE own_write = 0;";
  switch (which) {
    case 0:
      return "CREATE TRIGGER " + name + " AFTER INSERT ON " + table +
             " BEGIN UPDATE brinmore_state SET records = records + 1,"
             " dirty = CASE WHEN own_write = 0 THEN 1 ELSE dirty END;" + touched + search + " END";
    case 1:
      // Logged too: a searched file's index loses the record's entry.
      return "CREATE TRIGGER " + name + " AFTER DELETE ON " + table +
             " BEGIN UPDATE brinmore_state SET records = records - 1,"
             " dirty = CASE WHEN own_write = 0 THEN 1 ELSE dirty END;"
             " INSERT OR IGNORE INTO brinmore_touched SELECT old.rowid FROM brinmore_state WHERE own_write = 0;" + search +
             " END";
    default:
      return "CREATE TRIGGER " + name + " AFTER UPDATE ON " + table +
             " BEGIN UPDATE brinmore_state SET dirty = 1 WHERE own_write = 0;" + touched + search + " END";
  }
}

constexpr const char* kStateSql =
    "CREATE TABLE brinmore_state (records INTEGER NOT NULL, dirty INTEGER NOT NULL,"
    " own_write INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE brinmore_touched (recno INTEGER PRIMARY KEY);\n";
}  // namespace

const char* const SqliteFile::kSideSql =
    "CREATE TABLE IF NOT EXISTS brinmore_side (name TEXT NOT NULL, record INTEGER NOT NULL, value BLOB NOT NULL,"
    " gone INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (name, record));"
    "CREATE INDEX IF NOT EXISTS brinmore_side_record ON brinmore_side (record)";

// A data column's type and the value a record has before anything is put in it.
std::string SqliteFile::ColumnType(const Field* field) {
  return field->kind() == Field::Kind::kLong ? " INTEGER DEFAULT 0" : " TEXT DEFAULT ''";
}

std::string SqliteFile::CreateSql() const {
  // Record numbers are never given out again, even after the highest record
  // is deleted: a form that re-reads "its" record by number must find it
  // gone, not find another station's new record in its place.
  std::string sql = "CREATE TABLE " + table_ + " (\"_recno\" INTEGER PRIMARY KEY AUTOINCREMENT";
  bool first = false;
  for (const Column& c : columns_) {
    sql += (first ? "" : ", ") + c.name + ColumnType(c.field);
    first = false;
  }
  for (const Column& k : key_columns_) sql += (first ? "" : ", ") + k.name, first = false;
  sql += ");\n";
  sql += "CREATE TABLE brinmore_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);\n";
  sql += kStateSql;
  sql += "INSERT INTO brinmore_state (records, dirty) VALUES (0, 0);\n";
  sql += "CREATE TABLE brinmore_pending (record INTEGER PRIMARY KEY);\n";
  sql += "CREATE TABLE brinmore_removing (number INTEGER PRIMARY KEY);\n";
  for (size_t k = 0; k < file_.keys().size(); ++k) sql += IndexSql(static_cast<int>(k)) + ";\n";
  for (int t = 0; t < 3; ++t) sql += TriggerSql(file_.name(), table_, t, SearchTriggerSql(t)) + ";\n";
  if (searched()) sql += SearchTableSql();
  return sql;
}

// ---------------------------------------------------------------- statements

sqlite3_stmt* SqliteFile::Prepare(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
    return nullptr;
  }
  return st;
}

int SqliteFile::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  EndWait();
  return rc;
}

// A full disk shows through SQLite as many codes (a log or lock file that
// cannot grow fails to open, a page cannot be written): the system's own
// error says which it was.
int SqliteFile::CodeOf(int rc) {
  int code = FromSqlite(rc);
  if (code == kOk || code == kDuplicateKey || code == kFileLocked || db_ == nullptr) return code;
  const int e = sqlite3_system_errno(db_);
  if (e == ENOSPC || e == EDQUOT) return kDiskFull;
  return code;
}

int SqliteFile::Fail(int rc) {
  int code = CodeOf(rc);
  if (code == kOk) code = kIoError;
  Error(code);
  return code;
}

sqlite3_stmt* SqliteFile::Stmt(int order, Kind kind) {
  sqlite3_stmt*& slot = stmts_[static_cast<size_t>(order + 1) * kKinds + kind];
  if (slot) return slot;
  const std::vector<std::string> none;
  const std::vector<std::string>& parts = order < 0 ? none : key_parts_[order];
  std::string cols = select_list_;
  for (const std::string& p : parts) cols += ", " + p;
  std::string asc, desc;
  for (const std::string& p : parts) asc += p + ", ", desc += p + " DESC, ";
  asc += "rowid";
  desc += "rowid DESC";
  auto eq = [&] {
    std::string w;
    for (size_t i = 0; i < parts.size(); ++i) w += parts[i] + " = ?" + std::to_string(i + 2) + " AND ";
    return w;
  };
  auto tuple = [&](const char* op) {
    std::string l, r;
    for (size_t i = 0; i < parts.size(); ++i) {
      l += (i ? ", " : "") + parts[i];
      r += (i ? ", ?" : "?") + std::to_string(i + 2);
    }
    if (parts.size() == 1) return l + " " + op + " " + r;
    return "(" + l + ") " + op + " (" + r + ")";
  };
  std::string rowid_param = "?" + std::to_string(parts.size() + 2);
  std::string where, order_by = asc;
  switch (kind) {
    case kFirst: break;
    case kLast: order_by = desc; break;
    case kEqGt: where = eq() + "rowid > " + rowid_param; break;
    case kEqGe: where = eq() + "rowid >= " + rowid_param; break;
    case kEqLt: where = eq() + "rowid < " + rowid_param, order_by = desc; break;
    case kEqLe: where = eq() + "rowid <= " + rowid_param, order_by = desc; break;
    case kGt: where = tuple(">"); break;
    case kGe: where = tuple(">="); break;
    case kLt: where = tuple("<"), order_by = desc; break;
    case kLe: where = tuple("<="), order_by = desc; break;
    case kByRowid: where = "rowid = ?2"; break;
    case kKinds: break;
  }
  std::string sql = "SELECT " + cols + " FROM " + table_;
  if (!where.empty()) sql += " WHERE " + where;
  sql += " ORDER BY " + order_by + " LIMIT ?1";
  slot = Prepare(sql);
  return slot;
}

int SqliteFile::BindKey(sqlite3_stmt* st, int first, const std::vector<KeyValue>& key) {
  for (const KeyValue& v : key) {
    if (v.is_int) {
      sqlite3_bind_int64(st, first++, v.i);
    } else {
      sqlite3_bind_text(st, first++, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
    }
  }
  return first;
}

void SqliteFile::BindColumn(sqlite3_stmt* st, int at, const Field* field) {
  if (field->kind() == Field::Kind::kLong) {
    sqlite3_bind_int64(st, at, *static_cast<const LongField*>(field)->data());
  } else {
    std::string s = static_cast<const StrField*>(field)->str();
    sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
}

void SqliteFile::BindKeyColumn(sqlite3_stmt* st, int at, const Field* field) {
  std::string s = FoldKey(static_cast<const StrField*>(field)->data(), field->width());
  sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void SqliteFile::BindRecord(sqlite3_stmt* st) {
  int p = 1;
  for (const Column& c : columns_) BindColumn(st, p++, c.field);
  for (const Column& k : key_columns_) BindKeyColumn(st, p++, k.field);
}

int SqliteFile::BindChanged(sqlite3_stmt* st, const std::vector<bool>& changed) {
  int p = 1;
  size_t i = 0;
  for (const Column& c : columns_)
    if (changed[i++]) BindColumn(st, p++, c.field);
  for (const Column& k : key_columns_)
    if (changed[i++]) BindKeyColumn(st, p++, k.field);
  return p - 1;
}

void SqliteFile::ReadRow(sqlite3_stmt* st, Rows& rows, int order) {
  rows.Start(sqlite3_column_int64(st, 0));
  int col = 1;
  for (const Column& c : columns_) {
    if (c.field->kind() == Field::Kind::kLong) {
      rows.Long(*c.field, static_cast<int32_t>(sqlite3_column_int64(st, col)));
    } else {
      rows.Text(*c.field, sqlite3_column_text(st, col), sqlite3_column_bytes(st, col));
    }
    ++col;
  }
  for (int i = 0; i < ncomp(order); ++i, ++col) {
    KeyValue v;
    if (sqlite3_column_type(st, col) == SQLITE_INTEGER) {
      v.is_int = true;
      v.i = sqlite3_column_int64(st, col);
    } else {
      const unsigned char* t = sqlite3_column_text(st, col);
      v.s.assign(reinterpret_cast<const char*>(t ? t : reinterpret_cast<const unsigned char*>("")),
                 static_cast<size_t>(sqlite3_column_bytes(st, col)));
    }
    rows.Key(std::move(v));
  }
}

void SqliteFile::Loaded(int64_t number, bool from_read_ahead) {
  KeepCopy(number);
  copy_from_batch_ = from_read_ahead;
}

void SqliteFile::KeepCopy(int64_t rowid) {
  copy_chars_ = StoreAccess::Chars(file_);
  copy_longs_ = StoreAccess::Longs(file_);
  copy_memo_ = StoreAccess::Memo(file_);
  copy_rowid_ = rowid;
  copy_pass_ = in_pass_ ? pass_serial_ : 0;
  copy_from_batch_ = false;
}

bool SqliteFile::ReadCopyHolds() const {
  if (copy_rowid_ == 0 || copy_rowid_ != current_) return false;
  return exclusive_ || (in_pass_ && copy_pass_ == pass_serial_);
}

// Per data column, then per key column: whether the buffer differs from the
// copy. Also tells whether a component of the current order changed.
std::vector<bool> SqliteFile::ChangedColumns(bool& key_of_order_changed) const {
  const std::vector<char32_t>& chars = StoreAccess::Chars(file_);
  const std::vector<int32_t>& longs = StoreAccess::Longs(file_);
  auto differs = [&](const Field* f) {
    const int at = StoreAccess::Offset(*f);
    switch (f->kind()) {
      case Field::Kind::kLong: return longs[at] != copy_longs_[at];
      case Field::Kind::kMemo: return StoreAccess::Memo(file_) != copy_memo_;
      default: {
        const auto from = static_cast<std::ptrdiff_t>(at);
        return !std::equal(chars.begin() + from, chars.begin() + from + f->width(), copy_chars_.begin() + from);
      }
    }
  };
  std::vector<bool> changed;
  changed.reserve(columns_.size() + key_columns_.size());
  for (const Column& c : columns_) changed.push_back(differs(c.field));
  for (const Column& k : key_columns_) changed.push_back(differs(k.field));
  key_of_order_changed = false;
  if (order() >= 0)
    for (const Field* f : file_.keys()[order()]->components()) key_of_order_changed = key_of_order_changed || differs(f);
  return changed;
}

// An UPDATE of only the given columns leaves every index over the others
// alone: a pass that changes one field of many records rewrites one index.
sqlite3_stmt* SqliteFile::PartialUpdate(const std::vector<bool>& changed) {
  auto found = partial_updates_.find(changed);
  if (found != partial_updates_.end()) return found->second;
  std::string set;
  size_t i = 0;
  int n = 0;
  auto add = [&](const std::string& column) {
    if (n > 0) set += ", ";
    ++n;
    set += column + " = ?" + std::to_string(n);
  };
  for (const Column& c : columns_)
    if (changed[i++]) add(c.name);
  for (const Column& k : key_columns_)
    if (changed[i++]) add(k.name);
  sqlite3_stmt* st = Prepare("UPDATE " + table_ + " SET " + set + " WHERE rowid = ?" + std::to_string(n + 1));
  if (st) partial_updates_.emplace(changed, st);
  return st;
}

// ---------------------------------------------------------------- create and open

void SqliteFile::Create() {
  if (is_open()) return Error(kFileExists);
  Declare();
  std::filesystem::path path = file_.path();
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return Error(kFileExists);
  // Built under a private name and linked into place, so a file another
  // process creates meanwhile is never overwritten and a crash leaves no
  // half-made data file.
  std::string tmp = path.string() + ".new." + std::to_string(getpid());
  auto remove_tmp = [&] {
    unlink(tmp.c_str());
    unlink((tmp + "-journal").c_str());
    unlink((tmp + "-wal").c_str());
    unlink((tmp + "-shm").c_str());
  };
  remove_tmp();
  // Made here first, so that it (and the log beside it, which takes its
  // mode) is its owner's alone, or its group's where the group shares the
  // directory.
  const int made = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, NewFileMode(path.parent_path()));
  if (made < 0) return Error(FromErrno(errno));
  ::close(made);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  int code = kOk;
  if (rc != SQLITE_OK) {
    code = errno ? FromErrno(errno) : FromSqlite(rc);
  } else {
    std::string sql = "BEGIN;\n" + CreateSql() + "COMMIT;\n";
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_stmt* ins = nullptr;
      rc = sqlite3_prepare_v2(db, "INSERT INTO brinmore_meta VALUES (?1, ?2)", -1, &ins, nullptr);
      const std::string rows[3][2] = {
          {"format", kFormat}, {"fields", Declaration(false)}, {"keys", Declaration(true)}};
      for (const auto& r : rows) {
        if (rc != SQLITE_OK) break;
        sqlite3_bind_text(ins, 1, r[0].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, r[1].c_str(), -1, SQLITE_STATIC);
        rc = sqlite3_step(ins);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      const int e = sqlite3_system_errno(db);
      code = e == ENOSPC || e == EDQUOT ? kDiskFull : FromSqlite(rc);
    }
  }
  if (sqlite3_close(db) != SQLITE_OK && code == kOk) code = kIoError;
  if (code == kOk) {
    // A log or journal left beside the name by a file since deleted belongs
    // to no file now, but SQLite would replay it into the new one at its
    // first open and corrupt it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      std::string stale = path.string() + suffix;
      if (unlink(stale.c_str()) != 0 && errno != ENOENT) {
        code = FromErrno(errno);
        break;
      }
    }
  }
  if (code == kOk && link(tmp.c_str(), path.c_str()) != 0) code = errno == EEXIST ? kFileExists : FromErrno(errno);
  remove_tmp();
  if (code != kOk) Error(code);
}

void SqliteFile::Remove() {
  const std::string path = file_.path().string();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (unlink((path + suffix).c_str()) != 0 && errno != ENOENT) return Error(FromErrno(errno));
  }
}

void SqliteFile::Open(bool exclusive) {
  if (is_open()) Close();
  sidecar_text_.clear();
  Declare();
  std::filesystem::path path = file_.path();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Error(FromErrno(errno));
  if (!S_ISREG(st.st_mode)) return Error(kNotADataFile);
  read_only_ = false;
  if (access(path.c_str(), R_OK | W_OK) != 0) {
    if (errno != EROFS || access(path.c_str(), R_OK) != 0) return Error(FromErrno(errno));
    read_only_ = true;
  }

  if (!read_only_) {
    if (int code = OpenLockFile(exclusive); code != kOk) return Error(code);
  }
  exclusive_ = exclusive;

  int rc = SQLITE_OK;
  if (read_only_) {
    // Immutable: SQLite takes no lock and looks for no log, which it could
    // not make on this file system.
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
      if (c == '%' || c == '?' || c == '#') {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        uri += hex;
      } else {
        uri += static_cast<char>(c);
      }
    }
    uri += "?immutable=1";
    rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  } else {
    rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  int code = kOk;
  if (rc != SQLITE_OK) {
    code = CodeOf(rc);
  } else if (!read_only_ && sqlite3_db_readonly(db_, "main") == 1) {
    code = kAccessDenied;
  } else {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, OnBusy, this);
    sqlite3_create_function(db_, "brinmore_fold", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, SqlFold,
                            nullptr, nullptr);
    code = OpenChecks();
    if (!read_only_ && (code == kOk || code == kKeysMustBeRebuilt)) {
      int rc2 = EnsurePendingTable();
      if (rc2 != SQLITE_OK) code = FromSqlite(rc2) == kOk ? kIoError : FromSqlite(rc2);
    }
  }
  EndWait();
  ResetCursor();
  if (code == kKeysMustBeRebuilt) return Error(code);  // stays open for BUILD
  if (code != kOk) {
    Close();
    if (!sidecar_text_.empty()) file_.engine().SetError(code, sidecar_text_);
    else Error(code);
  }
}

// Everything here reads a few pages: the declaration, the state row, and the
// two ends of the table and of each key.
int SqliteFile::OpenChecks() {
  std::map<std::string, std::string> meta;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT name, value FROM brinmore_meta", -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    // A database of someone else's, an empty file, or random bytes; unless
    // SQLite could not even look (a full disk, a log it may not open).
    int code = CodeOf(rc);
    if (code == kDiskFull || code == kFileDamaged || code == kFileLocked || code == kAccessDenied) return code;
    if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY)
      return NamedSidecarError(rc);
    return kNotADataFile;
  }
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* n = sqlite3_column_text(st, 0);
    const unsigned char* v = sqlite3_column_text(st, 1);
    if (n && v) meta[reinterpret_cast<const char*>(n)] = reinterpret_cast<const char*>(v);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    const int code = CodeOf(rc);
    return code == kNotADataFile || code == kDiskFull || code == kFileLocked ? code : kFileDamaged;
  }
  if (meta["format"] != kFormat) return kNotADataFile;
  std::string added;
  const StoredDeclaration stored = CompareStored(file_, meta["fields"], meta["keys"], &added);
  if (stored == StoredDeclaration::kFieldsDiffer) return kFieldMismatch;
  if (stored == StoredDeclaration::kKeysDiffer) return kKeyMismatch;

  if (read_only_) {
    if (stored == StoredDeclaration::kGrows) return kAccessDenied;  // it cannot be given its new fields
  } else {
    rc = Exec("PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) rc = Exec("PRAGMA synchronous=FULL");
    if (rc != SQLITE_OK) return CodeOf(rc);
  }
  if (stored == StoredDeclaration::kGrows)
    if (const int code = Grow(added); code != kOk) return code;

  // The table with every column, and its two ends.
  std::string check = "SELECT " + select_list_;
  for (const Column& k : key_columns_) check += ", " + k.name;
  check += " FROM " + table_ + " WHERE rowid = (SELECT max(rowid) FROM " + table_ +
           ") OR rowid = (SELECT min(rowid) FROM " + table_ + ")";
  rc = sqlite3_prepare_v2(db_, check.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return (rc & 0xff) == SQLITE_ERROR ? kFileDamaged : CodeOf(rc);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return (rc & 0xff) == SQLITE_ERROR ? kFileDamaged : CodeOf(rc);

  bool stale = false, dirty = false;
  rc = sqlite3_prepare_v2(db_, "SELECT dirty FROM brinmore_state", -1, &st, nullptr);
  if (rc != SQLITE_OK) return kFileDamaged;
  rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) stale = true;
  else dirty = sqlite3_column_int64(st, 0) != 0;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    if (CodeOf(rc) != kFileDamaged) {
      sqlite3_finalize(st);
      return CodeOf(rc);
    }
    stale = true;
  }
  sqlite3_finalize(st);

  int code = ProbeKeys(stale);
  if (code != kOk) return code;
  // A searched file made before it kept an index, or whose index is gone.
  if (searched() && !read_only_ && !SearchTablePresent()) stale = true;
  if (!stale && !TouchedLogPresent()) stale = true;
  if (!stale && dirty) stale = read_only_ || !RekeyTouched();
  return stale ? kKeysMustBeRebuilt : kOk;
}

// The fields appended to the declaration since the file was written, added
// to every record blank (or 0), its keys and triggers made again and the
// declaration stored, in one transaction: killed part-way, the file is as
// it was. Only while no other station has the file open: a sharing
// station's open mode becomes this station's alone for as long as it takes.
int SqliteFile::Grow(const std::string& added) {
  if (!exclusive_ && !TryLockAt(Space::kMode, 0, true)) return kGrowthWaits;
  std::set<std::string> present;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr);
  if (rc == SQLITE_OK) sqlite3_bind_text(st, 1, file_.name().c_str(), -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      present.insert(QuoteName(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
  sqlite3_finalize(st);
  rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  if (rc == SQLITE_OK) rc = Exec("BEGIN IMMEDIATE");
  std::string sql;
  for (const Column& c : columns_)
    if (!present.count(c.name)) sql += "ALTER TABLE " + table_ + " ADD COLUMN " + c.name + ColumnType(c.field) + ";\n";
  for (const Column& k : key_columns_)
    if (!present.count(k.name)) sql += "ALTER TABLE " + table_ + " ADD COLUMN " + k.name + ";\n";
  if (rc == SQLITE_OK) rc = Exec(sql.c_str());
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db_, "UPDATE brinmore_meta SET value = ?2 WHERE name = ?1", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    const std::string rows[2][2] = {{"fields", Declaration(false)}, {"keys", Declaration(true)}};
    for (const auto& r : rows) {
      sqlite3_bind_text(st, 1, r[0].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, r[1].c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
      sqlite3_reset(st);
      if (rc != SQLITE_OK) break;
    }
    sqlite3_finalize(st);
  }
  if (rc == SQLITE_OK) rc = RebuildKeys();
  if (rc == SQLITE_OK && file_.engine().growing_hook()) file_.engine().growing_hook()();
  if (rc == SQLITE_OK) rc = Exec("COMMIT");
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  if (!exclusive_) TryLockAt(Space::kMode, 0, false);  // shared again
  if (rc != SQLITE_OK) return CodeOf(rc);
  file_.engine().NoteGrownFile(file_.name() + " (" + added + ")");
  return kOk;
}

// Files written before the engine kept a log of the records changed from
// outside have neither the log nor the own-write mark: BUILD adds both.
bool SqliteFile::TouchedLogPresent() {
  for (const char* sql : {"SELECT own_write FROM brinmore_state", "SELECT recno FROM brinmore_touched"}) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

// The key columns of the records written from outside, computed as BUILD
// computes them, in one transaction with emptying the log: a start-up after
// an outside change of a few records costs a few records, not the file.
bool SqliteFile::RekeyTouched() {
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return false;
  BeginPassCache();
  std::string sql = "UPDATE brinmore_state SET own_write = 1;\n";
  // One column at a time and only where it differs, so that an index whose
  // values did not change is not rewritten.
  for (size_t i = 0; i < key_columns_.size(); ++i) {
    const std::string value = KeyColumnValueSql(i);
    sql += "UPDATE " + table_ + " SET " + key_columns_[i].name + " = " + value +
           " WHERE rowid IN (SELECT recno FROM brinmore_touched) AND " + key_columns_[i].name + " IS NOT " + value +
           ";\n";
  }
  sql += "DELETE FROM brinmore_touched;\nUPDATE brinmore_state SET own_write = 0, dirty = 0;\n";
  rc = ReindexTouched();
  if (rc == SQLITE_OK) rc = Exec(sql.c_str());
  if (rc == SQLITE_OK) rc = Exec("COMMIT");
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  EndPassCache();
  return rc == SQLITE_OK;
}

// "_A = brinmore_fold(width, A), _B = ...": every string key column from its
// field columns.
std::string SqliteFile::KeyColumnsSql() const {
  std::string sql;
  for (size_t i = 0; i < key_columns_.size(); ++i)
    sql += (i ? ", " : "") + key_columns_[i].name + " = " + KeyColumnValueSql(i);
  return sql;
}

// "brinmore_fold(width, A, ...)": what key column i must hold.
std::string SqliteFile::KeyColumnValueSql(size_t i) const {
  const Field* f = key_columns_[i].field;
  std::string sql = "brinmore_fold(";
  // A group component spans the columns of the fields it covers.
  bool first = true;
  for (const Column& c : columns_) {
    const Field* m = c.field;
    bool covered = f->kind() == Field::Kind::kGroup
                       ? m->kind() == Field::Kind::kString && StoreAccess::Offset(*m) >= StoreAccess::Offset(*f) &&
                             StoreAccess::Offset(*m) + m->width() <= StoreAccess::Offset(*f) + f->width()
                       : m == f;
    if (!covered) continue;
    sql += (first ? "" : ", ") + std::to_string(m->width()) + ", " + c.name;
    first = false;
  }
  return sql + ")";
}

// What BUILD adds to a file made before the log of outside changes.
std::string SqliteFile::StateUpgradeSql() {
  sqlite3_stmt* st = nullptr;
  bool has_mark = sqlite3_prepare_v2(db_, "SELECT own_write FROM brinmore_state", -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  std::string sql;
  if (!has_mark) sql += "ALTER TABLE brinmore_state ADD COLUMN own_write INTEGER NOT NULL DEFAULT 0;\n";
  sql += "CREATE TABLE IF NOT EXISTS brinmore_touched (recno INTEGER PRIMARY KEY);\nDELETE FROM brinmore_touched;\n";
  return sql;
}

int SqliteFile::ProbeKeys(bool& stale) {
  std::map<std::string, std::string> schema;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(
      db_, "SELECT name, sql FROM sqlite_master WHERE tbl_name = ?1 AND type IN ('index', 'trigger')", -1, &st,
      nullptr);
  if (rc != SQLITE_OK) return kFileDamaged;
  sqlite3_bind_text(st, 1, file_.name().c_str(), -1, SQLITE_TRANSIENT);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* n = sqlite3_column_text(st, 0);
    const unsigned char* s = sqlite3_column_text(st, 1);
    if (n) schema[reinterpret_cast<const char*>(n)] = s ? reinterpret_cast<const char*>(s) : "";
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return kFileDamaged;

  for (int t = 0; t < 3; ++t) {
    auto it = schema.find(file_.name() + "_" + kTriggers[t]);
    // A searched file read by a program that does not search it (a test's
    // plain scan) keeps its triggers.
    if (it == schema.end() || (it->second != TriggerSql(file_.name(), table_, t, SearchTriggerSql(t)) &&
                               (searched() || it->second != TriggerSql(file_.name(), table_, t, SearchTriggerSql(t, true)))))
      stale = true;
  }
  for (size_t k = 0; k < file_.keys().size(); ++k) {
    std::string name = "key_" + ColumnName(file_.keys()[k]->name(), file_.prefix());
    auto it = schema.find(name);
    if (it == schema.end() || it->second != IndexSql(static_cast<int>(k))) {
      stale = true;
      continue;
    }
    // Both ends of the index: a damaged index page usually shows here.
    for (int dir = 0; dir < 2; ++dir) {
      std::string sql = "SELECT rowid FROM " + table_ + " INDEXED BY " + QuoteName(name) + " ORDER BY ";
      for (const std::string& p : key_parts_[k]) sql += p + (dir ? " DESC, " : ", ");
      sql += dir ? "rowid DESC LIMIT 1" : "rowid LIMIT 1";
      rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (CodeOf(rc) == kFileDamaged || (rc & 0xff) == SQLITE_ERROR) {
          stale = true;
        } else {
          return CodeOf(rc);
        }
      }
    }
  }
  return kOk;
}

void SqliteFile::Close() {
  if (db_) {
    if (in_pass_) FlushKeepingError();
    for (sqlite3_stmt*& st : stmts_) {
      sqlite3_finalize(st);
      st = nullptr;
    }
    for (sqlite3_stmt** st : {&insert_, &insert_numbered_, &update_, &delete_, &mark_own_write_, &end_own_write_, &records_,
                              &data_version_stmt_, &unmark_, &side_gone_}) {
      sqlite3_finalize(*st);
      *st = nullptr;
    }
    FinalizeSearchStatements();
    for (auto& [columns, st] : partial_updates_) sqlite3_finalize(st);
    partial_updates_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);  // drops the open mode, every held record and every owned one
    lock_fd_ = -1;
  }
  owned_.clear();
  EndWait();
  in_pass_ = false;
  DropPendingWords();
  journal_in_memory_ = false;
  steady_ = false;
  ResetCursor();
  copy_rowid_ = 0;
}

// ---------------------------------------------------------------- build and empty

// Every index and trigger made again and the key columns computed afresh,
// inside the caller's transaction. Returns an SQLite result code.
int SqliteFile::RebuildKeys() {
  int rc = SQLITE_OK;
  std::vector<std::string> drops;
  {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_,
                            "SELECT type, name FROM sqlite_master WHERE tbl_name = ?1 AND type IN ('index', "
                            "'trigger') AND name NOT LIKE 'sqlite_autoindex%'",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, file_.name().c_str(), -1, SQLITE_TRANSIENT);
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        drops.push_back("DROP " + std::string(type == "index" ? "INDEX " : "TRIGGER ") + QuoteName(name));
      }
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(st);
  }
  // Old indexes and triggers go first, so that recomputing the key columns
  // maintains nothing it is about to rebuild anyway.
  std::string sql;
  for (const std::string& d : drops) sql += d + ";\n";
  sql += StateUpgradeSql();
  if (!key_columns_.empty()) sql += "UPDATE " + table_ + " SET " + KeyColumnsSql() + ";\n";
  for (size_t k = 0; k < file_.keys().size(); ++k) sql += IndexSql(static_cast<int>(k)) + ";\n";
  for (int t = 0; t < 3; ++t) sql += TriggerSql(file_.name(), table_, t, SearchTriggerSql(t)) + ";\n";
  sql += "DELETE FROM brinmore_state;\nINSERT INTO brinmore_state (records, dirty) SELECT count(*), 0 FROM " + table_ + ";\n";
  if (SideTablePresent())
    sql += "UPDATE brinmore_side SET gone = 1 WHERE gone = 0 AND record NOT IN (SELECT rowid FROM " + table_ + ");\n";
  if (rc == SQLITE_OK) rc = Exec(sql.c_str());
  if (rc == SQLITE_OK) rc = RebuildSearch();
  return rc;
}

void SqliteFile::Build() {
  EndSteadyRead();
  if (in_pass_) {
    Flush();
    if (file_.engine().ErrorCode() != kOk) return;
  }
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  rc = RebuildKeys();
  if (rc == SQLITE_OK) rc = Exec("COMMIT");
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    Fail(rc);
  }
  // Statements prepared against the old indexes are prepared again.
  for (sqlite3_stmt*& st : stmts_) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  ++write_seq_;
  Invalidate();
}

void SqliteFile::Empty() {
  int rc = BeginWrite();
  if (rc == SQLITE_OK) rc = Exec(("DELETE FROM " + table_).c_str());
  if (rc == SQLITE_OK) rc = EmptySearch();
  if (rc == SQLITE_OK && has_side_) rc = Exec("UPDATE brinmore_side SET gone = 1");
  rc = EndWrite(rc);
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  Release();
  current_ = 0;
  ++write_seq_;
  Invalidate();
}

// ---------------------------------------------------------------- positioning and reading

int64_t SqliteFile::DataVersion() {
  if (!data_version_stmt_) data_version_stmt_ = Prepare("PRAGMA data_version");
  if (!data_version_stmt_) return -2;
  int64_t v = -2;
  if (sqlite3_step(data_version_stmt_) == SQLITE_ROW) v = sqlite3_column_int64(data_version_stmt_, 0);
  sqlite3_reset(data_version_stmt_);
  return v;
}

// Rows read ahead stay good while no other station can have written: open
// alone, inside our own pass (which holds the write lock) or a steady read,
// or no commit by one since they were read.
int64_t SqliteFile::ReadStamp() { return exclusive_ || in_pass_ || steady_ ? -1 : DataVersion(); }

bool SqliteFile::StampHolds(int64_t stamp) { return exclusive_ || in_pass_ || steady_ || stamp == DataVersion(); }

namespace {
int RunInto(sqlite3_stmt* st, const std::function<void(sqlite3_stmt*)>& row, size_t& got) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    row(st);
    ++got;
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
}  // namespace

// The entries equal to the values and beyond the number first, then those
// beyond the values: each one statement SQLite runs on the index alone.
int SqliteFile::ScanOnce(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number,
                       size_t limit, Rows& rows) {
  const bool fwd = dir > 0;
  Kind first_kind = fwd ? kFirst : kLast, then_kind = kKinds;
  switch (from) {
    case From::kEnd: break;
    case From::kValues: first_kind = fwd ? kGe : kLe; break;
    case From::kEntry:
      first_kind = fwd ? kEqGe : kEqLe;
      then_kind = fwd ? kGt : kLt;
      break;
    case From::kPastEntry:
      first_kind = fwd ? kEqGt : kEqLt;
      then_kind = fwd ? kGt : kLt;
      break;
  }
  if (ncomp(order) == 0) then_kind = kKinds;  // record order: the rowid is the whole position
  size_t got = 0;
  auto row = [&](sqlite3_stmt* st) { ReadRow(st, rows, order); };
  for (Kind kind : {first_kind, then_kind}) {
    if (kind == kKinds || got >= limit) continue;
    sqlite3_stmt* st = Stmt(order, kind);
    if (!st) return SQLITE_ERROR;
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(limit - got));
    if (kind != kFirst && kind != kLast) {
      int p = BindKey(st, 2, values);
      if (kind >= kEqGt && kind <= kEqLe) sqlite3_bind_int64(st, p, number);
    }
    int rc = RunInto(st, row, got);
    EndWait();
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

bool SqliteFile::Scan(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number, size_t limit,
                    Rows& rows) {
  int rc = ScanOnce(order, dir, from, values, number, limit, rows);
  if (rc != SQLITE_OK && RepairKeysOnDamage(rc)) {
    // The keys were rebuilt (their statements are prepared afresh): read again.
    rows.Clear();
    rc = ScanOnce(order, dir, from, values, number, limit, rows);
  }
  if (rc != SQLITE_OK) return Fail(rc), false;
  return true;
}

bool SqliteFile::ReadNumber(int64_t number, int order, Rows& rows) {
  sqlite3_stmt* st = Stmt(order, kByRowid);
  if (!st) return false;
  sqlite3_bind_int64(st, 1, 1);
  sqlite3_bind_int64(st, 2, number);
  size_t got = 0;
  int rc = RunInto(st, [&](sqlite3_stmt* s) { ReadRow(s, rows, order); }, got);
  EndWait();
  if (rc != SQLITE_OK) return Fail(rc), false;
  return true;
}

// ---------------------------------------------------------------- writing

int SqliteFile::BeginWrite() {
  if (in_pass_) return SQLITE_OK;
  EndSteadyRead();
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = MarkOwnWrite(true);
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  return rc;
}

// Set inside each transaction of ours and cleared before it commits, so no
// other connection ever sees it set; it keeps the triggers from logging the
// records we write ourselves, with their key columns.
int SqliteFile::MarkOwnWrite(bool on) {
  sqlite3_stmt*& st = on ? mark_own_write_ : end_own_write_;
  if (!st) st = Prepare(on ? "UPDATE brinmore_state SET own_write = 1" : "UPDATE brinmore_state SET own_write = 0");
  if (!st) return SQLITE_ERROR;
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int SqliteFile::EndWrite(int rc) {
  if (in_pass_) {
    // A failure SQLite answered by rolling back the whole pass ends it.
    if (sqlite3_get_autocommit(db_)) {
      in_pass_ = false;
      DropPendingWords();
      JournalInMemory(false);
    }
    return rc;
  }
  if (rc == SQLITE_OK) rc = MarkOwnWrite(false);
  if (rc == SQLITE_OK) rc = Exec("COMMIT");
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  return rc;
}

void SqliteFile::Add() {
  if (!insert_) {
    std::string cols, vals;
    int n = 0;
    for (const Column& c : columns_) cols += (n ? ", " : "") + c.name, vals += n++ ? ", ?" : "?";
    for (const Column& k : key_columns_) cols += (n ? ", " : "") + k.name, vals += n++ ? ", ?" : "?";
    insert_ = Prepare("INSERT INTO " + table_ + " (" + cols + ") VALUES (" + vals + ")");
    if (!insert_) return;
  }
  int rc = BeginWrite();
  int64_t rowid = 0;
  if (rc == SQLITE_OK) {
    BindRecord(insert_);
    rc = sqlite3_step(insert_);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    rowid = sqlite3_last_insert_rowid(db_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (rc == SQLITE_OK) rc = IndexRecord(rowid);
  }
  rc = EndWrite(rc);
  ++write_seq_;
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  current_ = rowid;
  KeepCopy(rowid);
}

void SqliteFile::AddNumbered(int64_t record_number) {
  // Made once: a copy adds every record of a file this way.
  if (!insert_numbered_) {
    std::string cols = "rowid", vals = "?1";
    int n = 1;
    for (const Column& c : columns_) cols += ", " + c.name, vals += ", ?" + std::to_string(++n);
    for (const Column& k : key_columns_) cols += ", " + k.name, vals += ", ?" + std::to_string(++n);
    insert_numbered_ = Prepare("INSERT INTO " + table_ + " (" + cols + ") VALUES (" + vals + ")");
    if (!insert_numbered_) return;
  }
  sqlite3_stmt* st = insert_numbered_;
  int rc = BeginWrite();
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, record_number);
    int p = 2;
    for (const Column& c : columns_) BindColumn(st, p++, c.field);
    for (const Column& k : key_columns_) BindKeyColumn(st, p++, k.field);
    rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    if (rc == SQLITE_OK) rc = IndexRecord(record_number);
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  rc = EndWrite(rc);
  ++write_seq_;
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  current_ = record_number;
  KeepCopy(record_number);
}

// AUTOINCREMENT gives out max(seq, highest rowid) + 1.
int64_t SqliteFile::NumbersGiven() {
  int64_t highest = 0;
  for (const std::string& sql : {std::string("SELECT seq FROM sqlite_sequence WHERE name = ?1"),
                                 std::string("SELECT max(rowid) FROM ") + table_}) {
    sqlite3_stmt* st = Prepare(sql);
    if (!st) return 0;
    if (sql.find("?1") != std::string::npos)
      sqlite3_bind_text(st, 1, file_.name().c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) highest = std::max<int64_t>(highest, sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc), 0;
  }
  return highest;
}

void SqliteFile::GiveNumbersAfter(int64_t record_number) {
  if (record_number <= NumbersGiven() || file_.engine().ErrorCode() != kOk) return;
  int rc = BeginWrite();
  for (const char* sql : {"UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1",
                          "INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE changes() = 0"}) {
    if (rc != SQLITE_OK) break;
    sqlite3_stmt* st = Prepare(sql);
    if (!st) {
      rc = SQLITE_ERROR;
      break;
    }
    sqlite3_bind_text(st, 1, file_.name().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, record_number);
    rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    sqlite3_finalize(st);
  }
  rc = EndWrite(rc);
  if (rc != SQLITE_OK) Fail(rc);
}

void SqliteFile::Put() {
  if (current_ == 0) return Error(kRecordNotAvailable);
  // When nobody else can have written the record since it was read, only
  // the columns the buffer changed are written, and the rows read ahead
  // stay good unless the current order's key changed.
  // A record that the buffer leaves as it was read is not written again:
  // rewriting its values would rewrite every key of it for nothing.
  bool key_of_order_changed = true;
  std::vector<bool> changed;
  bool unchanged = false;
  if (ReadCopyHolds()) {
    changed = ChangedColumns(key_of_order_changed);
    unchanged = std::none_of(changed.begin(), changed.end(), [](bool c) { return c; });
  }
  const bool partial = !changed.empty() && !unchanged;
  const bool keep_batch = (partial || unchanged) && !key_of_order_changed && copy_from_batch_ && ReadAheadHolds();
  if (!update_) {
    std::string set;
    int n = 0;
    for (const Column& c : columns_) set += (n++ ? ", " : "") + c.name + " = ?";
    for (const Column& k : key_columns_) set += (n++ ? ", " : "") + k.name + " = ?";
    update_ = Prepare("UPDATE " + table_ + " SET " + set + " WHERE rowid = ?" + std::to_string(n + 1));
    if (!update_) return;
  }
  sqlite3_stmt* st = partial ? PartialUpdate(changed) : update_;
  if (!st) return;
  int rc = BeginWrite();
  bool gone = false;
  std::optional<SearchEntry> indexed;  // the entry of the record as stored
  if (rc == SQLITE_OK && !unchanged) rc = StoredEntry(current_, indexed);
  if (rc == SQLITE_OK && unchanged) {
    if (!in_pass_) rc = UnmarkPreAdded(current_);
  } else if (rc == SQLITE_OK) {
    if (partial) {
      sqlite3_bind_int64(st, BindChanged(st, changed) + 1, current_);
    } else {
      BindRecord(st);
      sqlite3_bind_int64(st, static_cast<int>(columns_.size() + key_columns_.size()) + 1, current_);
    }
    rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    gone = rc == SQLITE_OK && sqlite3_changes(db_) == 0;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc == SQLITE_OK && !gone) rc = ReindexRecord(current_, indexed);
    // A pass writes records wholesale (a mass update, a selection): only a
    // write of its own completes a record a form was added for.
    if (rc == SQLITE_OK && !gone && !in_pass_) rc = UnmarkPreAdded(current_);
  }
  rc = EndWrite(rc);
  ++write_seq_;
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  if (keep_batch && !gone) KeepReadAhead();
  if (!gone) {
    const bool from_batch = copy_from_batch_;
    KeepCopy(current_);
    copy_from_batch_ = from_batch;
  }
  Wrote(false, gone);  // gone: deleted meanwhile by another station
}

void SqliteFile::Delete() {
  if (current_ == 0) return Error(kRecordNotAvailable);
  if (!delete_) delete_ = Prepare("DELETE FROM " + table_ + " WHERE rowid = ?1");
  if (!delete_) return;
  if (has_side_ && !side_gone_) side_gone_ = Prepare("UPDATE brinmore_side SET gone = 1 WHERE record = ?1");
  if (has_side_ && !side_gone_) return;
  int rc = BeginWrite();
  bool gone = false;
  std::optional<SearchEntry> indexed;
  if (rc == SQLITE_OK) rc = StoredEntry(current_, indexed);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(delete_, 1, current_);
    rc = sqlite3_step(delete_);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    gone = rc == SQLITE_OK && sqlite3_changes(db_) == 0;
    sqlite3_reset(delete_);
    if (rc == SQLITE_OK && !gone) rc = UnindexRecord(current_, indexed);
    if (rc == SQLITE_OK) rc = UnmarkPreAdded(current_);
    if (rc == SQLITE_OK && side_gone_) {
      sqlite3_bind_int64(side_gone_, 1, current_);
      rc = sqlite3_step(side_gone_);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
      sqlite3_reset(side_gone_);
    }
    if (rc == SQLITE_OK && note_on_delete_ != 0 && !gone) rc = NoteRemoval(note_on_delete_);
  }
  rc = EndWrite(rc);
  ++write_seq_;
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  Wrote(true, gone);
}

int64_t SqliteFile::CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) {
  const std::vector<std::string>& parts = key_parts_[static_cast<size_t>(order)];
  auto tuple = [&parts](size_t first_param) {
    std::string l, r;
    for (size_t i = 0; i < parts.size(); ++i) {
      l += (i ? ", " : "") + parts[i];
      r += (i ? ", ?" : "?") + std::to_string(first_param + i);
    }
    return parts.size() == 1 ? std::make_pair(l, r) : std::make_pair("(" + l + ")", "(" + r + ")");
  };
  const auto [cols, lows] = tuple(1);
  const std::string highs = tuple(1 + parts.size()).second;
  sqlite3_stmt* st = Prepare("SELECT count(*) FROM " + table_ + " WHERE " + cols + " >= " + lows + " AND " + cols +
                             " <= " + highs);
  if (!st) return 0;
  int64_t n = 0;
  BindKey(st, BindKey(st, 1, low), high);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) Fail(rc);
  return n;
}

int64_t SqliteFile::Records() {
  if (!records_) records_ = Prepare("SELECT records FROM brinmore_state");
  if (!records_) return 0;
  int64_t n = 0;
  int rc = sqlite3_step(records_);
  if (rc == SQLITE_ROW) n = sqlite3_column_int64(records_, 0);
  sqlite3_reset(records_);
  if (rc != SQLITE_ROW) Fail(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
  return n;
}

// INSERT OR IGNORE: two stations making the first identifier at once both
// end up reading the one that was stored first.
std::string SqliteFile::DataSetId(std::string_view proposed) {
  // Kept already (every call but the data set's first): read, nothing
  // written, so a reader beside running stations (or on a read-only file
  // system) takes no write lock for it.
  {
    sqlite3_stmt* st = nullptr;
    std::string kept;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM brinmore_meta WHERE name = 'dataset'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      if (const unsigned char* v = sqlite3_column_text(st, 0)) kept = reinterpret_cast<const char*>(v);
    }
    sqlite3_finalize(st);
    if (!kept.empty()) return kept;
  }
  const std::string made = NewDataSetId(proposed);
  sqlite3_stmt* st = nullptr;
  int rc = BeginWrite();
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO brinmore_meta VALUES ('dataset', ?1)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, made.data(), 32, SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(st);
  }
  std::string id;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db_, "SELECT value FROM brinmore_meta WHERE name = 'dataset'", -1, &st, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (const unsigned char* v = sqlite3_column_text(st, 0)) id = reinterpret_cast<const char*>(v);
      rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
  }
  rc = EndWrite(rc);
  if (rc != SQLITE_OK || id.empty()) {
    Fail(rc == SQLITE_OK ? SQLITE_CORRUPT : rc);
    return {};
  }
  return id;
}

// The application's marks share brinmore_meta with the declaration under
// names of their own, so no mark can ever read or replace a declaration.
std::string SqliteFile::Mark(std::string_view name) {
  const std::string key = "mark:" + std::string(name);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT value FROM brinmore_meta WHERE name = ?1", -1, &st, nullptr);
  std::string value;
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(st, 0);
      if (v) value.assign(reinterpret_cast<const char*>(v), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) Fail(rc);
  return value;
}

void SqliteFile::SetMark(std::string_view name, std::string_view value) {
  const std::string key = "mark:" + std::string(name);
  int rc = BeginWrite();
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_,
                            value.empty() ? "DELETE FROM brinmore_meta WHERE name = ?1"
                                          : "INSERT OR REPLACE INTO brinmore_meta VALUES (?1, ?2)",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      if (!value.empty()) sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(st);
  }
  rc = EndWrite(rc);
  if (rc != SQLITE_OK) Fail(rc);
}

// The side table: what the application keeps per record, by name. An entry
// outlives its record (marked gone) until the application removes it.
// Made at the first entry written: a file that never keeps one carries no
// table for it. Another station may have made it since this one looked.
bool SqliteFile::SideTablePresent() {
  if (has_side_) return true;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'brinmore_side'", -1, &st,
                         nullptr) == SQLITE_OK)
    has_side_ = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  EndWait();
  return has_side_;
}

std::string SqliteFile::Side(std::string_view name, int64_t record) {
  if (!SideTablePresent()) return {};
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT value FROM brinmore_side WHERE name = ?1 AND record = ?2 AND gone = 0", -1,
                              &st, nullptr);
  std::string value;
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, record);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      if (const void* v = sqlite3_column_blob(st, 0))
        value.assign(static_cast<const char*>(v), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  EndWait();
  if (rc != SQLITE_OK) Fail(rc);
  return value;
}

void SqliteFile::SetSide(std::string_view name, int64_t record, std::string_view value, bool gone) {
  int rc = BeginWrite();
  if (rc == SQLITE_OK && !SideTablePresent()) {
    rc = Exec(kSideSql);
    if (rc == SQLITE_OK) has_side_ = true;
  }
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_,
                            value.empty() ? "DELETE FROM brinmore_side WHERE name = ?1 AND record = ?2"
                                          : "INSERT OR REPLACE INTO brinmore_side VALUES (?1, ?2, ?3, ?4)",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, record);
      if (!value.empty()) {
        sqlite3_bind_blob(st, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, gone ? 1 : 0);
      }
      rc = sqlite3_step(st);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(st);
  }
  rc = EndWrite(rc);
  if (rc != SQLITE_OK) Fail(rc);
}

std::vector<std::pair<std::string, File::SideEntry>> SqliteFile::SideEntries(std::string_view name) {
  std::vector<std::pair<std::string, File::SideEntry>> out;
  if (!SideTablePresent()) return out;
  const std::string sql = "SELECT s.name, s.record, s.value, s.gone OR NOT EXISTS (SELECT 1 FROM " + table_ +
                          " t WHERE t.rowid = s.record) FROM brinmore_side s" +
                          (name.empty() ? std::string(" ORDER BY s.name, s.record")
                                        : std::string(" WHERE s.name = ?1 ORDER BY s.record"));
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    if (!name.empty()) sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      File::SideEntry e;
      e.record = sqlite3_column_int64(st, 1);
      if (const void* v = sqlite3_column_blob(st, 2))
        e.value.assign(static_cast<const char*>(v), static_cast<size_t>(sqlite3_column_bytes(st, 2)));
      e.gone = sqlite3_column_int(st, 3) != 0;
      const unsigned char* n = sqlite3_column_text(st, 0);
      out.emplace_back(n ? reinterpret_cast<const char*>(n) : "", std::move(e));
    }
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  sqlite3_finalize(st);
  EndWait();
  if (rc != SQLITE_OK) {
    Fail(rc);
    out.clear();
  }
  return out;
}

// A write of one record inside a pass fires its file's triggers and may fail
// on a unique key, so SQLite keeps a statement journal for it: the pages the
// statement changes that the pass had changed before. SQLite keeps that
// journal in memory only up to 64 KiB and, once one statement goes beyond,
// in a temporary file for the rest of the transaction, which every later
// write of the pass then writes to: a pass of a million records wrote tens
// of gigabytes there. With temporary storage in memory for the pass the
// journal stays in memory, emptied after each statement; it holds no more
// than what one record's write changes. Set only between passes (SQLite
// refuses it inside a transaction) and only for the pass: outside one a
// sort or a BUILD must still be free to spill to disk.
void SqliteFile::JournalInMemory(bool on) {
  if (journal_in_memory_ == on) return;
  if (Exec(on ? "PRAGMA temp_store = MEMORY" : "PRAGMA temp_store = DEFAULT") == SQLITE_OK) journal_in_memory_ = on;
}

void SqliteFile::Stream() {
  if (in_pass_) return;
  EndSteadyRead();
  JournalInMemory(true);
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = MarkOwnWrite(true);
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    JournalInMemory(false);
    return static_cast<void>(Fail(rc));
  }
  in_pass_ = true;
  ++pass_serial_;
  BeginPassCache();
}

// The log keeps every page as it stood when the read transaction began
// while other stations commit beside it: what the rows read ahead were read
// from cannot change under them.
void SqliteFile::BeginSteadyRead() {
  if (in_pass_ || exclusive_ || steady_) return;
  const int rc = Exec("BEGIN");
  if (rc != SQLITE_OK) return static_cast<void>(Fail(rc));
  steady_ = true;
  Invalidate();
}

void SqliteFile::EndSteadyRead() {
  if (!steady_) return;
  steady_ = false;
  if (!sqlite3_get_autocommit(db_)) Exec("COMMIT");
  Invalidate();
}

void SqliteFile::Flush() {
  if (!in_pass_) return;
  in_pass_ = false;
  int rc = WritePendingWords();
  if (rc == SQLITE_OK) rc = MarkOwnWrite(false);
  if (rc == SQLITE_OK) rc = Exec("COMMIT");
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    Fail(rc);
  }
  JournalInMemory(false);
  EndPassCache();
  ++write_seq_;
  Invalidate();
}

// A pass is one transaction, so every page it changes stays in memory until
// the commit, or is spilled into the log and read back when it is changed
// again. With the small everyday cache a pass over a large file spills and
// re-reads the same index pages again and again, and its cost grows with the
// square of its length. During a pass the cache may grow to the engine's
// pass cache (it is allocated only as pages are touched, so a short pass
// takes no more than before), and only beyond that are pages spilled, the
// oldest first: those are the table pages a pass adding records has long
// finished with.
void SqliteFile::BeginPassCache() {
  const int kib = file_.engine().pass_cache_kib();
  Exec(("PRAGMA cache_size = -" + std::to_string(kib)).c_str());
  Exec(("PRAGMA cache_spill = " + std::to_string(kib / (kPageBytes / 1024))).c_str());
}

// Back to the cache the file had before the pass, the pass's pages given back.
void SqliteFile::EndPassCache() {
  Exec(("PRAGMA cache_size = -" + std::to_string(idle_cache_kib_)).c_str());
  sqlite3_db_release_memory(db_);
}

void SqliteFile::KeepCached(bool cached) {
  idle_cache_kib_ = cached ? kCachedKeyKiB : kIdleCacheKiB;
  if (in_pass_) return;  // the pass still needs its pages; Flush gives them back
  Exec(("PRAGMA cache_size = -" + std::to_string(idle_cache_kib_)).c_str());
  if (!cached) sqlite3_db_release_memory(db_);
}

}  // namespace brinmore::record
