#include "record/postgres/pg_file.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "text/text.h"

namespace brinmore::record {
namespace {

// Written into brinmore_files by Create; a row without it is not ours.
constexpr const char* kFormat = "brinmore record file 1";

constexpr Oid kInt4 = 23, kInt8 = 20, kBytea = 17, kText = 25;

// The triggers that log another program's writes to a file's table, by the
// event each is for; their names are the table's own, so the same in every
// file.
constexpr const char* kOutsideTriggers[][2] = {
    {"brinmore_outside_insert", "INSERT ON %T REFERENCING NEW TABLE AS brinmore_new"},
    {"brinmore_outside_update", "UPDATE ON %T REFERENCING NEW TABLE AS brinmore_new"},
    {"brinmore_outside_delete", "DELETE ON %T REFERENCING OLD TABLE AS brinmore_old"},
    {"brinmore_outside_truncate", "TRUNCATE ON %T"},
};

// Every connection of ours says so from its start: the triggers leave its
// writes alone. A setting of the session's start survives RESET.
constexpr const char* kOwnWriteOption = "-c brinmore.own_write=on";
constexpr const char* kNotOwnWrite = "current_setting('brinmore.own_write', true) IS DISTINCT FROM 'on'";

// Statement triggers with the statement's rows rather than row triggers: a
// bulk update of n records by another program then writes the file's row
// once, not n times in one transaction, each walking the versions before.
// The names it uses are found by the function's own search path, so its
// text holds none of the data set's.
constexpr const char* kOutsideWriteBody = R"(
DECLARE
  n bigint;
  highest bigint;
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    DELETE FROM brinmore_touched WHERE file = TG_ARGV[0];
    INSERT INTO brinmore_touched VALUES (TG_ARGV[0], 0);
    UPDATE brinmore_files SET records = 0, version = version + 1 WHERE file = TG_ARGV[0];
  ELSIF TG_OP = 'DELETE' THEN
    SELECT count(*) INTO n FROM brinmore_old;
    IF n = 0 THEN RETURN NULL; END IF;
    INSERT INTO brinmore_touched SELECT TG_ARGV[0], "_recno" FROM brinmore_old ON CONFLICT DO NOTHING;
    UPDATE brinmore_files SET records = records - n, version = version + 1 WHERE file = TG_ARGV[0];
  ELSE
    SELECT count(*), max("_recno") INTO n, highest FROM brinmore_new;
    IF n = 0 THEN RETURN NULL; END IF;
    INSERT INTO brinmore_touched SELECT TG_ARGV[0], "_recno" FROM brinmore_new ON CONFLICT DO NOTHING;
    UPDATE brinmore_files SET records = records + CASE WHEN TG_OP = 'INSERT' THEN n ELSE 0 END,
      last_recno = greatest(last_recno, highest), version = version + 1 WHERE file = TG_ARGV[0];
  END IF;
  PERFORM pg_notify(TG_ARGV[1], '');
  RETURN NULL;
END
)";

// Records re-keyed at a time at open: what one statement takes off the log.
constexpr int kRekeyBlock = 1000;

// The rows of a list page (and one over, to know whether it is the last):
// what one statement reads ahead at first after the cursor moved.
constexpr size_t kPageRows = 18;

// A 31-bit hash of the text: the first half of an advisory lock's key.
int32_t KeyHash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return static_cast<int32_t>(h & 0x7fffffff);
}

// Text columns hold no NUL character; one in a field (a buffer cleared to
// the lowest values and added as it is) is left out.
std::string Storable(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

int FromSqlState(const char* state) {
  const std::string s = state ? state : "";
  if (s == "23505") return kDuplicateKey;
  if (s == "53100") return kDiskFull;
  if (s == "42501") return kAccessDenied;
  if (s == "42P01" || s == "3F000") return kFileNotFound;
  if (s == "55P03" || s == "40P01" || s == "40001") return kFileLocked;
  if (s == "XX001" || s == "XX002") return kFileDamaged;
  if (s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03") return kConnectionLost;
  return kIoError;
}

}  // namespace

// Binary result columns of the statements, in network byte order.
int64_t Int8At(const PGresult* res, int row, int col) {
  uint64_t v = 0;
  std::memcpy(&v, PQgetvalue(res, row, col), 8);
  return static_cast<int64_t>(be64toh(v));
}

int32_t Int4At(const PGresult* res, int row, int col) {
  uint32_t v = 0;
  std::memcpy(&v, PQgetvalue(res, row, col), 4);
  return static_cast<int32_t>(ntohl(v));
}

std::string BytesAt(const PGresult* res, int row, int col) {
  return std::string(PQgetvalue(res, row, col), static_cast<size_t>(PQgetlength(res, row, col)));
}

// ---------------------------------------------------------------- parameters

void PgParams::Int4(int32_t v) {
  uint32_t n = htonl(static_cast<uint32_t>(v));
  data_.emplace_back(reinterpret_cast<const char*>(&n), 4);
  types_.push_back(kInt4);
}

void PgParams::Int8(int64_t v) {
  uint64_t n = htobe64(static_cast<uint64_t>(v));
  data_.emplace_back(reinterpret_cast<const char*>(&n), 8);
  types_.push_back(kInt8);
}

void PgParams::Bytes(std::string s) {
  data_.push_back(std::move(s));
  types_.push_back(kBytea);
}

void PgParams::Text(std::string s) {
  data_.push_back(Storable(std::move(s)));
  types_.push_back(kText);
}

void PgParams::Value(const KeyValue& v) {
  if (v.is_int) {
    Int4(static_cast<int32_t>(v.i));
  } else {
    Bytes(v.s);
  }
}

void PgParams::Pointers(std::vector<const char*>& values, std::vector<int>& lengths,
                        std::vector<int>& formats) const {
  for (const std::string& d : data_) {
    values.push_back(d.data());
    lengths.push_back(static_cast<int>(d.size()));
    formats.push_back(1);
  }
}

std::string ConnectionStringProblem(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  std::string problem;
  if (options == nullptr) {
    problem = error != nullptr ? error : "it cannot be read";
    problem = problem.substr(0, problem.find('\n'));
    // The parser quotes what it could not read, which may be a password.
    if (const size_t quote = problem.find('"'); quote != std::string::npos) problem = problem.substr(0, quote);
    while (!problem.empty() && (problem.back() == ' ' || problem.back() == ':')) problem.pop_back();
    if (problem.empty()) problem = "it cannot be read";
  }
  PQfreemem(error);
  PQconninfoFree(options);
  return problem;
}

bool ConnectionStringHasPassword(const std::string& conninfo) {
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
  bool found = false;
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
    if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0') found = true;
  PQconninfoFree(options);
  return found;
}

PgFile::PgFile(File& file) : FileBackend(file) {}

PgFile::~PgFile() { Close(); }

// ---------------------------------------------------------------- schema

std::string PgFile::Qualified(const std::string& name) const { return schema_ + "." + QuoteName(name); }

void PgFile::Declare() {
  if (declared_) return;
  declared_ = true;
  schema_ = QuoteName(file_.engine().store().schema_name());
  table_ = Qualified(file_.name());
  files_table_ = Qualified("brinmore_files");
  pending_table_ = Qualified("brinmore_pending");
  removing_table_ = Qualified("brinmore_removing");
  marks_table_ = Qualified("brinmore_marks");
  side_table_ = Qualified("brinmore_side");
  touched_table_ = Qualified("brinmore_touched");
  touched_function_ = Qualified("brinmore_outside_write");
  search_table_ = Qualified(file_.name() + "_search");
  search_index_ = Qualified(file_.name() + kSearchIndexSuffix);
  // Channels are one namespace per database, so the data set's schema is in
  // the name, as a hash: a name longer than the server's identifiers would
  // be cut.
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(KeyHash("schema " + file_.engine().store().schema_name())));
  channel_name_ = "brinmore " + std::string(hash) + " " + file_.name();
  channel_ = QuoteName(channel_name_);
  Layout();
}

// The record's columns and their placeholders from $first on, in the order
// RecordParams binds them.
void PgFile::RecordColumns(int first, std::string& cols, std::string& vals) const {
  for (const std::vector<Column>* list : {&columns_, &key_columns_})
    for (const Column& c : *list) {
      cols += (cols.empty() ? "" : ", ") + c.name;
      vals += (vals.empty() ? "$" : ", $") + std::to_string(first++);
    }
}

// The texts of the statements that write a record, made once: the table
// and its columns are fixed by the declaration.
void PgFile::WriteStatements() {
  const int ncols = static_cast<int>(columns_.size() + key_columns_.size());
  // A searched file's entry goes with the record in the same statement:
  // its date and words are the last two parameters, after `first`.
  const auto entry_from = [this](const std::string& cte, int first) {
    return "INSERT INTO " + search_table_ + " AS s (recno, date, words) SELECT \"_recno\", $" + std::to_string(first) +
           ", $" + std::to_string(first + 1) + "::tsvector FROM " + cte +
           " ON CONFLICT (recno) DO UPDATE SET date = EXCLUDED.date, words = EXCLUDED.words";
  };
  const bool indexed = searched();
  std::string cols, vals;
  RecordColumns(2, cols, vals);
  // The number is the file's highest ever given out plus one, counted up in
  // the write's own transaction: a failed ADD gives none away. A duplicate
  // of a unique key inserts nothing rather than failing, so that it ends
  // neither a pass nor the transaction it is in.
  add_sql_ = "WITH ins AS (INSERT INTO " + table_ + " (\"_recno\", " + cols + ") SELECT n.last_recno + 1, " + vals +
             " FROM " + files_table_ + " n WHERE n.file = $1 ON CONFLICT DO NOTHING RETURNING \"_recno\"),"
             " upd AS (UPDATE " + files_table_ +
             " SET last_recno = ins.\"_recno\", records = records + 1, version = version + 1"
             " FROM ins WHERE file = $1)" + (indexed ? ", idx AS (" + entry_from("ins", ncols + 2) + ")" : "") +
             " SELECT \"_recno\" FROM ins";
  pass_add_sql_ = "INSERT INTO " + table_ + " (\"_recno\", " + cols + ") VALUES ($1, " + vals + ") ON CONFLICT DO NOTHING";
  // Its count is the entry's, one with the record's.
  if (indexed) pass_add_sql_ = "WITH ins AS (" + pass_add_sql_ + " RETURNING \"_recno\") " + entry_from("ins", ncols + 2);
  cols.clear();
  vals.clear();
  RecordColumns(3, cols, vals);
  add_numbered_sql_ = "WITH ins AS (INSERT INTO " + table_ + " (\"_recno\", " + cols + ") VALUES ($2, " + vals +
                      ") ON CONFLICT DO NOTHING RETURNING \"_recno\"), upd AS (UPDATE " + files_table_ +
                      " SET last_recno = greatest(last_recno, ins.\"_recno\"), records = records + 1,"
                      " version = version + 1 FROM ins WHERE file = $1)" +
                      (indexed ? ", idx AS (" + entry_from("ins", ncols + 3) + ")" : "") + " SELECT \"_recno\" FROM ins";

  std::string set;
  int at = 1;
  for (const std::vector<Column>* list : {&columns_, &key_columns_})
    for (const Column& c : *list) {
      set += (at > 1 ? ", " : "") + c.name + " = $" + std::to_string(at);
      ++at;
    }
  // A change that would duplicate a unique key updates nothing; the number
  // then tells a duplicate from a record deleted meanwhile.
  std::string unique_free;
  for (size_t k = 0; k < file_.keys().size(); ++k) {
    if (!file_.keys()[k]->unique()) continue;
    std::string key_cols, key_vals;
    for (const Field* c : file_.keys()[k]->components()) {
      size_t column = 0;
      if (c->kind() == Field::Kind::kLong) {
        while (columns_[column].field != c) ++column;
      } else {
        size_t kc = 0;
        while (key_columns_[kc].field != c) ++kc;
        column = columns_.size() + kc;
      }
      const std::string name = column < columns_.size() ? columns_[column].name : key_columns_[column - columns_.size()].name;
      key_cols += (key_cols.empty() ? "" : ", ") + name;
      key_vals += (key_vals.empty() ? "$" : ", $") + std::to_string(column + 1);
    }
    unique_free += " AND NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE (" + key_cols + ") = (" + key_vals +
                   ") AND o.\"_recno\" <> $" + std::to_string(at) + ")";
  }
  put_checks_unique_ = !unique_free.empty();
  put_sql_ = "UPDATE " + table_ + " SET " + set + " WHERE \"_recno\" = $" + std::to_string(at) + unique_free;
  delete_sql_ = "DELETE FROM " + table_ + " WHERE \"_recno\" = $1";
  // Searched: the statements answer with the count of records written; an
  // entry that would stay as it is is not written again.
  if (indexed) {
    put_sql_ = "WITH upd AS (" + put_sql_ + " RETURNING \"_recno\"), idx AS (" + entry_from("upd", at + 1) +
               " WHERE (s.date, s.words) IS DISTINCT FROM (EXCLUDED.date, EXCLUDED.words))"
               " SELECT count(*) FROM upd";
    delete_sql_ = "WITH del AS (" + delete_sql_ + " RETURNING \"_recno\"), idx AS (DELETE FROM " + search_table_ +
                  " WHERE recno = $1) SELECT count(*) FROM del";
  }
}

std::vector<std::string> PgFile::IndexSql() const {
  std::vector<std::string> out;
  for (size_t k = 0; k < file_.keys().size(); ++k) {
    const Key* key = file_.keys()[k];
    const std::string base = ColumnName(key->name(), file_.prefix());
    std::string cols;
    for (const std::string& p : key_parts_[k]) cols += p + ", ";
    out.push_back("CREATE INDEX " + QuoteName(file_.name() + "_key_" + base) + " ON " + table_ + " (" + cols +
                  "\"_recno\")");
    if (key->unique())
      out.push_back("CREATE UNIQUE INDEX " + QuoteName(file_.name() + "_unique_" + base) + " ON " + table_ + " (" +
                    cols.substr(0, cols.size() - 2) + ")");
  }
  return out;
}

std::string PgFile::SelectList(int order) const {
  std::string cols = "\"_recno\"";
  for (const Column& c : columns_) cols += ", " + c.name;
  if (order >= 0)
    for (const std::string& p : key_parts_[static_cast<size_t>(order)]) cols += ", " + p;
  return cols;
}

// ---------------------------------------------------------------- statements

bool PgFile::ConnectionLost() { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

int PgFile::Fail(const PGresult* res) {
  int code = kIoError;
  if (ConnectionLost()) {
    code = kConnectionLost;
  } else if (res != nullptr) {
    code = FromSqlState(PQresultErrorField(res, PG_DIAG_SQLSTATE));
  }
  Error(code);
  return code;
}

PGresult* PgFile::Run(const std::string& name, const std::string& sql, const PgParams& params) {
  if (!conn_) {
    Error(kNotOpen);
    return nullptr;
  }
  if (!prepared_.count(name)) {
    StoreAccess::CountRoundTrip(file_.engine());
    PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), params.size(), params.types().data());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      // The first statement after a lost connection may be one not
      // prepared yet: the loss is met here then.
      if (ConnectionLost() && Reconnect()) {
        PQclear(r);
        return Run(name, sql, params);
      }
      Fail(r);
      PQclear(r);
      return nullptr;
    }
    PQclear(r);
    prepared_.insert(name);
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  params.Pointers(values, lengths, formats);
  StoreAccess::CountRoundTrip(file_.engine());
  PGresult* r = PQexecPrepared(conn_, name.c_str(), params.size(), values.data(), lengths.data(), formats.data(), 1);
  ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    if (ConnectionLost() && Reconnect()) {
      PQclear(r);
      return Run(name, sql, params);
    }
    Fail(r);
    PQclear(r);
    return nullptr;
  }
  return r;
}

PGresult* PgFile::RunOnce(const std::string& sql, const PgParams& params) {
  if (!conn_) {
    Error(kNotOpen);
    return nullptr;
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  params.Pointers(values, lengths, formats);
  StoreAccess::CountRoundTrip(file_.engine());
  PGresult* r = PQexecParams(conn_, sql.c_str(), params.size(), params.types().data(), values.data(), lengths.data(),
                             formats.data(), 1);
  ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    if (ConnectionLost() && Reconnect()) {
      PQclear(r);
      return RunOnce(sql, params);
    }
    Fail(r);
    PQclear(r);
    return nullptr;
  }
  return r;
}

bool PgFile::Exec(const std::string& sql) {
  if (!conn_) return Error(kNotOpen), false;
  StoreAccess::CountRoundTrip(file_.engine());
  Result r(PQexec(conn_, sql.c_str()));
  ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    if (ConnectionLost() && Reconnect()) return Exec(sql);
    return Fail(r.get()), false;
  }
  return true;
}

// A connection lost while the station runs is made again, once: a fresh
// connection with this station's locks taken again. Not inside a
// transaction, which the server has rolled back with the old connection (a
// pass in progress is gone whole): that write fails with the loss, and so
// does anything after a second loss until the file is opened again.
bool PgFile::Reconnect() {
  if (reconnected_ || in_txn_ || !conn_ || reconnecting_) return false;
  reconnected_ = true;
  reconnecting_ = true;
  PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
  const std::set<std::pair<int, int64_t>> had = locks_;
  locks_.clear();
  const int code = file_.engine().ErrorCode();
  const std::string text = file_.engine().Error();
  bool ok = Connect(conn_);
  // The open mode first: another station may have taken the file alone
  // meanwhile.
  for (const auto& [space, n] : had) {
    if (!ok) break;
    if (space == static_cast<int>(Space::kMode)) ok = TryLockAt(Space::kMode, n, exclusive_);
  }
  for (const auto& [space, n] : had) {
    if (!ok) break;
    if (space != static_cast<int>(Space::kMode)) ok = TryLockAt(static_cast<Space>(space), n, true);
  }
  // Writes made while the connection was down went unheard: the rows read
  // ahead are dropped below.
  if (ok && listening_) ok = Exec("LISTEN " + channel_);

  notify_ = false;
  others_wrote_ = false;
  reconnecting_ = false;
  if (!ok) {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    file_.engine().SetError(kConnectionLost);
    return false;
  }
  file_.engine().SetError(code, text);
  if (code == kConnectionLost) file_.engine().ClearError();
  Invalidate();
  return true;
}

void PgFile::RecordParams(PgParams& p) const {
  for (const Column& c : columns_) {
    if (c.field->kind() == Field::Kind::kLong) {
      p.Int4(*static_cast<const LongField*>(c.field)->data());
    } else {
      p.Text(static_cast<const StrField*>(c.field)->str());
    }
  }
  for (const Column& k : key_columns_) p.Bytes(FoldKey(static_cast<const StrField*>(k.field)->data(), k.field->width()));
}

void PgFile::ReadRow(const PGresult* res, int row, Rows& rows, int order) {
  rows.Start(Int8At(res, row, 0));
  int col = 1;
  for (const Column& c : columns_) {
    if (c.field->kind() == Field::Kind::kLong) {
      rows.Long(*c.field, Int4At(res, row, col));
    } else {
      rows.Text(*c.field, reinterpret_cast<const unsigned char*>(PQgetvalue(res, row, col)), PQgetlength(res, row, col));
    }
    ++col;
  }
  if (order >= 0) {
    for (const Field* c : file_.keys()[order]->components()) {
      KeyValue v;
      if (c->kind() == Field::Kind::kLong) {
        v.is_int = true;
        v.i = Int4At(res, row, col);
      } else {
        v.s = BytesAt(res, row, col);
      }
      rows.Key(std::move(v));
      ++col;
    }
  }
}

// Row `row` of a statement that selected SelectList(-1) and then the key
// columns: its record goes into the buffer, and the answer is whether the
// key columns its fields give differ from the stored ones. With `update`,
// the record number and the key columns as they must be, in the order of
// KeyUpdateSql's parameters.
bool PgFile::KeysOfRow(const PGresult* res, int row, PgParams* update) {
  Rows rows(file_);
  ReadRow(res, row, rows, -1);
  rows.Load(file_, 0);
  if (update) update->Int8(rows.number(0));
  bool differs = false;
  int col = 1 + static_cast<int>(columns_.size());
  for (const Column& k : key_columns_) {
    std::string folded = FoldKey(static_cast<const StrField*>(k.field)->data(), k.field->width());
    differs = differs || folded != BytesAt(res, row, col++);
    if (update) update->Bytes(std::move(folded));
  }
  return differs;
}

// ---------------------------------------------------------------- connecting

bool PgFile::Connect(PGconn*& conn) {
  const Store& store = file_.engine().store();
  // The options of the connection string (or of the environment, which a
  // value given here would hide) are kept, with ours after them.
  std::string options;
  if (PQconninfoOption* parsed = PQconninfoParse(store.database.c_str(), nullptr)) {
    for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o)
      if (std::string_view(o->keyword) == "options" && o->val != nullptr) options = o->val;
    PQconninfoFree(parsed);
  }
  if (const char* env = std::getenv("PGOPTIONS"); options.empty() && env != nullptr) options = env;
  options += (options.empty() ? "" : " ") + std::string(kOwnWriteOption);
  const char* keys[] = {"dbname", "client_encoding", "application_name", "options", nullptr};
  const char* values[] = {store.database.c_str(), "UTF8", "brinmore", options.c_str(), nullptr};
  conn = PQconnectdbParams(keys, values, 1);
  if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) {
    file_.engine().SetServerReason({});
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return true;
  }
  // The server's own reason, for the station to show, in its own words
  // without libpq's framing ("connection to server on socket ... failed:");
  // libpq never puts a password into it.
  std::string reason = conn ? PQerrorMessage(conn) : "out of memory";
  reason = reason.substr(0, reason.find('\n'));
  if (const size_t at = reason.rfind("failed: "); at != std::string::npos) reason = reason.substr(at + 8);
  if (reason.rfind("FATAL:", 0) == 0) reason = reason.substr(6);
  reason.erase(0, reason.find_first_not_of(' '));
  if (reason.empty()) reason = "the database server cannot be reached";
  // A string libpq could not read is quoted back in its message, and may
  // hold a password: its own words are left out.
  if (const std::string problem = ConnectionStringProblem(store.database); !problem.empty())
    reason = "the connection string cannot be read: " + problem;
  file_.engine().SetError(kConnectionLost, ErrorText(kConnectionLost));
  file_.engine().SetServerReason(reason);
  PQfinish(conn);
  conn = nullptr;
  return false;
}

// A data column's type and the value a record has before anything is put in it.
std::string PgFile::ColumnType(const Field* field) {
  return field->kind() == Field::Kind::kLong ? " integer NOT NULL DEFAULT 0" : " text NOT NULL DEFAULT ''";
}

void PgFile::Create() {
  if (is_open()) return Error(kFileExists);
  Declare();
  if (!Connect(conn_)) return;
  const std::string schema_name = file_.engine().store().schema_name();
  bool ok = Exec("BEGIN") &&
            Exec("SELECT pg_advisory_xact_lock(" + std::to_string(KeyHash("schema " + schema_name)) + ", 0)");
  for (const std::string& sql : SideTablesSql())
    if (ok) ok = Exec(sql);
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    p.Text(schema_name);
    Result r(RunOnce("SELECT (SELECT count(*) FROM " + files_table_ + " WHERE file = $1) +"
                     " (SELECT count(*) FROM pg_tables WHERE schemaname = $2 AND tablename = $1)",
                     p));
    ok = static_cast<bool>(r);
    if (ok && Int8At(r.get(), 0, 0) > 0) {
      Exec("ROLLBACK");
      Close();
      return Error(kFileExists);
    }
  }
  if (ok) {
    std::string sql = "CREATE TABLE " + table_ + " (\"_recno\" bigint PRIMARY KEY";
    for (const Column& c : columns_)
      sql += ", " + c.name + ColumnType(c.field);
    for (const Column& k : key_columns_) sql += ", " + k.name + " bytea NOT NULL DEFAULT ''";
    ok = Exec(sql + ")");
    for (const std::string& index : IndexSql())
      if (ok) ok = Exec(index);
    for (const std::string& part : OutsideWriteSql())
      if (ok) ok = Exec(part);
    if (ok && searched()) ok = RebuildSearch();
  }
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    p.Text(kFormat);
    p.Text(DeclarationText(file_, false));
    p.Text(DeclarationText(file_, true));
    p.Text(IndexDefinitions());
    Result r(RunOnce("INSERT INTO " + files_table_ + " (file, format, fields, keys, indexes) VALUES ($1, $2, $3, $4, $5)", p));
    ok = static_cast<bool>(r);
  }
  if (ok) ok = Exec("COMMIT");
  if (!ok) {
    const int code = file_.engine().ErrorCode();
    const std::string text = file_.engine().Error();
    if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
    file_.engine().SetError(code, text);
  }
  PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
}

std::vector<std::string> PgFile::SideTablesSql() const {
  return {"CREATE SCHEMA IF NOT EXISTS " + schema_,
          "CREATE TABLE IF NOT EXISTS " + files_table_ +
              " (file text PRIMARY KEY, format text NOT NULL, fields text NOT NULL, keys text NOT NULL,"
              " indexes text NOT NULL DEFAULT '', dataset text, records bigint NOT NULL DEFAULT 0,"
              " last_recno bigint NOT NULL DEFAULT 0, version bigint NOT NULL DEFAULT 0)",
          "CREATE TABLE IF NOT EXISTS " + pending_table_ +
              " (file text NOT NULL, record bigint NOT NULL, PRIMARY KEY (file, record))",
          "CREATE TABLE IF NOT EXISTS " + removing_table_ +
              " (file text NOT NULL, number bigint NOT NULL, PRIMARY KEY (file, number))",
          "CREATE TABLE IF NOT EXISTS " + marks_table_ +
              " (file text NOT NULL, name text NOT NULL, value text NOT NULL, PRIMARY KEY (file, name))",
          "CREATE TABLE IF NOT EXISTS " + side_table_ +
              " (file text NOT NULL, name text NOT NULL, record bigint NOT NULL, value bytea NOT NULL,"
              " gone boolean NOT NULL DEFAULT false, PRIMARY KEY (file, name, record))"};
}

// The files' tables made in schema `from` (a copy built aside) take the
// place of the targets' in one transaction on the first target's
// connection; the others lend it for the statements made in their names.
// The tables move with their indexes; the rows of the side tables are
// copied; the triggers, their function and the index definitions stored
// name the schema, so they are made again here; then `from` is dropped.
bool PgFile::MoveInto(const std::vector<PgFile*>& targets, const std::string& from) {
  if (targets.empty()) return true;
  PgFile& lead = *targets.front();
  for (PgFile* t : targets) {
    if (t->is_open()) return t->Error(kIoError), false;
    t->Declare();
  }
  if (!lead.Connect(lead.conn_)) return false;
  const std::string to_name = lead.file_.engine().store().schema_name();
  const std::string from_schema = QuoteName(from);
  lead.in_txn_ = true;  // no reconnecting behind the transaction's back
  bool ok = lead.Exec("BEGIN") &&
            lead.Exec("SELECT pg_advisory_xact_lock(" + std::to_string(KeyHash("schema " + to_name)) + ", 0)");
  // No station has one open, nor opens one until the commit.
  for (PgFile* t : targets) {
    if (!ok) break;
    const auto [k1, k2] = LockKeyOf(to_name, t->file_.name(), Space::kMode, 0);
    PgParams p;
    p.Int4(k1);
    p.Int4(k2);
    Result r(lead.RunOnce("SELECT pg_try_advisory_xact_lock($1, $2)", p));
    ok = static_cast<bool>(r);
    if (ok && PQgetvalue(r.get(), 0, 0)[0] == 0) {
      lead.Error(kFileLocked);
      ok = false;
    }
  }
  for (const std::string& sql : lead.SideTablesSql())
    if (ok) ok = lead.Exec(sql);
  for (PgFile* t : targets) {
    if (!ok) break;
    // The target's own table, if there is one, holds no record.
    PgParams p;
    p.Text(t->table_);
    Result there(lead.RunOnce("SELECT to_regclass($1) IS NOT NULL", p));
    ok = static_cast<bool>(there);
    if (ok && PQgetvalue(there.get(), 0, 0)[0] != 0) {
      Result any(lead.RunOnce("SELECT EXISTS (SELECT 1 FROM " + t->table_ + ")", PgParams()));
      ok = static_cast<bool>(any);
      if (ok && PQgetvalue(any.get(), 0, 0)[0] != 0) {
        lead.Error(kFileExists);
        ok = false;
      }
    }
    const std::string name = QuoteName(t->file_.name());
    const std::string search = QuoteName(t->file_.name() + "_search");
    if (ok) ok = lead.Exec("DROP TABLE IF EXISTS " + t->search_table_) && lead.Exec("DROP TABLE IF EXISTS " + t->table_);
    PgParams f;
    f.Text(t->file_.name());
    const std::pair<std::string, std::string> sides[] = {
        {t->files_table_, "file, format, fields, keys, indexes, dataset, records, last_recno, version"},
        {t->pending_table_, "file, record"},
        {t->removing_table_, "file, number"},
        {t->marks_table_, "file, name, value"},
        {t->side_table_, "file, name, record, value, gone"}};
    for (const auto& [table, columns] : sides) {
      if (!ok) break;
      Result gone(lead.RunOnce("DELETE FROM " + table + " WHERE file = $1", f));
      ok = static_cast<bool>(gone);
    }
    if (ok) ok = lead.Exec("ALTER TABLE " + from_schema + "." + name + " SET SCHEMA " + t->schema_);
    if (ok) {
      PgParams q;
      q.Text(from_schema + "." + search);
      Result searched(lead.RunOnce("SELECT to_regclass($1) IS NOT NULL", q));
      ok = static_cast<bool>(searched);
      if (ok && PQgetvalue(searched.get(), 0, 0)[0] != 0)
        ok = lead.Exec("ALTER TABLE " + from_schema + "." + search + " SET SCHEMA " + t->schema_);
    }
    for (const auto& [table, columns] : sides) {
      if (!ok) break;
      const std::string side = table.substr(table.rfind('.') + 1);
      Result moved(lead.RunOnce("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " +
                                    from_schema + "." + side + " WHERE file = $1",
                                f));
      ok = static_cast<bool>(moved);
    }
    // Made again in the target's names, on the lead's connection (never
    // made again by the borrower: it is the transaction's).
    t->conn_ = lead.conn_;
    t->in_txn_ = true;
    const std::vector<std::string> outside = t->OutsideWriteSql();
    for (const std::string& sql : outside)
      if (ok) ok = lead.Exec(sql);
    if (ok) {
      Result cleared(lead.RunOnce("DELETE FROM " + t->touched_table_ + " WHERE file = $1", f));
      ok = static_cast<bool>(cleared);
    }
    if (ok) {
      PgParams d;
      d.Text(t->file_.name());
      d.Text(t->IndexDefinitions());
      Result stored(lead.RunOnce("UPDATE " + t->files_table_ + " SET indexes = $2, version = version + 1 WHERE file = $1", d));
      ok = stored && PQcmdTuples(stored.get())[0] == '1';
      if (!ok && lead.file_.engine().ErrorCode() == kOk) lead.Error(kFileNotFound);
    }
    if (t != &lead) {
      t->conn_ = nullptr;
      t->in_txn_ = false;
      t->prepared_.clear();
    }
  }
  if (ok) ok = lead.Exec("DROP SCHEMA " + from_schema + " CASCADE");
  if (ok) ok = lead.Exec("COMMIT");
  const int code = lead.file_.engine().ErrorCode();
  const std::string text = lead.file_.engine().Error();
  if (!ok && lead.conn_ && PQtransactionStatus(lead.conn_) != PQTRANS_IDLE) PQclear(PQexec(lead.conn_, "ROLLBACK"));
  lead.in_txn_ = false;
  PQfinish(lead.conn_);
  lead.conn_ = nullptr;
  lead.prepared_.clear();
  if (!ok) lead.file_.engine().SetError(code == kOk ? kIoError : code, code == kOk ? ErrorText(kIoError) : text);
  return ok;
}

int PgFile::DropSchemasLeft(PgFile& any, const std::string& prefix, int* open) {
  if (open != nullptr) *open = 0;
  if (any.is_open()) return any.Error(kIoError), -1;
  if (!any.Connect(any.conn_)) return -1;
  int dropped = 0;
  PgParams p;
  p.Text(prefix);
  Result r(any.RunOnce("SELECT nspname FROM pg_namespace WHERE left(nspname, length($1)) = $1 ORDER BY nspname", p));
  if (!r) dropped = -1;
  for (int i = 0; dropped >= 0 && i < r.rows(); ++i) {
    const std::string schema = BytesAt(r.get(), i, 0);
    // Whoever builds it keeps its COMPANY open alone until it is moved.
    const auto [k1, k2] = LockKeyOf(schema, "COMPANY", Space::kMode, 0);
    PgParams k;
    k.Int4(k1);
    k.Int4(k2);
    bool ok = any.Exec("BEGIN");
    any.in_txn_ = true;
    Result free(ok ? any.RunOnce("SELECT pg_try_advisory_xact_lock($1, $2)", k) : nullptr);
    ok = ok && static_cast<bool>(free);
    const bool unused = ok && PQgetvalue(free.get(), 0, 0)[0] != 0;
    if (ok && unused) ok = any.Exec("DROP SCHEMA IF EXISTS " + QuoteName(schema) + " CASCADE");
    if (ok) ok = any.Exec("COMMIT");
    any.in_txn_ = false;
    if (!ok) {
      if (any.conn_ && PQtransactionStatus(any.conn_) != PQTRANS_IDLE) PQclear(PQexec(any.conn_, "ROLLBACK"));
      dropped = -1;
    } else if (unused) {
      ++dropped;
    } else if (open != nullptr) {
      ++*open;
    }
  }
  PQfinish(any.conn_);
  any.conn_ = nullptr;
  any.prepared_.clear();
  return dropped;
}

bool File::MoveInto(const std::vector<File*>& files, const std::string& from) {
  if (files.empty()) return true;
  Engine& engine = files.front()->engine();
  engine.ClearError();
  if (!engine.store().is_database()) return engine.SetError(kIoError), false;
  std::vector<PgFile*> targets;
  for (File* f : files) targets.push_back(static_cast<PgFile*>(StoreAccess::Backend(*f)));
  return PgFile::MoveInto(targets, from);
}

int File::DropSchemasLeft(File& any, const std::string& prefix, int* open) {
  any.engine().ClearError();
  if (!any.engine().store().is_database()) return any.engine().SetError(kIoError), -1;
  return PgFile::DropSchemasLeft(*static_cast<PgFile*>(StoreAccess::Backend(any)), prefix, open);
}

void PgFile::Remove() {
  Declare();
  if (!Connect(conn_)) return;
  PgParams p;
  p.Text(file_.name());
  bool ok = Exec("BEGIN") && Exec("DROP TABLE IF EXISTS " + search_table_) && Exec("DROP TABLE IF EXISTS " + table_);
  for (const std::string& side : {files_table_, pending_table_, removing_table_, marks_table_}) {
    if (!ok) break;
    PGresult* r = RunOnce("DELETE FROM " + side + " WHERE file = $1", p);
    // The side tables are missing when nothing was ever created here.
    if (!r && file_.engine().ErrorCode() == kFileNotFound) {
      file_.engine().ClearError();
      Exec("ROLLBACK");
      ok = Exec("BEGIN") && Exec("DROP TABLE IF EXISTS " + search_table_) && Exec("DROP TABLE IF EXISTS " + table_);
      break;
    }
    ok = r != nullptr;
    PQclear(r);
  }
  // Nor one made before the side table.
  if (ok) ok = Exec("SAVEPOINT brinmore_side");
  if (ok) {
    PGresult* r = RunOnce("DELETE FROM " + side_table_ + " WHERE file = $1", p);
    if (!r && file_.engine().ErrorCode() == kFileNotFound) {
      file_.engine().ClearError();
      ok = Exec("ROLLBACK TO SAVEPOINT brinmore_side");
    } else {
      ok = r != nullptr;
    }
    PQclear(r);
  }
  // A data set made before the log of outside writes has none to clear.
  if (ok) ok = Exec("SAVEPOINT brinmore_log");
  if (ok) {
    PGresult* r = RunOnce("DELETE FROM " + touched_table_ + " WHERE file = $1", p);
    if (!r && file_.engine().ErrorCode() == kFileNotFound) {
      file_.engine().ClearError();
      ok = Exec("ROLLBACK TO SAVEPOINT brinmore_log");
    } else {
      ok = r != nullptr;
    }
    PQclear(r);
  }
  if (ok) ok = Exec("COMMIT");
  if (!ok && conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    StoreAccess::CountRoundTrip(file_.engine());
    PQclear(PQexec(conn_, "ROLLBACK"));
  }
  PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
}

std::string PgFile::IndexDefinitions() {
  PgParams p;
  p.Text(file_.engine().store().schema_name());
  p.Text(file_.name());
  Result r(RunOnce("SELECT indexdef FROM pg_indexes WHERE schemaname = $1 AND tablename = $2 ORDER BY indexname", p));
  std::string all;
  for (int i = 0; i < r.rows(); ++i) all += BytesAt(r.get(), i, 0) + "\n";
  return all;
}

std::string PgFile::Literal(const std::string& text) const {
  char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
  std::string out = quoted != nullptr ? quoted : "NULL";
  PQfreemem(quoted);
  return out;
}

// The log of outside writes, the function its triggers run (one for the
// data set) and the file's triggers, each made again as it must be.
std::vector<std::string> PgFile::OutsideWriteSql() const {
  std::vector<std::string> out = {
      "CREATE TABLE IF NOT EXISTS " + touched_table_ +
          " (file text NOT NULL, record bigint NOT NULL, PRIMARY KEY (file, record))",
      "CREATE OR REPLACE FUNCTION " + touched_function_ + "() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, " +
          schema_ + ", pg_temp AS $brinmore$" + kOutsideWriteBody + "$brinmore$",
  };
  const std::string arguments = "(" + Literal(file_.name()) + ", " + Literal(channel_name_) + ")";
  for (const auto& [name, event] : kOutsideTriggers) {
    std::string on = event;
    on.replace(on.find("%T"), 2, table_);
    out.push_back("DROP TRIGGER IF EXISTS " + QuoteName(name) + " ON " + table_);
    out.push_back("CREATE TRIGGER " + QuoteName(name) + " AFTER " + on + " FOR EACH STATEMENT WHEN (" + kNotOwnWrite +
                  ") EXECUTE FUNCTION " + touched_function_ + arguments);
  }
  return out;
}

void PgFile::Open(bool exclusive) {
  if (is_open()) Close();
  Declare();
  WriteStatements();  // the search may have been declared since
  if (!Connect(conn_)) return;
  ResetCursor();
  int code = kOk;
  if (!TryLockAt(Space::kMode, 0, exclusive)) code = file_.engine().ErrorCode() ? file_.engine().ErrorCode() : kFileLocked;
  exclusive_ = exclusive;
  // A shared station hears of the other stations' writes to the file (each
  // writing transaction notifies the file's channel as it commits) without
  // asking the server before each row it read ahead.
  if (code == kOk && !exclusive) {
    if (Exec("LISTEN " + channel_)) listening_ = true;
    else code = file_.engine().ErrorCode();
  }
  if (code == kOk) code = OpenChecks();
  if (code == kKeysMustBeRebuilt) return Error(code);  // stays open for BUILD
  if (code != kOk) {
    const std::string text = file_.engine().ErrorCode() == code ? file_.engine().Error() : ErrorText(code);
    Close();
    file_.engine().SetError(code, text);
  }
}

int PgFile::OpenChecks() {
  PgParams p;
  p.Text(file_.name());
  p.Text(table_);
  p.Text(touched_function_ + "()");
  p.Text(search_index_);
  p.Text(side_table_);
  // Whether the triggers and the log are there, and anything logged, in the
  // one statement: the log missing fails it, and the statement without
  // them tells the rest.
  std::string triggers;
  for (const auto& [name, event] : kOutsideTriggers) triggers += std::string(triggers.empty() ? "'" : ", '") + name + "'";
  PGresult* raw = Run("meta",
                      "SELECT format, fields, keys, indexes, (SELECT count(*) FROM pg_trigger g WHERE g.tgrelid ="
                      " to_regclass($2) AND g.tgfoid = to_regprocedure($3) AND g.tgenabled <> 'D' AND g.tgname IN (" +
                          triggers + ")), EXISTS (SELECT 1 FROM " + touched_table_ + " WHERE file = $1),"
                          " to_regclass($4) IS NOT NULL, to_regclass($5) IS NOT NULL FROM " +
                          files_table_ + " WHERE file = $1",
                      p);
  has_log_ = raw != nullptr;
  if (!raw && file_.engine().ErrorCode() == kFileNotFound) {
    file_.engine().ClearError();
    PgParams q;
    q.Text(file_.name());
    raw = Run("meta_before_log", "SELECT format, fields, keys, indexes FROM " + files_table_ + " WHERE file = $1", q);
  }
  if (!raw) {
    const int code = file_.engine().ErrorCode();
    file_.engine().ClearError();
    return code == kIoError ? kNotADataFile : code;
  }
  Result r(raw);
  if (r.rows() == 0) {
    PgParams q;
    q.Text(file_.engine().store().schema_name());
    q.Text(file_.name());
    Result t(RunOnce("SELECT 1 FROM pg_tables WHERE schemaname = $1 AND tablename = $2", q));
    return t.rows() > 0 ? kNotADataFile : kFileNotFound;
  }
  if (BytesAt(r.get(), 0, 0) != kFormat) return kNotADataFile;
  std::string added;
  switch (CompareStored(file_, BytesAt(r.get(), 0, 1), BytesAt(r.get(), 0, 2), &added)) {
    case StoredDeclaration::kSame: break;
    case StoredDeclaration::kFieldsDiffer: return kFieldMismatch;
    case StoredDeclaration::kKeysDiffer: return kKeyMismatch;
    case StoredDeclaration::kGrows: {
      const int code = Grow(added);
      return code == kOk ? OpenChecks() : code;  // now as this program declares it
    }
  }
  // Every column the declaration has, in a statement that reads no row.
  std::string cols = SelectList(-1);
  for (const Column& k : key_columns_) cols += ", " + k.name;
  {
    Result probe(RunOnce("SELECT " + cols + " FROM " + table_ + " LIMIT 0", PgParams()));
    if (!probe) {
      const int code = file_.engine().ErrorCode();
      file_.engine().ClearError();
      return code == kConnectionLost || code == kAccessDenied ? code : kFileDamaged;
    }
  }
  // Indexes dropped or changed since they were made: the keys must be rebuilt.
  if (IndexDefinitions() != BytesAt(r.get(), 0, 3)) return kKeysMustBeRebuilt;
  // Without the log or its triggers, what another program wrote is unknown.
  if (!has_log_ || Int8At(r.get(), 0, 4) != static_cast<int64_t>(std::size(kOutsideTriggers)))
    return kKeysMustBeRebuilt;
  // A searched file made before it kept an index, or whose index is gone.
  has_search_ = PQgetvalue(r.get(), 0, 6)[0] != 0;
  has_side_ = PQgetvalue(r.get(), 0, 7)[0] != 0;
  if (searched() && !has_search_) return kKeysMustBeRebuilt;
  if (PQgetvalue(r.get(), 0, 5)[0] != 0 && !RekeyTouched()) {
    file_.engine().ClearError();
    return kKeysMustBeRebuilt;
  }
  return kOk;
}

// The fields appended to the declaration since the file was written, added
// to every record blank (or 0), its keys made again and the declaration
// stored, in one transaction: killed part-way, the server rolls it back
// whole. Only while no other station has the file open: a sharing station
// takes the open mode's lock for itself alone as well for as long as it
// takes.
int PgFile::Grow(const std::string& added) {
  const auto [k1, k2] = LockKey(Space::kMode, 0);
  PgParams lock;
  lock.Int4(k1);
  lock.Int4(k2);
  if (!exclusive_) {
    Result r(RunOnce("SELECT pg_try_advisory_lock($1, $2)", lock));
    if (!r) return file_.engine().ErrorCode();
    if (PQgetvalue(r.get(), 0, 0)[0] == 0) return kGrowthWaits;
  }
  bool ok = BeginWrite();
  if (ok) {
    PgParams p;
    p.Text(file_.engine().store().schema_name());
    p.Text(file_.name());
    Result r(RunOnce("SELECT column_name FROM information_schema.columns WHERE table_schema = $1 AND"
                     " table_name = $2",
                     p));
    ok = static_cast<bool>(r);
    std::set<std::string> present;
    for (int i = 0; ok && i < r.rows(); ++i) present.insert(QuoteName(BytesAt(r.get(), i, 0)));
    for (const Column& c : columns_)
      if (ok && !present.count(c.name))
        ok = Exec("ALTER TABLE " + table_ + " ADD COLUMN " + c.name + ColumnType(c.field));
    for (const Column& k : key_columns_)
      if (ok && !present.count(k.name)) ok = Exec("ALTER TABLE " + table_ + " ADD COLUMN " + k.name + " bytea NOT NULL DEFAULT ''");
  }
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    p.Text(DeclarationText(file_, false));
    p.Text(DeclarationText(file_, true));
    Result r(RunOnce("UPDATE " + files_table_ + " SET fields = $2, keys = $3 WHERE file = $1", p));
    ok = static_cast<bool>(r);
  }
  if (ok) ok = RebuildKeys();
  if (ok && file_.engine().growing_hook()) file_.engine().growing_hook()();
  ok = EndWrite(ok) && ok;
  const int code = ok ? kOk : file_.engine().ErrorCode() != kOk ? file_.engine().ErrorCode() : kIoError;
  if (!exclusive_) Result(RunOnce("SELECT pg_advisory_unlock($1, $2)", lock));
  if (code != kOk) return code;
  has_log_ = true;
  ++write_seq_;
  Invalidate();
  file_.engine().NoteGrownFile(file_.name() + " (" + added + ")");
  return kOk;
}

// The key columns of the records another program wrote, computed as BUILD
// computes them, in one transaction with taking them off the log: an open
// after an outside change of a few records costs those records. A record is
// taken off the log and locked in the statement that reads it, so a write
// by another program that comes meanwhile waits and is logged anew.
bool PgFile::RekeyTouched() {
  const Image kept = file_.Snapshot();
  if (!BeginWrite()) return false;
  std::string cols = SelectList(-1);
  for (const Column& k : key_columns_) cols += ", " + k.name;
  const std::string take =
      "WITH taken AS (DELETE FROM " + touched_table_ + " WHERE file = $1 AND record IN (SELECT record FROM " +
      touched_table_ + " WHERE file = $1 ORDER BY record LIMIT " + std::to_string(kRekeyBlock) +
      ") RETURNING record), found AS (SELECT " + cols + " FROM " + table_ +
      " WHERE \"_recno\" IN (SELECT record FROM taken) FOR UPDATE) SELECT found.*, taken.record"
      " FROM taken LEFT JOIN found ON found.\"_recno\" = taken.record";
  bool ok = true, changed = false;
  for (int64_t taken = kRekeyBlock; ok && taken == kRekeyBlock;) {
    PgParams p;
    p.Text(file_.name());
    PGresult* raw = Run("rekey_take", take, p);
    ok = raw != nullptr;
    if (!ok) break;
    Result r(raw);
    const int record_col = 1 + static_cast<int>(columns_.size() + key_columns_.size());
    taken = r.rows();
    for (int row = 0; ok && row < r.rows(); ++row) {
      // Deleted (0: the table emptied whole): its entry goes, if it has one.
      if (PQgetisnull(r.get(), row, 0)) {
        if (searched()) ok = UnindexRecord(Int8At(r.get(), row, record_col));
        continue;
      }
      PgParams u;
      const bool differs = KeysOfRow(r.get(), row, &u);
      if (searched()) ok = IndexBuffer(Int8At(r.get(), row, 0));
      if (!ok || !differs) continue;
      PGresult* w = Run("build_update", KeyUpdateSql(), u);
      ok = w != nullptr;
      PQclear(w);
      changed = true;
    }
  }
  if (ok && changed) ok = BumpVersion(0);
  ok = EndWrite(ok);
  file_.Restore(kept);
  ++write_seq_;
  Invalidate();
  return ok;
}

std::string PgFile::KeyUpdateSql() const {
  std::string set;
  for (size_t i = 0; i < key_columns_.size(); ++i)
    set += (i ? ", " : "") + key_columns_[i].name + " = $" + std::to_string(i + 2);
  return "UPDATE " + table_ + " SET " + set + " WHERE \"_recno\" = $1";
}

bool PgFile::RewriteDeclarationOfNames() {
  if (is_open()) Close();
  Declare();
  if (!Connect(conn_)) {
    file_.engine().ClearError();
    return false;
  }
  bool done = false;
  if (Exec("BEGIN")) {
    PgParams p;
    p.Text(file_.name());
    Result r(RunOnce("SELECT format, fields, keys FROM " + files_table_ + " WHERE file = $1 FOR UPDATE", p));
    if (r && r.rows() == 1 && BytesAt(r.get(), 0, 0) == kFormat &&
        DiffersInNamesOnly(file_, BytesAt(r.get(), 0, 1), BytesAt(r.get(), 0, 2))) {
      PgParams u;
      u.Text(file_.name());
      u.Text(DeclarationText(file_, false));
      u.Text(DeclarationText(file_, true));
      Result w(RunOnce("UPDATE " + files_table_ + " SET fields = $2, keys = $3 WHERE file = $1", u));
      done = static_cast<bool>(w) && Exec("COMMIT");
    }
    if (!done && conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
  }
  PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
  file_.engine().ClearError();
  return done;
}

// A long read beside stations that go on writing: one REPEATABLE READ
// transaction, read only, sees the table as it stood at its first read. A
// write, a pass or Close ends it first.
void PgFile::BeginSteadyRead() {
  if (steady_ || in_pass_ || in_txn_ || !conn_) return;
  // Counted as a transaction: a connection lost meanwhile takes the view
  // with it, so it is not made again behind the reader's back.
  if (Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) steady_ = in_txn_ = true;
}

void PgFile::EndSteadyRead() {
  if (!steady_) return;
  steady_ = in_txn_ = false;
  Exec("COMMIT");
}

void PgFile::Close() {
  EndSteadyRead();
  if (conn_) {
    if (in_pass_) FlushKeepingError();
    // The server drops every lock of a connection when its process ends,
    // which is some time after PQfinish returns: the next station to open
    // the file would find it still locked. The locks are given up first,
    // in a statement that returns once they are.
    if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "SELECT pg_advisory_unlock_all()"));
    PQfinish(conn_);
    conn_ = nullptr;
  }
  prepared_.clear();
  locks_.clear();
  owned_.clear();
  EndWait();
  in_pass_ = false;
  stream_pass_ = false;
  in_txn_ = false;
  reconnected_ = false;
  listening_ = false;
  notify_ = false;
  others_wrote_ = false;
  ResetCursor();
}

// ---------------------------------------------------------------- locks

std::pair<int32_t, int32_t> PgFile::LockKey(Space space, int64_t n) const {
  return LockKeyOf(file_.engine().store().schema_name(), file_.name(), space, n);
}

std::pair<int32_t, int32_t> PgFile::LockKeyOf(const std::string& schema, const std::string& file, Space space,
                                              int64_t n) {
  const std::string name = schema + "." + file + "#" + std::to_string(static_cast<int>(space));
  return {KeyHash(name), static_cast<int32_t>(n)};
}

bool PgFile::TryLockAt(Space space, int64_t n, bool exclusive) {
  if (!conn_ || n < 0 || n > INT32_MAX) return false;
  const auto id = std::make_pair(static_cast<int>(space), n);
  if (locks_.count(id)) return true;  // the server counts a lock taken twice; we take it once
  const auto [k1, k2] = LockKey(space, n);
  PgParams p;
  p.Int4(k1);
  p.Int4(k2);
  PGresult* raw = exclusive ? Run("try_lock", "SELECT pg_try_advisory_lock($1, $2)", p)
                            : Run("try_lock_shared", "SELECT pg_try_advisory_lock_shared($1, $2)", p);
  if (!raw) return false;
  Result r(raw);
  const bool got = r.rows() == 1 && PQgetvalue(r.get(), 0, 0)[0] != 0;
  if (got) locks_.insert(id);
  return got;
}

void PgFile::UnlockAt(Space space, int64_t n) {
  const auto id = std::make_pair(static_cast<int>(space), n);
  if (!conn_ || locks_.erase(id) == 0) return;
  const auto [k1, k2] = LockKey(space, n);
  PgParams p;
  p.Int4(k1);
  p.Int4(k2);
  PGresult* raw = space == Space::kMode && !exclusive_
                      ? Run("unlock_shared", "SELECT pg_advisory_unlock_shared($1, $2)", p)
                      : Run("unlock", "SELECT pg_advisory_unlock($1, $2)", p);
  PQclear(raw);
}

// Another station's write transaction on the file is waited for as SQLite
// waits for its write lock: reported after a second, given up when the
// handler says so.
bool PgFile::TakeWriteLock() {
  const auto [k1, k2] = LockKey(Space::kWrite, 0);
  PgParams p;
  p.Int4(k1);
  p.Int4(k2);
  const auto start = std::chrono::steady_clock::now();
  for (int count = 0;; ++count) {
    PGresult* raw = Run("write_lock", "SELECT pg_try_advisory_xact_lock($1, $2)", p);
    if (!raw) return EndWait(), false;
    Result r(raw);
    if (r.rows() == 1 && PQgetvalue(r.get(), 0, 0)[0] != 0) return EndWait(), true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= kReportAfter &&
        !Waited(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()))) {
      EndWait();
      Error(kFileLocked);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 20)));
  }
}

bool PgFile::BeginWrite() {
  if (in_pass_) return true;
  EndSteadyRead();
  notify_ = false;
  if (!Exec("BEGIN")) return false;
  in_txn_ = true;
  if (TakeWriteLock()) return true;
  const int code = file_.engine().ErrorCode();
  Exec("ROLLBACK");
  in_txn_ = false;
  Error(code);
  return false;
}

bool PgFile::EndWrite(bool ok) {
  if (in_pass_) {
    // A failed statement leaves the server's transaction unusable: the
    // whole pass is rolled back and ends, as on SQLite.
    if (!ok) {
      const int code = file_.engine().ErrorCode();
      const std::string text = file_.engine().Error();
      Exec("ROLLBACK");
      in_pass_ = false;
      stream_pass_ = false;
      in_txn_ = false;
      pass_records_ = 0;
      notify_ = false;
      file_.engine().SetError(code, text);
    }
    return ok;
  }
  // The notice goes with the commit, in the same request: the server
  // delivers it when the transaction commits, and never when it does not,
  // once however many records the transaction wrote.
  if (ok) ok = Exec(notify_ ? "NOTIFY " + channel_ + "; COMMIT" : "COMMIT");
  notify_ = false;
  if (!ok) {
    const int code = file_.engine().ErrorCode();
    const std::string text = file_.engine().Error();
    if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
    file_.engine().SetError(code, text);
  }
  in_txn_ = false;
  return ok;
}

bool PgFile::BumpVersion(int64_t records_delta, int64_t last_number) {
  PgParams p;
  p.Text(file_.name());
  p.Int8(records_delta);
  p.Int8(last_number);
  PGresult* r = Run("bump",
                    "UPDATE " + files_table_ +
                        " SET version = version + 1, records = records + $2, last_recno = greatest(last_recno, $3)"
                        " WHERE file = $1",
                    p);
  notify_ = true;
  PQclear(r);
  return r != nullptr;
}

// ADD inside a stream pass under the given number; a duplicate of a unique
// key inserts nothing and is told as such.
bool PgFile::InsertInPass(int64_t number) {
  PgParams p;
  p.Int8(number);
  RecordParams(p);
  if (searched()) SearchParams(p);
  PGresult* raw = Run("pass_add", pass_add_sql_, p);
  if (!raw) return false;
  const bool inserted = std::string(PQcmdTuples(raw)) == "1";
  PQclear(raw);
  if (!inserted) {
    Error(kDuplicateKey);
    return false;
  }
  pass_last_ = std::max(pass_last_, number);
  ++pass_records_;
  return true;
}

// ---------------------------------------------------------------- build and empty

// Every index made again, the key columns computed afresh and the log of
// outside writes and its triggers made where missing, inside the caller's
// transaction. False on a failure, with the engine's code set.
bool PgFile::RebuildKeys() {
  // The log, its function and the triggers are made again where missing;
  // the schema's lock keeps two files' builds from replacing the function
  // at once. What is logged for the file is done with by the rebuild below,
  // and a write by another program after this is logged anew.
  bool ok = Exec("SELECT pg_advisory_xact_lock(" + std::to_string(KeyHash("schema " + file_.engine().store().schema_name())) + ", 0)");
  for (const std::string& part : OutsideWriteSql())
    if (ok) ok = Exec(part);
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    Result r(RunOnce("DELETE FROM " + touched_table_ + " WHERE file = $1", p));
    ok = static_cast<bool>(r);
  }
  if (ok) {
    PgParams p;
    p.Text(file_.engine().store().schema_name());
    p.Text(file_.name());
    Result r(RunOnce("SELECT i.relname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid"
                     " JOIN pg_class t ON t.oid = x.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace"
                     " WHERE n.nspname = $1 AND t.relname = $2 AND NOT x.indisprimary",
                     p));
    ok = static_cast<bool>(r);
    for (int i = 0; ok && i < r.rows(); ++i) ok = Exec("DROP INDEX " + schema_ + "." + QuoteName(BytesAt(r.get(), i, 0)));
  }
  // The key columns computed again from the fields, a block of records at a
  // time, and written only where they differ.
  if (ok && !key_columns_.empty()) {
    std::string cols = SelectList(-1);
    for (const Column& k : key_columns_) cols += ", " + k.name;
    ok = Exec("DECLARE brinmore_build NO SCROLL CURSOR FOR SELECT " + cols + " FROM " + table_);
    const std::string update = KeyUpdateSql();
    while (ok) {
      Result r(RunOnce("FETCH 1000 FROM brinmore_build", PgParams()));
      if (!r) {
        ok = false;
        break;
      }
      if (r.rows() == 0) break;
      for (int row = 0; ok && row < r.rows(); ++row) {
        PgParams p;
        if (KeysOfRow(r.get(), row, &p)) {
          PGresult* u = Run("build_update", update, p);
          ok = u != nullptr;
          PQclear(u);
        }
      }
    }
    if (ok) ok = Exec("CLOSE brinmore_build");
  }
  for (const std::string& index : IndexSql())
    if (ok) ok = Exec(index);
  if (ok) ok = RebuildSearch();
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    p.Text(IndexDefinitions());
    // Records another program added before its writes were logged may lie
    // above the highest number given out: no ADD may meet them.
    PGresult* r = RunOnce("UPDATE " + files_table_ + " SET indexes = $2, version = version + 1, records = (SELECT count(*) FROM " +
                              table_ + "), last_recno = greatest(last_recno, (SELECT coalesce(max(\"_recno\"), 0) FROM " +
                              table_ + ")) WHERE file = $1",
                          p);
    notify_ = true;
    ok = r != nullptr;
    PQclear(r);
  }
  if (ok && has_side_) {
    PgParams p;
    p.Text(file_.name());
    Result r(RunOnce("UPDATE " + side_table_ + " s SET gone = true WHERE s.file = $1 AND NOT s.gone AND NOT EXISTS (SELECT 1 FROM " +
                         table_ + " t WHERE t.\"_recno\" = s.record)",
                     p));
    ok = static_cast<bool>(r);
  }
  return ok;
}

void PgFile::Build() {
  if (in_pass_) {
    Flush();
    if (file_.engine().ErrorCode() != kOk) return;
  }
  if (!BeginWrite()) return;
  const bool ok = RebuildKeys();
  if (EndWrite(ok)) has_log_ = true;
  ++write_seq_;
  Invalidate();
}

void PgFile::Empty() {
  bool ok = BeginWrite();
  if (!ok) return;
  ok = Exec("DELETE FROM " + table_);
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    Result a(RunOnce("DELETE FROM " + pending_table_ + " WHERE file = $1", p));
    Result b(RunOnce("UPDATE " + files_table_ + " SET records = 0, version = version + 1 WHERE file = $1", p));
    notify_ = true;
    ok = a && b;
    if (ok && has_log_) {
      Result c(RunOnce("DELETE FROM " + touched_table_ + " WHERE file = $1", p));
      ok = static_cast<bool>(c);
    }
    if (ok && has_search_) ok = Exec("DELETE FROM " + search_table_);
    if (ok && has_side_) {
      Result d(RunOnce("UPDATE " + side_table_ + " SET gone = true WHERE file = $1", p));
      ok = static_cast<bool>(d);
    }
  }
  if (in_pass_ && ok) pass_records_ = 0;
  if (!EndWrite(ok)) return;
  Release();
  current_ = 0;
  ++write_seq_;
  Invalidate();
}

// ---------------------------------------------------------------- positioning and reading

// Rows read ahead stay good while nobody can have written: no other station
// (open alone, or inside our own pass, which holds the file's write lock)
// or no write by one since they were read.
int64_t PgFile::ReadStamp() {
  // Every notice heard by now is of a commit the rows about to be read
  // already show.
  if (listening_) {
    HearNotices();
    others_wrote_ = false;
  }
  return 0;
}

bool PgFile::StampHolds(int64_t) {
  if (exclusive_ || in_pass_) return true;
  HearNotices();
  return !others_wrote_;
}

size_t PgFile::FirstReadAhead() const { return kPageRows; }

// Reads what the server has sent meanwhile, without waiting for more: a
// notice from another connection means another station committed a write
// to the file. Our own writes count by write_seq_. A connection in trouble
// counts as a write: the fetch that follows meets the failure and handles
// it as any statement's.
void PgFile::HearNotices() {
  if (!conn_ || !PQconsumeInput(conn_)) {
    others_wrote_ = true;
    return;
  }
  const int self = PQbackendPID(conn_);
  while (PGnotify* n = PQnotifies(conn_)) {
    if (n->be_pid != self && channel_name_ == n->relname) others_wrote_ = true;
    PQfreemem(n);
  }
}

bool PgFile::AwaitNotice(std::chrono::milliseconds limit) {
  if (!listening_) return true;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    HearNotices();
    if (others_wrote_) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

bool PgFile::Scan(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number, size_t limit,
                  Rows& rows) {
  const std::vector<std::string> none;
  const std::vector<std::string>& parts = order < 0 ? none : key_parts_[static_cast<size_t>(order)];
  const bool fwd = dir > 0;
  std::string asc, desc;
  for (const std::string& col : parts) asc += col + ", ", desc += col + " DESC, ";
  asc += "\"_recno\"";
  desc += "\"_recno\" DESC";
  auto tuple = [&](bool with_number, const char* op) {
    std::string l, r;
    int n = 2;
    for (const std::string& col : parts) {
      l += (l.empty() ? "" : ", ") + col;
      r += (r.empty() ? "$" : ", $") + std::to_string(n++);
    }
    if (with_number) {
      l += (l.empty() ? "" : ", ") + std::string("\"_recno\"");
      r += (r.empty() ? "$" : ", $") + std::to_string(n);
    }
    return "(" + l + ") " + op + " (" + r + ")";
  };
  std::string where;
  switch (from) {
    case From::kEnd: break;
    case From::kValues: where = tuple(false, fwd ? ">=" : "<="); break;
    case From::kEntry: where = tuple(true, fwd ? ">=" : "<="); break;
    case From::kPastEntry: where = tuple(true, fwd ? ">" : "<"); break;
  }
  const std::string sql = "SELECT " + SelectList(order) + " FROM " + table_ +
                          (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + (fwd ? asc : desc) + " LIMIT $1";
  PgParams p;
  p.Int8(static_cast<int64_t>(limit));
  if (from != From::kEnd) {
    for (const KeyValue& v : values) p.Value(v);
    if (from != From::kValues) p.Int8(number);
  }
  PGresult* raw = Run("fetch_" + std::to_string(order) + "_" + std::to_string(static_cast<int>(from)) + (fwd ? "f" : "b"),
                      sql, p);
  if (!raw) return false;
  Result r(raw);
  for (int row = 0; row < r.rows(); ++row) ReadRow(r.get(), row, rows, order);
  return true;
}

bool PgFile::ReadNumber(int64_t number, int order, Rows& rows) {
  PgParams p;
  p.Int8(number);
  PGresult* raw = Run("by_number_" + std::to_string(order),
                      "SELECT " + SelectList(order) + " FROM " + table_ + " WHERE \"_recno\" = $1", p);
  if (!raw) return false;
  Result r(raw);
  if (r.rows() > 0) ReadRow(r.get(), 0, rows, order);
  return true;
}

// ---------------------------------------------------------------- writing

void PgFile::Add() {
  if (stream_pass_) {
    const bool ok = InsertInPass(pass_last_ + 1);
    const int64_t number = pass_last_;
    EndWrite(ok || file_.engine().ErrorCode() == kDuplicateKey);
    ++write_seq_;
    if (ok) current_ = number;
    return;
  }
  if (!BeginWrite()) return;
  PgParams p;
  p.Text(file_.name());
  RecordParams(p);
  if (searched()) SearchParams(p);
  PGresult* raw = Run("add", add_sql_, p);
  notify_ = true;
  int64_t number = 0;
  if (raw) {
    Result r(raw);
    if (r.rows() == 1) number = Int8At(r.get(), 0, 0);
  }
  bool ok = raw != nullptr;
  if (ok && number == 0) {
    Error(kDuplicateKey);
    ok = false;
  }
  ok = EndWrite(ok);
  ++write_seq_;
  if (!ok) return;
  current_ = number;
}

void PgFile::AddNumbered(int64_t record_number) {
  if (stream_pass_) {
    const bool ok = InsertInPass(record_number);
    EndWrite(ok || file_.engine().ErrorCode() == kDuplicateKey);
    ++write_seq_;
    if (ok) current_ = record_number;
    return;
  }
  if (!BeginWrite()) return;
  PgParams p;
  p.Text(file_.name());
  p.Int8(record_number);
  RecordParams(p);
  if (searched()) SearchParams(p);
  PGresult* raw = Run("add_numbered", add_numbered_sql_, p);
  notify_ = true;
  bool ok = raw != nullptr;
  if (ok && PQntuples(raw) == 0) {
    Error(kDuplicateKey);
    ok = false;
  }
  PQclear(raw);
  ok = EndWrite(ok);
  ++write_seq_;
  if (ok) current_ = record_number;
}

int64_t PgFile::NumbersGiven() {
  PgParams p;
  p.Text(file_.name());
  PGresult* raw = Run("numbers_given", "SELECT last_recno FROM " + files_table_ + " WHERE file = $1", p);
  if (!raw) return 0;
  Result r(raw);
  const int64_t stored = r.rows() == 1 ? Int8At(r.get(), 0, 0) : 0;
  return stream_pass_ ? std::max(stored, pass_last_) : stored;
}

void PgFile::GiveNumbersAfter(int64_t record_number) {
  if (!BeginWrite()) return;
  PgParams p;
  p.Text(file_.name());
  p.Int8(record_number);
  PGresult* r = Run("give_after", "UPDATE " + files_table_ + " SET last_recno = greatest(last_recno, $2) WHERE file = $1", p);
  const bool ok = r != nullptr;
  PQclear(r);
  EndWrite(ok);
}

void PgFile::Put() {
  if (current_ == 0) return Error(kRecordNotAvailable);
  if (!BeginWrite()) return;
  PgParams p;
  RecordParams(p);
  p.Int8(current_);
  if (searched()) SearchParams(p);
  PGresult* raw = Run("put", put_sql_, p);
  bool ok = raw != nullptr;
  bool gone = ok && (searched() ? Int8At(raw, 0, 0) == 0 : std::string(PQcmdTuples(raw)) == "0");
  PQclear(raw);
  if (gone && put_checks_unique_) {
    PgParams q;
    q.Int8(current_);
    PGresult* e = Run("exists", "SELECT 1 FROM " + table_ + " WHERE \"_recno\" = $1", q);
    ok = e != nullptr;
    if (ok && PQntuples(e) > 0) {
      Error(kDuplicateKey);
      ok = false;
    }
    PQclear(e);
  }
  // A pass writes records wholesale (a mass update, a selection): only a
  // write of its own completes a record a form was added for.
  if (ok && !gone && !in_pass_) {
    PgParams q;
    q.Text(file_.name());
    q.Int8(current_);
    PGresult* u = Run("unmark", "DELETE FROM " + pending_table_ + " WHERE file = $1 AND record = $2", q);
    ok = u != nullptr;
    PQclear(u);
  }
  if (ok && !in_pass_) ok = BumpVersion(0);
  ok = EndWrite(ok);
  ++write_seq_;
  if (!ok) return;
  Wrote(false, gone);  // gone: deleted meanwhile by another station
}

void PgFile::Delete() {
  if (current_ == 0) return Error(kRecordNotAvailable);
  if (!BeginWrite()) return;
  PgParams p;
  p.Int8(current_);
  PGresult* raw = Run("delete", delete_sql_, p);
  bool ok = raw != nullptr;
  const bool gone = ok && (searched() ? Int8At(raw, 0, 0) == 0 : std::string(PQcmdTuples(raw)) == "0");
  PQclear(raw);
  PgParams q;
  q.Text(file_.name());
  q.Int8(current_);
  if (ok) {
    PGresult* u = Run("unmark", "DELETE FROM " + pending_table_ + " WHERE file = $1 AND record = $2", q);
    ok = u != nullptr;
    PQclear(u);
  }
  if (ok && has_side_) {
    PGresult* u = Run("side_gone", "UPDATE " + side_table_ + " SET gone = true WHERE file = $1 AND record = $2", q);
    ok = u != nullptr;
    PQclear(u);
  }
  if (ok && !gone && note_on_delete_ != 0) {
    PgParams n;
    n.Text(file_.name());
    n.Int8(note_on_delete_);
    PGresult* u = Run("note_removal", "INSERT INTO " + removing_table_ + " VALUES ($1, $2) ON CONFLICT DO NOTHING", n);
    ok = u != nullptr;
    PQclear(u);
  }
  if (ok && !gone) {
    if (in_pass_) {
      --pass_records_;
    } else {
      ok = BumpVersion(-1);
    }
  }
  ok = EndWrite(ok);
  ++write_seq_;
  if (!ok) return;
  Wrote(true, gone);
}

int64_t PgFile::Records() {
  PgParams p;
  p.Text(file_.name());
  PGresult* raw = Run("records", "SELECT records FROM " + files_table_ + " WHERE file = $1", p);
  if (!raw) return 0;
  Result r(raw);
  if (r.rows() != 1) {
    Error(kFileDamaged);
    return 0;
  }
  return Int8At(r.get(), 0, 0) + (in_pass_ ? pass_records_ : 0);
}

int64_t PgFile::CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) {
  const std::vector<std::string>& parts = key_parts_[static_cast<size_t>(order)];
  std::string cols, lows, highs;
  for (size_t i = 0; i < parts.size(); ++i) {
    cols += (i ? ", " : "") + parts[i];
    lows += (i ? ", $" : "$") + std::to_string(i + 1);
    highs += (i ? ", $" : "$") + std::to_string(i + 1 + parts.size());
  }
  PgParams p;
  for (const KeyValue& v : low) p.Value(v);
  for (const KeyValue& v : high) p.Value(v);
  PGresult* raw = Run("count_" + std::to_string(order),
                      "SELECT count(*) FROM " + table_ + " WHERE (" + cols + ") >= (" + lows + ") AND (" + cols +
                          ") <= (" + highs + ")",
                      p);
  if (!raw) return 0;
  Result r(raw);
  return r.rows() == 1 ? Int8At(r.get(), 0, 0) : 0;
}

// Two stations making the first identifier at once both end up reading the
// one that was stored first.
std::string PgFile::DataSetId(std::string_view proposed) {
  const std::string made = NewDataSetId(proposed);
  PgParams p;
  p.Text(file_.name());
  p.Text(made);
  PGresult* raw = Run("dataset",
                      "WITH u AS (UPDATE " + files_table_ +
                          " SET dataset = $2 WHERE file = $1 AND dataset IS NULL RETURNING dataset)"
                          " SELECT dataset FROM u UNION ALL SELECT dataset FROM " +
                          files_table_ + " WHERE file = $1 AND dataset IS NOT NULL",
                      p);
  if (!raw) return {};
  Result r(raw);
  if (r.rows() == 0 || PQgetisnull(r.get(), 0, 0)) {
    Error(kFileDamaged);
    return {};
  }
  return BytesAt(r.get(), 0, 0);
}

// Inside a pass the mark is read and written in the pass's transaction, so
// it commits or vanishes with the records written in it.
std::string PgFile::Mark(std::string_view name) {
  PgParams p;
  p.Text(file_.name());
  p.Text(std::string(name));
  PGresult* raw = Run("mark_read", "SELECT value FROM " + marks_table_ + " WHERE file = $1 AND name = $2", p);
  if (!raw) return {};
  Result r(raw);
  return r.rows() > 0 ? BytesAt(r.get(), 0, 0) : std::string();
}

void PgFile::SetMark(std::string_view name, std::string_view value) {
  if (!BeginWrite()) return;
  PgParams p;
  p.Text(file_.name());
  p.Text(std::string(name));
  PGresult* r = nullptr;
  if (value.empty()) {
    r = Run("mark_remove", "DELETE FROM " + marks_table_ + " WHERE file = $1 AND name = $2", p);
  } else {
    p.Text(std::string(value));
    r = Run("mark_write",
            "INSERT INTO " + marks_table_ + " VALUES ($1, $2, $3) ON CONFLICT (file, name) DO UPDATE SET value = EXCLUDED.value",
            p);
  }
  const bool ok = r != nullptr;
  PQclear(r);
  EndWrite(ok);
}

// A data set made before the side table has none until its first entry;
// another station may have made it since this one opened the file.
bool PgFile::SideTablePresent() {
  if (has_side_) return true;
  PgParams p;
  p.Text(side_table_);
  PGresult* raw = Run("side_present", "SELECT to_regclass($1) IS NOT NULL", p);
  if (!raw) return false;
  Result r(raw);
  has_side_ = r.rows() == 1 && PQgetvalue(r.get(), 0, 0)[0] != 0;
  return has_side_;
}

std::string PgFile::Side(std::string_view name, int64_t record) {
  if (!SideTablePresent()) return {};
  PgParams p;
  p.Text(file_.name());
  p.Text(std::string(name));
  p.Int8(record);
  PGresult* raw = Run("side_read",
                      "SELECT value FROM " + side_table_ + " WHERE file = $1 AND name = $2 AND record = $3 AND NOT gone", p);
  if (!raw) return {};
  Result r(raw);
  return r.rows() > 0 ? BytesAt(r.get(), 0, 0) : std::string();
}

void PgFile::SetSide(std::string_view name, int64_t record, std::string_view value, bool gone) {
  if (!BeginWrite()) return;
  bool ok = true;
  if (!has_side_) {
    // Made under the data set's lock, so two stations never make it at once.
    ok = Exec("SELECT pg_advisory_xact_lock(" + std::to_string(KeyHash("schema " + file_.engine().store().schema_name())) +
              ", 0)") &&
         Exec("CREATE TABLE IF NOT EXISTS " + side_table_ +
              " (file text NOT NULL, name text NOT NULL, record bigint NOT NULL, value bytea NOT NULL,"
              " gone boolean NOT NULL DEFAULT false, PRIMARY KEY (file, name, record))");
  }
  PgParams p;
  p.Text(file_.name());
  p.Text(std::string(name));
  p.Int8(record);
  PGresult* r = nullptr;
  if (ok && value.empty()) {
    r = Run("side_remove", "DELETE FROM " + side_table_ + " WHERE file = $1 AND name = $2 AND record = $3", p);
  } else if (ok) {
    p.Bytes(std::string(value));
    p.Text(gone ? "true" : "false");
    r = Run("side_write",
            "INSERT INTO " + side_table_ +
                " VALUES ($1, $2, $3, $4, $5::boolean) ON CONFLICT (file, name, record) DO UPDATE SET value = EXCLUDED.value,"
                " gone = EXCLUDED.gone",
            p);
  }
  ok = ok && r != nullptr;
  PQclear(r);
  if (EndWrite(ok) && ok) has_side_ = true;
}

std::vector<std::pair<std::string, File::SideEntry>> PgFile::SideEntries(std::string_view name) {
  std::vector<std::pair<std::string, File::SideEntry>> out;
  if (!SideTablePresent()) return out;
  PgParams p;
  p.Text(file_.name());
  if (!name.empty()) p.Text(std::string(name));
  PGresult* raw = Run(name.empty() ? "side_all" : "side_list",
                      "SELECT s.name, s.record, s.value, s.gone OR NOT EXISTS (SELECT 1 FROM " + table_ +
                          " t WHERE t.\"_recno\" = s.record) FROM " + side_table_ + " s WHERE s.file = $1" +
                          (name.empty() ? std::string(" ORDER BY s.name, s.record") : std::string(" AND s.name = $2 ORDER BY s.record")),
                      p);
  if (!raw) return out;
  Result r(raw);
  for (int i = 0; i < r.rows(); ++i) {
    File::SideEntry e;
    e.record = Int8At(r.get(), i, 1);
    e.value = BytesAt(r.get(), i, 2);
    e.gone = PQgetvalue(r.get(), i, 3)[0] != 0;
    out.emplace_back(BytesAt(r.get(), i, 0), std::move(e));
  }
  return out;
}

void PgFile::Stream() {
  if (in_pass_) return;
  EndSteadyRead();
  if (!BeginWrite()) return;
  PgParams p;
  p.Text(file_.name());
  PGresult* raw = Run("numbers_given", "SELECT last_recno FROM " + files_table_ + " WHERE file = $1", p);
  if (!raw || PQntuples(raw) != 1) {
    if (raw) Error(kFileDamaged);
    PQclear(raw);
    EndWrite(false);
    return;
  }
  pass_last_ = Int8At(raw, 0, 0);
  PQclear(raw);
  in_pass_ = true;
  stream_pass_ = true;
  pass_records_ = 0;
}

void PgFile::Flush() {
  if (!in_pass_) return;
  in_pass_ = false;
  stream_pass_ = false;
  bool ok = BumpVersion(pass_records_, pass_last_);
  pass_records_ = 0;
  EndWrite(ok);
  ++write_seq_;
  Invalidate();
}

// ---------------------------------------------------------------- stations

void PgFile::AddPreAdded() {
  if (in_pass_) return Error(kRecordNotAvailable);  // a pass is no place for a record a form will fill
  if (!BeginWrite()) return;
  // Inside the transaction nobody else sees the record yet: the owner lock
  // is taken before the commit shows it.
  in_pass_ = true;
  Add();
  in_pass_ = false;
  bool ok = file_.engine().ErrorCode() == kOk && current_ != 0;
  const int64_t number = current_;
  if (ok) {
    PgParams p;
    p.Text(file_.name());
    p.Int8(number);
    PGresult* r = Run("mark", "INSERT INTO " + pending_table_ + " VALUES ($1, $2)", p);
    ok = r != nullptr;
    PQclear(r);
  }
  if (ok && !TryLockAt(Space::kOwner, number, true)) {
    if (file_.engine().ErrorCode() == kOk) Error(kFileLocked);
    ok = false;
  }
  const bool committed = EndWrite(ok);
  if (!committed) {
    if (ok) UnlockAt(Space::kOwner, number);
    current_ = 0;
    ++write_seq_;
    Invalidate();
    return;
  }
  owned_.insert(number);
}

std::vector<int64_t> PgFile::AbandonedPreAdded() {
  PgParams p;
  p.Text(file_.name());
  std::vector<int64_t> marked;
  {
    PGresult* raw = Run("marked", "SELECT record FROM " + pending_table_ + " WHERE file = $1 ORDER BY record", p);
    if (!raw) return {};
    Result r(raw);
    for (int i = 0; i < r.rows(); ++i) marked.push_back(Int8At(r.get(), i, 0));
  }
  if (marked.empty()) return {};
  // Marks of records that are gone (removed by a program other than ours)
  // mean nothing any more.
  if (!BeginWrite()) return {};
  PGresult* u = Run("unmark_gone",
                    "DELETE FROM " + pending_table_ + " p WHERE file = $1 AND NOT EXISTS (SELECT 1 FROM " + table_ +
                        " t WHERE t.\"_recno\" = p.record)",
                    p);
  const bool ok = u != nullptr;
  PQclear(u);
  if (!EndWrite(ok)) return {};
  std::vector<int64_t> abandoned;
  for (int64_t n : marked) {
    if (owned_.count(n)) continue;
    // A record whose owner lock can be had belongs to no live station.
    if (!StillPreAdded(n) || !TryLockAt(Space::kOwner, n, true)) continue;
    UnlockAt(Space::kOwner, n);
    abandoned.push_back(n);
  }
  file_.engine().ClearError();
  return abandoned;
}

bool PgFile::StillPreAdded(int64_t number) {
  PgParams p;
  p.Text(file_.name());
  p.Int8(number);
  PGresult* raw = Run("is_marked", "SELECT 1 FROM " + pending_table_ + " WHERE file = $1 AND record = $2", p);
  if (!raw) return false;
  Result r(raw);
  return r.rows() > 0;
}

void PgFile::RemovalDone(int64_t number) {
  PgParams p;
  p.Text(file_.name());
  p.Int8(number);
  PQclear(Run("removal_done", "DELETE FROM " + removing_table_ + " WHERE file = $1 AND number = $2", p));
}

std::vector<int64_t> PgFile::UnfinishedRemovals() {
  PgParams p;
  p.Text(file_.name());
  PGresult* raw = Run("removals", "SELECT number FROM " + removing_table_ + " WHERE file = $1 ORDER BY number", p);
  if (!raw) return {};
  Result r(raw);
  std::vector<int64_t> numbers;
  for (int i = 0; i < r.rows(); ++i) numbers.push_back(Int8At(r.get(), i, 0));
  return numbers;
}

// ---------------------------------------------------------------- check and repair

}  // namespace brinmore::record
