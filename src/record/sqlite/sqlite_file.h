// Private to the record engine: the SQLite backend of a File.
//
// One data file NAME.DAT is one SQLite database:
//
//   table NAME             rowid = record number (AUTOINCREMENT: a number is
//                          never given out again); one column per string or
//                          LONG field (prefix left off: COM:CITY is CITY) and
//                          the memo; then one column "_FIELD" per string key
//                          component, holding its text folded to upper case
//                          and padded to its declared width.
//   index key_KEYNAME      over the key's columns (LONG components use the
//                          field column itself); SQLite appends the rowid, so
//                          equal values order by record number.
//   table brinmore_meta    format, name, prefix, field and key declarations.
//   table brinmore_state   one row: live record count, a dirty flag, and
//                          own_write, set only inside the engine's own
//                          transactions (cleared before each commits).
//   table brinmore_touched the record numbers added or changed by anyone but
//                          the engine since the keys were last right.
//   triggers               every insert, update and delete of a record, ours or
//                          anyone's, keeps the count; an insert or update with
//                          own_write clear sets the flag and logs the record
//                          number. A flag found set at open means those records
//                          were written by something that did not keep the key
//                          columns: the open computes theirs again, and only
//                          when the log or an index or trigger is missing or
//                          different must the keys be rebuilt whole.
//
//   table brinmore_pending the records added before their form was filled
//                          (pre-added) and not yet completed; PUT and DELETE
//                          remove a record's row in their own transaction.
//
// The station locks are open-file-description locks on NAME.DAT itself, far
// above any byte SQLite locks, so that they follow the file and not its
// name: a link from another directory or a lock file deleted under a running
// station cannot make two stations each think they have the file alone.
//
//   offset                 lock
//   2^40                   the open mode: write lock this station alone,
//                          read lock shared
//   2^40 + 1 * 2^36 + n    record n held (HOLD)
//   2^40 + 2 * 2^36 + n    record n pre-added and owned by this station
//   2^40 + 3 * 2^36 + n    number n being given out
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "record/backend.h"
#include "record/record.h"

namespace brinmore::record {

class SqliteFile : public FileBackend {
 public:
  explicit SqliteFile(File& file);
  ~SqliteFile() override;

  bool is_open() const override { return db_ != nullptr; }
  void Create() override;
  void Remove() override;
  void Open(bool exclusive) override;
  void Close() override;
  void Build() override;
  void Empty() override;

  void SetOrder(int order) override;                       // SET(key) / SET(file)
  void SetByValue(int order) override;                     // SET(key, key)
  void SetAt(int order, int64_t record_number) override;   // SET(key, key, n)
  bool Step(int dir, bool load) override;                  // NEXT / PREVIOUS / one SKIP
  bool AtEnd(int dir) override;                            // EOF (dir 1) / BOF (dir -1)
  void GetByKey(int order) override;
  void GetByNumber(int64_t record_number) override;

  void Add() override;
  void AddNumbered(int64_t record_number) override;
  int64_t NumbersGiven() override;
  void GiveNumbersAfter(int64_t record_number) override;
  void Put() override;
  void Delete() override;
  void Hold() override { hold_pending_ = true; }
  void Release() override;
  int64_t pointer() const override { return current_; }
  int64_t Records() override;
  // COUNT over an index between two key values, both included.
  int64_t CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) override;
  std::vector<KeyValue> KeyOfBuffer(int order) const override { return record::BufferKey(file_, order); }
  std::string DataSetId(std::string_view proposed) override;
  std::string Mark(std::string_view name) override;
  void SetMark(std::string_view name, std::string_view value) override;

  // Checking and repairing a whole file (check.cc).
  CheckReport Check() override;
  RepairReport Repair(const std::string& stamp) override;
  // A read that met a damaged key while the records still read whole: the
  // keys are rebuilt and true tells the caller to read again (once).
  bool RepairKeysOnDamage(int rc);

  // Pre-added records and number locks (stations.cc).
  void AddPreAdded() override;
  void Disown(int64_t record_number) override;
  std::vector<int64_t> AbandonedPreAdded() override;
  bool StillAbandoned(int64_t record_number) override;
  bool StillPreAdded(int64_t record_number) override;
  bool LockNumber(int64_t number) override;
  void UnlockNumber(int64_t number) override;
  void DeleteNoting(int64_t number) override;
  void RemovalDone(int64_t number) override;
  std::vector<int64_t> UnfinishedRemovals() override;

  void Stream() override;
  void Flush() override;
  void BeginSteadyRead() override;
  void EndSteadyRead() override;
  void Cache() override;
  void FreeMemory() override;

  // The page cache of a file outside a pass, with a key cached, and the cap
  // during a pass (KiB); the page size of the files.
  static constexpr int kIdleCacheKiB = 2000;
  static constexpr int kCachedKeyKiB = 16384;
  static constexpr int kPageBytes = 4096;

 private:
  // Where the cursor is. kReset: NEXT reads the first entry, PREVIOUS the
  // last. kAtValues: at the first entry >= the anchor values (NEXT), the last
  // <= them (PREVIOUS). kAtEntry: at (values, rowid), which both directions
  // read first. kOnEntry: on an entry read last, which neither reads again.
  enum class Pos { kReset, kBeforeFirst, kAfterLast, kAtValues, kAtEntry, kOnEntry };

  // Statements per order and kind, prepared once.
  enum Kind {
    kFirst, kLast,        // whole order
    kEqGt, kEqGe, kEqLt, kEqLe,  // values equal, rowid compared
    kGt, kGe, kLt, kLe,   // values compared
    kEq,                  // values equal, first by rowid (GET by key)
    kByRowid,             // one record by number
    kKinds
  };

  // Rows read ahead in one direction from the position they were read at.
  struct Batch {
    int dir = 0;
    int order = -2;
    uint64_t write_seq = 0;
    int64_t data_version = -1;
    bool complete = false;  // the order ends after the last row
    size_t next = 0;
    size_t count = 0;
    std::vector<int64_t> rowids;
    std::vector<KeyValue> keys;  // components per row
    std::vector<char32_t> chars;
    std::vector<int32_t> longs;
    std::vector<std::u32string> memos;
  };

  struct Column {
    std::string name;   // quoted identifier
    const Field* field;
  };
  struct KeyColumn {    // a string key component's folded copy
    std::string name;
    const Field* field;
  };

  void Declare();
  std::string Declaration(bool keys) const;
  std::string IndexSql(int k) const;
  std::string CreateSql() const;
  int OpenChecks();
  int ProbeKeys(bool& stale);

  sqlite3_stmt* Stmt(int order, Kind kind);
  sqlite3_stmt* Prepare(const std::string& sql);
  int Exec(const char* sql);
  int Fail(int rc);  // sets the engine error for an SQLite result code, returns the code
  int CodeOf(int rc);  // the engine code of an SQLite result, a full disk told apart
  int NamedSidecarError(int rc);  // stations.cc: a log or lock file that fails, by name
  void Error(int code) { file_.engine().SetError(code); }

  int ncomp(int order) const { return order < 0 ? 0 : static_cast<int>(file_.keys()[order]->components().size()); }
  std::vector<KeyValue> BufferKey(int order) const { return record::BufferKey(file_, order); }
  int BindKey(sqlite3_stmt* st, int first, const std::vector<KeyValue>& key);
  void BindRecord(sqlite3_stmt* st);
  void BindColumn(sqlite3_stmt* st, int at, const Field* field);
  void BindKeyColumn(sqlite3_stmt* st, int at, const Field* field);
  // Binds the changed columns from ?1 on; returns how many.
  int BindChanged(sqlite3_stmt* st, const std::vector<bool>& changed);
  void ReadRow(sqlite3_stmt* st, Batch& b, int order);
  void LoadRow(const Batch& b, size_t i);
  // The record as last read, added or written, while nothing but this
  // station can have written it since: open alone, or read inside the pass
  // still running. A PUT then writes only the columns that differ from it.
  bool ReadCopyHolds() const;
  void KeepCopy(int64_t rowid);
  std::vector<bool> ChangedColumns(bool& key_of_order_changed) const;
  sqlite3_stmt* PartialUpdate(const std::vector<bool>& changed);

  bool BatchValid(int dir);
  int Fetch(int dir, size_t limit);
  int FetchInto(Batch& b, int dir, size_t limit);
  int ReadByRowid(int64_t rowid, int order, Batch& b);
  void Invalidate() { batch_.order = -2; }
  int64_t DataVersion();

  void BeginPassCache();
  void EndPassCache();
  int BeginWrite();       // own transaction unless a pass is open
  int EndWrite(int rc);   // commit or roll back the own transaction
  int MarkOwnWrite(bool on);
  bool TouchedLogPresent();
  bool RekeyTouched();
  std::string KeyColumnsSql() const;
  std::string KeyColumnValueSql(size_t i) const;
  std::string StateUpgradeSql();
  bool LockRecord(int64_t rowid);
  bool TryLock(int64_t rowid);
  void Unlock(int64_t rowid);

  // stations.cc: the lock spaces on the data file, the pre-added marks and
  // the waits for another station.
  enum class Space { kMode, kHold, kOwner, kNumber };
  static off_t LockOffset(Space space, int64_t n);
  bool TryLockAt(Space space, int64_t n, bool write);
  void UnlockAt(Space space, int64_t n);
  bool LockWaiting(Space space, int64_t n);  // retried over the hold span
  int OpenLockFile(bool exclusive);           // the open-mode lock; an error code
  int EnsurePendingTable();                   // SQLite result code
  int UnmarkPreAdded(int64_t rowid);          // inside a write; SQLite result code
  int NoteRemoval(int64_t number);            // inside a write; SQLite result code
  static int OnBusy(void* self, int count);
  bool Waited(int waited_ms);                 // the engine's handler; false: give up
  void EndWait();                             // a wait that was reported has ended

  File& file_;
  bool declared_ = false;
  std::string table_;                   // quoted table name
  std::vector<Column> columns_;         // data columns, memo last
  std::vector<KeyColumn> key_columns_;
  std::vector<std::vector<std::string>> key_parts_;  // per key: column names
  std::string select_list_;             // rowid and data columns

  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  bool exclusive_ = false;
  bool in_pass_ = false;
  bool steady_ = false;  // inside a read transaction of BeginSteadyRead
  int idle_cache_kib_ = kIdleCacheKiB;
  std::vector<sqlite3_stmt*> stmts_;
  sqlite3_stmt* data_version_stmt_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  std::map<std::vector<bool>, sqlite3_stmt*> partial_updates_;  // by the columns they set
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* mark_own_write_ = nullptr;
  sqlite3_stmt* end_own_write_ = nullptr;
  sqlite3_stmt* records_ = nullptr;

  int order_ = -1;
  Pos pos_ = Pos::kReset;
  std::vector<KeyValue> anchor_;
  int64_t anchor_rowid_ = 0;
  Batch batch_;
  size_t batch_max_ = 256;
  uint64_t write_seq_ = 0;

  int64_t current_ = 0;
  std::vector<char32_t> copy_chars_;
  std::vector<int32_t> copy_longs_;
  std::u32string copy_memo_;
  int64_t copy_rowid_ = 0;
  uint64_t copy_pass_ = 0;        // the pass it was read in; 0: outside one
  bool copy_from_batch_ = false;  // read from the rows read ahead
  uint64_t pass_serial_ = 0;
  bool hold_pending_ = false;
  int64_t held_ = 0;

  // check.cc
  int IntegrityProblems(std::string& first);  // SQLite result code; problems counted
  bool RecordsReadWhole(int64_t* count);
  int64_t KeysOutOfStep();                    // -1 when the check itself fails
  bool RebuildDamagedKeys();                  // true: keys whole again
  bool repairing_keys_ = false;
  static std::string kFormatText();

  sqlite3_stmt* unmark_ = nullptr;
  int64_t note_on_delete_ = 0;  // DeleteNoting's number, for Delete's transaction
  std::set<int64_t> owned_;  // pre-added records this station owns
  std::optional<std::chrono::steady_clock::time_point> busy_since_;
  bool wait_reported_ = false;
  std::string sidecar_text_;  // the message naming a log or lock file that failed at open
};

}  // namespace brinmore::record
