// Checking a whole file and repairing it: keys rebuilt from records that
// still read whole, and, for records that do not, every readable record
// copied into a new file with the damaged one kept beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "record/sqlite/sqlite_file.h"

namespace brinmore::record {
namespace {

// How far past the last record read a salvage goes on looking when the
// damaged file no longer says how many records it had.
constexpr int64_t kSalvageReach = 1'000'000;
// Numbers stepped over one at a time where records cannot be reached,
// before the salvage goes on in growing strides.
constexpr int64_t kStepsAlone = 1024;

int64_t ScalarOr(sqlite3* db, const std::string& sql, int64_t fallback) {
  sqlite3_stmt* st = nullptr;
  int64_t v = fallback;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_type(st, 0) != SQLITE_NULL)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

std::string SqlText(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

}  // namespace

// PRAGMA integrity_check: every b-tree, every index against its table.
int SqliteFile::IntegrityProblems(std::string& first) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check(20)", -1, &st, nullptr);
  int problems = 0;
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      std::string line = t ? reinterpret_cast<const char*>(t) : "";
      if (line == "ok") continue;
      // "*** in database main ***\nPage 214: ..." : the part that says what.
      if (line.rfind("***", 0) == 0 && line.find('\n') != std::string::npos) line = line.substr(line.find('\n') + 1);
      for (char& c : line)
        if (c == '\n') c = ' ';
      if (problems++ == 0) first = line;
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  return problems == 0 ? SQLITE_OK : SQLITE_CORRUPT;
}

// Every record read through the table itself, no key involved.
bool SqliteFile::RecordsReadWhole(int64_t* count) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT " + select_list_ + " FROM " + table_ + " NOT INDEXED";
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  int64_t n = 0;
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++n;
  sqlite3_finalize(st);
  if (count != nullptr) *count = n;
  return rc == SQLITE_DONE;
}

// Records whose stored key columns are not what their fields give.
int64_t SqliteFile::KeysOutOfStep() {
  int64_t wrong = 0;
  if (!key_columns_.empty()) {
    std::string where;
    for (size_t i = 0; i < key_columns_.size(); ++i)
      where += (i ? " OR " : "") + key_columns_[i].name + " IS NOT " + KeyColumnValueSql(i);
    wrong = ScalarOr(db_, "SELECT count(*) FROM " + table_ + " NOT INDEXED WHERE " + where, -1);
    if (wrong < 0) return wrong;
  }
  const int64_t astray = SearchEntriesAstray();
  const int64_t side = SideEntriesAstray();
  return astray < 0 || side < 0 ? -1 : wrong + astray + side;
}

// Side entries whose record another program deleted, not yet marked gone.
int64_t SqliteFile::SideEntriesAstray() {
  if (ScalarOr(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'brinmore_side'", -1) == 0)
    return 0;  // a file from before, opened where it cannot be given the table
  return ScalarOr(db_,
                  "SELECT count(*) FROM brinmore_side s WHERE gone = 0 AND NOT EXISTS (SELECT 1 FROM " + table_ +
                      " t WHERE t.rowid = s.record)",
                  -1);
}

// A searched file's index: an entry for every record and none beside; the
// records and entries out of step (-1: not compared).
int64_t SqliteFile::SearchEntriesAstray() {
  if (!searched()) return 0;
  if (!SearchTablePresent()) return std::max<int64_t>(1, ScalarOr(db_, "SELECT count(*) FROM " + table_, 1));
  return ScalarOr(db_,
                  "SELECT (SELECT count(*) FROM " + table_ + " WHERE rowid NOT IN (SELECT rowid FROM brinmore_search)"
                  " OR rowid NOT IN (SELECT recno FROM brinmore_search_date)) + "
                  "(SELECT count(*) FROM brinmore_search WHERE rowid NOT IN (SELECT rowid FROM " + table_ + ")) + "
                  "(SELECT count(*) FROM brinmore_search_date WHERE recno NOT IN (SELECT rowid FROM " + table_ + "))",
                  -1);
}

// Every record read through the table, no key involved, and, where the keys
// read, those whose stored key columns are not what their fields give: one
// read of the table for both.
bool SqliteFile::RecordsReadWholeComparingKeys(int64_t& count, int64_t* wrong) {
  std::string mismatch;
  for (size_t i = 0; wrong != nullptr && i < key_columns_.size(); ++i)
    mismatch += (i ? " OR " : "") + key_columns_[i].name + " IS NOT " + KeyColumnValueSql(i);
  const std::string sql =
      "SELECT " + select_list_ + ", " + (mismatch.empty() ? "0" : mismatch) + " FROM " + table_ + " NOT INDEXED";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  count = 0;
  int64_t out_of_step = 0;
  if (rc == SQLITE_OK) {
    const int last = sqlite3_column_count(st) - 1;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++count;
      out_of_step += sqlite3_column_int(st, last) != 0;
    }
  }
  sqlite3_finalize(st);
  if (wrong != nullptr) *wrong = out_of_step;
  return rc == SQLITE_DONE;
}

// The integrity of every b-tree first: its first problem is the one named.
// The check looks every record up in every index: with the everyday cache of
// 2 MB each index page it needs would be read from the file again and again,
// so it may grow the cache as a pass does (Close gives it back).
FileBackend::CheckRead SqliteFile::ReadForCheck() {
  CheckRead c;
  Exec(("PRAGMA cache_size = -" + std::to_string(engine().pass_cache_kib())).c_str());
  const int integrity = IntegrityProblems(c.damage);
  c.keys_readable = integrity == SQLITE_OK;
  c.whole = RecordsReadWholeComparingKeys(c.records, c.keys_readable ? &c.wrong_keys : nullptr);
  if (c.whole && c.keys_readable) c.counted = ScalarOr(db_, "SELECT records FROM brinmore_state", -1);
  if (c.whole && c.keys_readable) {
    const int64_t astray = SearchEntriesAstray();
    const int64_t side = SideEntriesAstray();
    c.wrong_keys = astray < 0 || side < 0 ? -1 : c.wrong_keys + astray + side;
  }
  return c;
}

// The file closed: a stored declaration that differs from the program's in
// names only (see DiffersInNamesOnly) is written as the program's, in one
// transaction, touching no record.
bool SqliteFile::RewriteDeclarationOfNames() {
  sqlite3* db = nullptr;
  bool done = false;
  if (sqlite3_open_v2(file_.path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    std::map<std::string, std::string> meta;
    sqlite3_stmt* st = nullptr;
    bool read = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "SELECT name, value FROM brinmore_meta", -1, &st, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (read && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* n = sqlite3_column_text(st, 0);
      const unsigned char* v = sqlite3_column_text(st, 1);
      if (n && v) meta[reinterpret_cast<const char*>(n)] = reinterpret_cast<const char*>(v);
    }
    sqlite3_finalize(st);
    read = read && rc == SQLITE_DONE && meta["format"] == kFormatText();
    if (read && DiffersInNamesOnly(file_, meta["fields"], meta["keys"])) {
      const std::string sql = "UPDATE brinmore_meta SET value = " + SqlText(Declaration(false)) +
                              " WHERE name = 'fields'; UPDATE brinmore_meta SET value = " + SqlText(Declaration(true)) +
                              " WHERE name = 'keys'; COMMIT;";
      done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return done;
}

RepairReport SqliteFile::Repair(const std::string& stamp) {
  RepairReport r;
  Engine& engine = file_.engine();
  CheckReport found = Check();
  if (found.verdict == CheckReport::Verdict::kWell) return r;
  if (found.verdict == CheckReport::Verdict::kNotUsable &&
      (found.code == kFieldMismatch || found.code == kKeyMismatch) && RewriteDeclarationOfNames()) {
    found = Check();
    if (found.verdict == CheckReport::Verdict::kWell) {
      r.repaired = true;
      r.saved = found.records;
      r.lost = 0;
      r.detail = "the stored declaration differed in names only and was rewritten";
      return r;
    }
  }
  if (found.verdict == CheckReport::Verdict::kNotUsable) {
    r.detail = found.detail;
    return r;
  }
  if (found.verdict == CheckReport::Verdict::kKeysDamaged) {
    Open(true);
    if (engine.ErrorCode() == kKeysMustBeRebuilt) engine.ClearError();
    if (engine.ErrorCode() == kOk) {
      std::string first;
      if (RebuildDamagedKeys() && IntegrityProblems(first) == SQLITE_OK && KeysOutOfStep() == 0) {
        Close();
        r.repaired = true;
        r.saved = found.records;
        r.lost = 0;
        return r;
      }
    }
    Close();
    engine.ClearError();
    // Keys that cannot even be dropped: the records go into a new file.
  }

  // ---- salvage
  const std::filesystem::path path = file_.path();
  const std::string fresh = path.string() + ".salvage." + std::to_string(getpid());
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((fresh + suffix).c_str());
  {
    const int made = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, NewFileMode(path.parent_path()));
    if (made >= 0) ::close(made);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fresh.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string sql = "BEGIN;\n" + CreateSql() + kSideSql + ";\n";
    sql += "INSERT INTO brinmore_meta VALUES ('format', " + SqlText(kFormatText()) + "), ('fields', " +
           SqlText(Declaration(false)) + "), ('keys', " + SqlText(Declaration(true)) + ");\nCOMMIT;\n";
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const int e = db ? sqlite3_system_errno(db) : 0;
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
      unlink(fresh.c_str());
      r.detail = e == ENOSPC || e == EDQUOT ? ErrorText(kDiskFull) : "cannot create " + fresh;
      return r;
    }
  }

  // The damaged file, opened without any of the usual checks.
  lock_fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (lock_fd_ < 0 || !TryLockAt(Space::kMode, 0, true)) {
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
    unlink(fresh.c_str());
    r.detail = ErrorText(kFileLocked);
    return r;
  }
  // Read through one connection, written through another: a read that
  // meets a damaged page fails alone and leaves the copy's transaction be.
  sqlite3* out = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_open_v2(fresh.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(out);
    Close();
    unlink(fresh.c_str());
    r.detail = "cannot read " + path.filename().string();
    return r;
  }
  const int64_t claimed = ScalarOr(db_, "SELECT records FROM brinmore_state", -1);
  int64_t highest = ScalarOr(db_, "SELECT seq FROM sqlite_sequence WHERE name = " + SqlText(file_.name()), -1);
  highest = std::max(highest, ScalarOr(db_, "SELECT max(rowid) FROM " + table_, -1));

  std::string cols = "rowid", marks = "?";
  for (const Column& c : columns_) cols += ", " + c.name, marks += ", ?";
  for (const Column& k : key_columns_) cols += ", " + k.name, marks += ", ?";
  sqlite3_stmt* next = nullptr;
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  sqlite3_prepare_v2(db_, ("SELECT rowid FROM " + table_ + " WHERE rowid > ?1 ORDER BY rowid LIMIT 1").c_str(), -1,
                     &next, nullptr);
  sqlite3_prepare_v2(db_, ("SELECT " + cols + " FROM " + table_ + " WHERE rowid = ?1").c_str(), -1, &read, nullptr);
  sqlite3_prepare_v2(out, ("INSERT OR IGNORE INTO " + table_ + " (" + cols + ") VALUES (" + marks + ")").c_str(), -1,
                     &write, nullptr);
  rc = sqlite3_exec(out, "BEGIN", nullptr, nullptr, nullptr);
  // The first record after number `from`: SQLITE_ROW with its number, or
  // SQLITE_DONE, or an error where the way to it is damaged.
  // A damaged page may name a number at or before `from`: that is damage
  // too, or the salvage would go round in a circle.
  const auto after = [next](int64_t from, int64_t* found) {
    sqlite3_bind_int64(next, 1, from);
    int step = sqlite3_step(next);
    *found = step == SQLITE_ROW ? sqlite3_column_int64(next, 0) : 0;
    sqlite3_reset(next);
    if (step == SQLITE_ROW && *found <= from) step = SQLITE_CORRUPT;
    return step;
  };
  int64_t at = 0, last_read = 0;
  int64_t stride = 1, failures = 0;  // over a damaged stretch
  while (rc == SQLITE_OK && next != nullptr && read != nullptr && write != nullptr) {
    const int64_t limit = highest > 0 ? highest : last_read + kSalvageReach;
    if (at >= limit) break;
    int64_t found_at = 0;
    int step = after(at, &found_at);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      // A damaged stretch: stepped over one number at a time, then in
      // strides that double, so a damaged page costs a few thousand reads
      // rather than one per number the file might have held.
      if (++failures > kStepsAlone) stride = std::min(stride * 2, kSalvageReach);
      at += stride;
      continue;
    }
    if (stride > 1) {
      // Out of the stretch by a stride: back to the first number after it
      // that reads, so no record just past the damage is stepped over.
      int64_t bad = at - stride, good = at;
      while (good - bad > 1) {
        const int64_t mid = bad + (good - bad) / 2;
        int64_t f = 0;
        (after(mid, &f) == SQLITE_ROW ? good : bad) = mid;
      }
      step = after(good, &found_at);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) continue;
    }
    stride = 1;
    failures = 0;
    at = last_read = found_at;
    sqlite3_bind_int64(read, 1, found_at);
    if (sqlite3_step(read) == SQLITE_ROW) {
      const int n = sqlite3_column_count(read);
      for (int i = 0; i < n; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
      const int w = sqlite3_step(write);
      if (w == SQLITE_DONE && sqlite3_changes(out) == 1) ++r.saved;
      else if (w != SQLITE_DONE && w != SQLITE_CONSTRAINT) rc = w;
      sqlite3_reset(write);
      sqlite3_clear_bindings(write);
    }
    sqlite3_reset(read);
  }
  sqlite3_finalize(next);
  sqlite3_finalize(read);
  sqlite3_finalize(write);
  if (rc == SQLITE_OK) {
    // Numbers are never given out again.
    sqlite3_exec(out,
                 ("UPDATE sqlite_sequence SET seq = max(seq, " + std::to_string(std::max<int64_t>(highest, 0)) +
                  ") WHERE name = " + SqlText(file_.name()))
                     .c_str(),
                 nullptr, nullptr, nullptr);
    // What the file keeps beside its records goes along: the pre-added
    // marks, the numbers whose dependents are still to go, the data set's
    // identity (exports name their records by it) and the application's
    // marks. A side table the damage reached loses only its own rows.
    const std::pair<const char*, const char*> sides[] = {
        {"SELECT record FROM brinmore_pending", "INSERT OR IGNORE INTO brinmore_pending VALUES (?1)"},
        {"SELECT number FROM brinmore_removing", "INSERT OR IGNORE INTO brinmore_removing VALUES (?1)"},
        {"SELECT name, record, value, gone FROM brinmore_side", "INSERT OR IGNORE INTO brinmore_side VALUES (?1, ?2, ?3, ?4)"},
        {"SELECT name, value FROM brinmore_meta WHERE name NOT IN ('format', 'fields', 'keys')",
         "INSERT OR IGNORE INTO brinmore_meta VALUES (?1, ?2)"},
    };
    for (const auto& [from, to] : sides) {
      sqlite3_stmt* src = nullptr;
      sqlite3_stmt* dst = nullptr;
      sqlite3_prepare_v2(db_, from, -1, &src, nullptr);
      sqlite3_prepare_v2(out, to, -1, &dst, nullptr);
      while (src != nullptr && dst != nullptr && sqlite3_step(src) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(src); ++i) sqlite3_bind_value(dst, i + 1, sqlite3_column_value(src, i));
        sqlite3_step(dst);
        sqlite3_reset(dst);
      }
      sqlite3_finalize(src);
      sqlite3_finalize(dst);
    }
    rc = sqlite3_exec(out, "COMMIT", nullptr, nullptr, nullptr);
  }
  const int e = sqlite3_system_errno(out);
  if (rc != SQLITE_OK) sqlite3_exec(out, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(out);
  Close();
  engine.ClearError();
  if (rc != SQLITE_OK) {
    unlink(fresh.c_str());
    r.detail = e == ENOSPC || e == EDQUOT ? ErrorText(kDiskFull) : "cannot write " + fresh;
    return r;
  }

  // The damaged file (with its log) keeps its content under a dated name;
  // the new one takes its place.
  const std::string kept = path.string() + ".damaged-" + stamp;
  if (rename(path.c_str(), kept.c_str()) != 0) {
    unlink(fresh.c_str());
    r.detail = "cannot rename " + path.filename().string();
    return r;
  }
  rename((path.string() + "-wal").c_str(), (kept + "-wal").c_str());
  unlink((path.string() + "-shm").c_str());
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    rename(kept.c_str(), path.c_str());
    r.detail = "cannot put the new file in place";
    return r;
  }
  r.kept_as = kept;
  r.salvaged = true;
  r.repaired = true;
  r.lost = claimed >= 0 ? std::max<int64_t>(claimed - r.saved, 0) : -1;
  // The copied records' keys are computed afresh.
  Open(true);
  if (engine.ErrorCode() == kKeysMustBeRebuilt) engine.ClearError();
  if (engine.ErrorCode() == kOk) Build();
  if (engine.ErrorCode() != kOk) r.detail = "new file: " + engine.Error();
  Close();
  engine.ClearError();
  return r;
}

// Keys too damaged for BUILD, which frees the old pages and so must read
// them: their entries leave the schema unread, BUILD makes them anew, and
// VACUUM rewrites the file without the pages they leave behind.
bool SqliteFile::RebuildDamagedKeys() {
  Engine& engine = file_.engine();
  engine.ClearError();
  Build();
  if (engine.ErrorCode() == kOk) return true;
  engine.ClearError();
  int rc = Exec("BEGIN IMMEDIATE");
  const int64_t version = ScalarOr(db_, "PRAGMA schema_version", -1);
  if (rc == SQLITE_OK) rc = Exec("PRAGMA writable_schema = ON");
  if (rc == SQLITE_OK)
    rc = Exec(("DELETE FROM sqlite_master WHERE type = 'index' AND tbl_name = " + SqlText(file_.name()) +
               " AND name LIKE 'key!_%' ESCAPE '!'")
                  .c_str());
  Exec("PRAGMA writable_schema = OFF");
  if (rc == SQLITE_OK && version >= 0) rc = Exec(("PRAGMA schema_version = " + std::to_string(version + 1)).c_str());
  if (rc == SQLITE_OK) rc = Exec("COMMIT");
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    return false;
  }
  for (sqlite3_stmt*& st : stmts_) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  Build();
  if (engine.ErrorCode() != kOk) return false;
  for (sqlite3_stmt** st : {&insert_, &insert_numbered_, &update_, &delete_, &records_, &data_version_stmt_, &unmark_}) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  rc = Exec("VACUUM");
  std::string first;
  return rc == SQLITE_OK && IntegrityProblems(first) == SQLITE_OK;
}

bool SqliteFile::RepairKeysOnDamage(int rc) {
  if (repairing_keys_ || in_pass_ || CodeOf(rc) != kFileDamaged) return false;
  repairing_keys_ = true;
  bool repaired = false;
  if (RecordsReadWhole(nullptr)) {
    Engine& engine = file_.engine();
    const int code = engine.ErrorCode();
    const std::string text = engine.Error();
    repaired = RebuildDamagedKeys();
    if (!repaired) engine.SetError(code, text);
    else engine.ClearError();
  }
  repairing_keys_ = false;
  return repaired;
}

// ---------------------------------------------------------------- File

CheckReport File::Check() {
  engine_.ClearError();
  if (is_open()) Close();
  return impl_->Check();
}

RepairReport File::Repair(const std::string& stamp) {
  engine_.ClearError();
  if (is_open()) Close();
  return impl_->Repair(stamp);
}

}  // namespace brinmore::record
