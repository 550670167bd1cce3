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

  void Add() override;
  void AddNumbered(int64_t record_number) override;
  int64_t NumbersGiven() override;
  void GiveNumbersAfter(int64_t record_number) override;
  void Put() override;
  void Delete() override;
  int64_t Records() override;
  // COUNT over an index between two key values, both included.
  int64_t CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) override;
  std::string DataSetId(std::string_view proposed) override;
  std::string Mark(std::string_view name) override;
  void SetMark(std::string_view name, std::string_view value) override;
  std::string Side(std::string_view name, int64_t record) override;
  void SetSide(std::string_view name, int64_t record, std::string_view value, bool gone) override;
  std::vector<std::pair<std::string, File::SideEntry>> SideEntries(std::string_view name) override;
  void Stream() override;
  void Flush() override;
  void BeginSteadyRead() override;
  void EndSteadyRead() override;

  // Pre-added records and removal notes (sqlite_locks.cc).
  void AddPreAdded() override;
  std::vector<int64_t> AbandonedPreAdded() override;
  bool StillPreAdded(int64_t record_number) override;
  void RemovalDone(int64_t number) override;
  std::vector<int64_t> UnfinishedRemovals() override;

  // Repairing a whole file (sqlite_check.cc): keys rebuilt, or the records that
  // still read copied into a new file.
  RepairReport Repair(const std::string& stamp) override;
  bool RewriteDeclarationOfNames() override;
  // A read that met a damaged key while the records still read whole: the
  // keys are rebuilt and true tells the caller to read again (once).
  bool RepairKeysOnDamage(int rc);

  // The search index of a searched file (sqlite_search.cc): an FTS5 table
  // beside the records, written in the same transaction.
  bool Search(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out) override;

  // The page cache of a file outside a pass, with a key cached, and the cap
  // during a pass (KiB); the page size of the files.
  static constexpr int kIdleCacheKiB = 2000;
  static constexpr int kCachedKeyKiB = 16384;
  static constexpr int kPageBytes = 4096;

 protected:
  bool Scan(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number, size_t limit,
            Rows& rows) override;
  bool ReadNumber(int64_t number, int order, Rows& rows) override;
  int64_t ReadStamp() override;
  bool StampHolds(int64_t stamp) override;
  size_t FirstReadAhead() const override { return 2; }
  bool TryLockAt(Space space, int64_t n, bool exclusive) override;  // sqlite_locks.cc
  void UnlockAt(Space space, int64_t n) override;                   // sqlite_locks.cc
  void Loaded(int64_t number, bool from_read_ahead) override;
  void KeepCached(bool cached) override;
  void EndWait() override;
  CheckRead ReadForCheck() override;  // sqlite_check.cc

 private:
  // Statements per order and kind, prepared once.
  enum Kind {
    kFirst, kLast,        // whole order
    kEqGt, kEqGe, kEqLt, kEqLe,  // values equal, rowid compared
    kGt, kGe, kLt, kLe,   // values compared
    kByRowid,             // one record by number
    kKinds
  };

  void Declare();
  std::string Declaration(bool keys) const;
  std::string IndexSql(int k) const;
  std::string CreateSql() const;
  int OpenChecks();
  int Grow(const std::string& added);  // a code
  int RebuildKeys();                   // inside a transaction; an SQLite result code
  static std::string ColumnType(const Field* field);
  int ProbeKeys(bool& stale);

  sqlite3_stmt* Stmt(int order, Kind kind);
  sqlite3_stmt* Prepare(const std::string& sql);
  int Exec(const char* sql);
  int Fail(int rc);  // sets the engine error for an SQLite result code, returns the code
  int CodeOf(int rc);  // the engine code of an SQLite result, a full disk told apart
  int NamedSidecarError(int rc);  // sqlite_locks.cc: a log or lock file that fails, by name

  int BindKey(sqlite3_stmt* st, int first, const std::vector<KeyValue>& key);
  void BindRecord(sqlite3_stmt* st);
  void BindColumn(sqlite3_stmt* st, int at, const Field* field);
  void BindKeyColumn(sqlite3_stmt* st, int at, const Field* field);
  // Binds the changed columns from ?1 on; returns how many.
  int BindChanged(sqlite3_stmt* st, const std::vector<bool>& changed);
  void ReadRow(sqlite3_stmt* st, Rows& rows, int order);
  int ScanOnce(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number, size_t limit,
               Rows& rows);
  // The record as last read, added or written, while nothing but this
  // station can have written it since: open alone, or read inside the pass
  // still running. A PUT then writes only the columns that differ from it.
  bool ReadCopyHolds() const;
  void KeepCopy(int64_t rowid);
  std::vector<bool> ChangedColumns(bool& key_of_order_changed) const;
  sqlite3_stmt* PartialUpdate(const std::vector<bool>& changed);

  int64_t DataVersion();

  void JournalInMemory(bool on);  // a pass's statement journals kept in memory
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

  // sqlite_search.cc: the index of a searched file. Each returns an SQLite
  // result code and works inside the caller's transaction.
  bool searched() const { return static_cast<bool>(file_.search()); }
  std::string SearchTableSql() const;
  std::string SearchOldSql() const;
  std::string SearchTriggerSql(int which, bool as_searched = false) const;  // what trigger `which` adds
  bool SearchTablePresent();
  void FinalizeSearchStatements();
  int IndexRecord(int64_t rowid);  // the buffer's entry under rowid, a new record's
  int IndexEntry(int64_t rowid, const SearchEntry& entry);
  int UnindexEntry(int64_t rowid, const SearchEntry& entry);
  int WriteWords(int64_t rowid, bool in, std::string name, std::string body);
  int WriteWordsNow(int64_t rowid, bool in, const std::string& name, const std::string& body);
  int WritePendingWords();  // what a pass holds back, written
  void DropPendingWords();
  SearchEntry EntryOfRow(sqlite3_stmt* st);
  int StoredEntry(int64_t rowid, std::optional<SearchEntry>& out);  // before a write
  int ReindexRecord(int64_t rowid, const std::optional<SearchEntry>& before);  // after a PUT
  int UnindexRecord(int64_t rowid, const std::optional<SearchEntry>& before);  // after a DELETE
  int RebuildSearch();               // every record's entry afresh
  int EmptySearch();
  int ReindexTouched();              // the records another program wrote
  int64_t SearchEntriesAstray();     // sqlite_check.cc
  sqlite3_stmt* index_insert_ = nullptr;
  sqlite3_stmt* index_delete_ = nullptr;
  sqlite3_stmt* date_insert_ = nullptr;
  sqlite3_stmt* date_delete_ = nullptr;
  sqlite3_stmt* stored_row_ = nullptr;
  // A pass's words held back: of each record, the entry the table holds
  // (if any) and the one it is to hold (if any), UTF-8.
  struct PendingWords {
    std::optional<std::pair<std::string, std::string>> indexed, now;
  };
  std::map<int64_t, PendingWords> pending_words_;
  size_t pending_bytes_ = 0;
  static constexpr size_t kPendingWordsBytes = 16 << 20;

  // sqlite_locks.cc: the lock spaces on the data file, the pre-added marks and
  // the waits for another station.
  static off_t LockOffset(Space space, int64_t n);
  int OpenLockFile(bool exclusive);           // the open-mode lock; an error code
  int EnsurePendingTable();                   // SQLite result code
  int UnmarkPreAdded(int64_t rowid);          // inside a write; SQLite result code
  int NoteRemoval(int64_t number);            // inside a write; SQLite result code
  static int OnBusy(void* self, int count);

  bool declared_ = false;
  std::string table_;                   // quoted table name
  std::string select_list_;             // rowid and data columns

  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  bool exclusive_ = false;
  // On a read-only file system: no one can write the file, so it is read as
  // it stands, without locks or a log, and every write is refused.
  bool read_only_ = false;
  bool in_pass_ = false;
  bool journal_in_memory_ = false;
  bool steady_ = false;  // inside a read transaction of BeginSteadyRead
  int idle_cache_kib_ = kIdleCacheKiB;
  std::vector<sqlite3_stmt*> stmts_;
  sqlite3_stmt* data_version_stmt_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* insert_numbered_ = nullptr;  // ADD under a given number
  sqlite3_stmt* update_ = nullptr;
  std::map<std::vector<bool>, sqlite3_stmt*> partial_updates_;  // by the columns they set
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* mark_own_write_ = nullptr;
  sqlite3_stmt* end_own_write_ = nullptr;
  sqlite3_stmt* records_ = nullptr;

  std::vector<char32_t> copy_chars_;
  std::vector<int32_t> copy_longs_;
  std::u32string copy_memo_;
  int64_t copy_rowid_ = 0;
  uint64_t copy_pass_ = 0;        // the pass it was read in; 0: outside one
  bool copy_from_batch_ = false;  // read from the rows read ahead
  uint64_t pass_serial_ = 0;

  // sqlite_check.cc
  int IntegrityProblems(std::string& first);  // SQLite result code; problems counted
  bool RecordsReadWhole(int64_t* count);
  bool RecordsReadWholeComparingKeys(int64_t& count, int64_t* wrong);  // wrong: nullptr leaves keys be
  int64_t SideEntriesAstray();                // entries of records gone unmarked
  int64_t KeysOutOfStep();                    // -1 when the check itself fails
  bool RebuildDamagedKeys();                  // true: keys whole again
  bool repairing_keys_ = false;
  static std::string kFormatText();

  sqlite3_stmt* unmark_ = nullptr;
  sqlite3_stmt* side_gone_ = nullptr;
  bool has_side_ = false;  // the side table is known to be there
  bool SideTablePresent();
  static const char* const kSideSql;
  std::optional<std::chrono::steady_clock::time_point> busy_since_;
  std::string sidecar_text_;  // the message naming a log or lock file that failed at open
};

}  // namespace brinmore::record
