// PgFile's check of a file: what --check asks of the database store. The
// keys are repaired as on any store.
#include "record/postgres/pg_file.h"

#include <string>

namespace brinmore::record {

// Every record read in one view of the file, its key columns compared with
// what its fields give, and the file's count read in the same view.
FileBackend::CheckRead PgFile::ReadForCheck() {
  CheckRead c;
  c.whole = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
  if (c.whole) {
    std::string cols = SelectList(-1);
    for (const Column& k : key_columns_) cols += ", " + k.name;
    c.whole = Exec("DECLARE brinmore_check NO SCROLL CURSOR FOR SELECT " + cols + " FROM " + table_);
    while (c.whole) {
      Result rows(RunOnce("FETCH 1000 FROM brinmore_check", PgParams()));
      if (!rows) {
        c.whole = false;
        break;
      }
      if (rows.rows() == 0) break;
      for (int row = 0; row < rows.rows(); ++row) {
        ++c.records;
        if (KeysOfRow(rows.get(), row, nullptr)) ++c.wrong_keys;
      }
    }
  }
  if (c.whole) {
    PgParams p;
    p.Text(file_.name());
    Result n(RunOnce("SELECT records FROM " + files_table_ + " WHERE file = $1", p));
    if (n.rows() == 1) c.counted = Int8At(n.get(), 0, 0);
  }
  if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
  file_.engine().ClearError();
  return c;
}

}  // namespace brinmore::record
