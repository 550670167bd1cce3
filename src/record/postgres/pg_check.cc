// PgFile's check of a file: what --check asks of the database store. The
// keys are repaired as on any store.
#include "record/postgres/pg_file.h"

#include <string>

namespace brinmore::record {

// Every record read in one view of the file, its key columns compared with
// what its fields give, and the file's count read in the same view. A
// searched file's index entries count with the keys: a record whose entry
// is missing or not what the record gives, and an entry without a record.
FileBackend::CheckRead PgFile::ReadForCheck() {
  CheckRead c;
  c.whole = Exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
  const bool indexed = searched() && has_search_;
  const int entry_col = 1 + static_cast<int>(columns_.size() + key_columns_.size());
  if (c.whole) {
    std::string cols = SelectList(-1);
    for (const Column& k : key_columns_) cols += ", " + k.name;
    if (indexed) cols += ", s.recno, s.date, s.words::text";
    c.whole = Exec("DECLARE brinmore_check NO SCROLL CURSOR FOR SELECT " + cols + " FROM " + table_ +
                   (indexed ? " LEFT JOIN " + search_table_ + " s ON s.recno = " + table_ + ".\"_recno\"" : ""));
    while (c.whole) {
      Result rows(RunOnce("FETCH 1000 FROM brinmore_check", PgParams()));
      if (!rows) {
        c.whole = false;
        break;
      }
      if (rows.rows() == 0) break;
      for (int row = 0; row < rows.rows(); ++row) {
        ++c.records;
        bool wrong = KeysOfRow(rows.get(), row, nullptr);
        if (indexed && !wrong) {
          const SearchEntry entry = file_.search()(file_);
          wrong = PQgetisnull(rows.get(), row, entry_col) || Int4At(rows.get(), row, entry_col + 1) != entry.date ||
                  BytesAt(rows.get(), row, entry_col + 2) != SearchWordsText(entry);
        }
        if (wrong) ++c.wrong_keys;
      }
    }
  }
  if (c.whole && indexed) {
    Result n(RunOnce("SELECT count(*) FROM " + search_table_ + " s WHERE NOT EXISTS (SELECT 1 FROM " + table_ +
                         " t WHERE t.\"_recno\" = s.recno)",
                     PgParams()));
    if (n.rows() == 1) c.wrong_keys += Int8At(n.get(), 0, 0);
    else c.wrong_keys = -1;
  }
  // Side entries whose record another program deleted, not marked gone.
  if (c.whole && has_side_ && c.wrong_keys >= 0) {
    PgParams p;
    p.Text(file_.name());
    Result n(RunOnce("SELECT count(*) FROM " + side_table_ + " s WHERE s.file = $1 AND NOT s.gone AND NOT EXISTS (SELECT 1 FROM " +
                         table_ + " t WHERE t.\"_recno\" = s.record)",
                     p));
    if (n.rows() == 1) c.wrong_keys += Int8At(n.get(), 0, 0);
    else c.wrong_keys = -1;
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
