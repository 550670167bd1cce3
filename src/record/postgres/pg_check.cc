// PgFile's check and repair of a file: what --check and --repair ask of
// the database store.
#include "record/postgres/pg_file.h"

#include <string>

namespace brinmore::record {

CheckReport PgFile::Check() {
  CheckReport r;
  Engine& engine = file_.engine();
  Open(true);
  const int code = engine.ErrorCode();
  const std::string text = engine.Error();
  engine.ClearError();
  if (code != kOk && code != kKeysMustBeRebuilt) {
    r.verdict = code == kFileDamaged ? CheckReport::Verdict::kRecordsDamaged : CheckReport::Verdict::kNotUsable;
    r.code = code;
    r.detail = text;
    if (is_open()) Close();
    return r;
  }
  // Every record read, its key columns compared with what its fields give.
  int64_t wrong = 0;
  bool read_whole = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
  if (read_whole) {
    std::string cols = SelectList(-1);
    for (const Column& k : key_columns_) cols += ", " + k.name;
    read_whole = Exec("DECLARE brinmore_check NO SCROLL CURSOR FOR SELECT " + cols + " FROM " + table_);
    while (read_whole) {
      Result rows(RunOnce("FETCH 1000 FROM brinmore_check", PgParams()));
      if (!rows) {
        read_whole = false;
        break;
      }
      if (rows.rows() == 0) break;
      for (int row = 0; row < rows.rows(); ++row) {
        ++r.records;
        if (KeysOfRow(rows.get(), row, nullptr)) ++wrong;
      }
    }
  }
  int64_t counted = -1;
  if (read_whole) {
    PgParams p;
    p.Text(file_.name());
    Result c(RunOnce("SELECT records FROM " + files_table_ + " WHERE file = $1", p));
    if (c.rows() == 1) counted = Int8At(c.get(), 0, 0);
  }
  if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
  if (!read_whole) {
    r.verdict = CheckReport::Verdict::kRecordsDamaged;
    r.detail = "records cannot be read";
  } else if (code == kKeysMustBeRebuilt) {
    r.verdict = CheckReport::Verdict::kKeysDamaged;
    r.detail = "keys missing or out of step with the records";
  } else if (wrong != 0) {
    r.verdict = CheckReport::Verdict::kKeysDamaged;
    r.detail = std::to_string(wrong) + " records with keys out of step";
  } else if (counted != r.records) {
    r.verdict = CheckReport::Verdict::kKeysDamaged;
    r.detail = "record count out of step";
  }
  Close();
  engine.ClearError();
  return r;
}

// On a server the records themselves are the server's to keep whole: what a
// station can put right is the keys, and the count.
RepairReport PgFile::Repair(const std::string&) {
  RepairReport r;
  Engine& engine = file_.engine();
  const CheckReport found = Check();
  if (found.verdict == CheckReport::Verdict::kWell) return r;
  if (found.verdict != CheckReport::Verdict::kKeysDamaged) {
    r.detail = found.detail;
    return r;
  }
  Open(true);
  if (engine.ErrorCode() == kKeysMustBeRebuilt) engine.ClearError();
  if (engine.ErrorCode() == kOk) Build();
  const bool built = engine.ErrorCode() == kOk;
  r.detail = built ? "" : engine.Error();
  Close();
  engine.ClearError();
  if (built) {
    r.repaired = true;
    r.saved = found.records;
    r.lost = 0;
  }
  return r;
}

}  // namespace brinmore::record
