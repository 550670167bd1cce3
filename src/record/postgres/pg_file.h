// Private to the record engine: the PostgreSQL backend of a File.
//
// The files of a data set live in one schema of a database; each open File
// has a connection of its own, so that its transactions and its locks are
// its own, as with one SQLite connection per file.
//
//   table NAME             "_recno" = record number; one column per string
//                          (text) or LONG (integer) field, prefix left off as
//                          on SQLite, and the memo; then one bytea column
//                          "_FIELD" per string key component, holding its
//                          text folded to upper case, padded to its width, as
//                          UTF-8: bytes compare as the characters' codes,
//                          whatever the server's collation.
//   index NAME_key_KEY     over the key's columns and "_recno", so equal
//                          values order by record number; a unique key has a
//                          unique index NAME_unique_KEY over its columns too.
//   brinmore_files         one row per file: format, declarations, the index
//                          definitions as made, the data set identifier, the
//                          record count, the highest record number ever given
//                          out (never given out again), and a version counted
//                          up by every write, which tells a station whether
//                          the rows it read ahead still hold.
//   brinmore_pending       the pre-added records not yet completed.
//   brinmore_removing      the removals a crash may have interrupted.
//   brinmore_marks         the application's own values kept with a file.
//   brinmore_touched       the records another program (psql, a script)
//                          added or changed, by file: their key columns
//                          were not computed by us, and the next open
//                          computes them. Statement triggers on each table
//                          log them, keep the file's row (records, highest
//                          number, version) right and notify its channel;
//                          they leave alone the writes of our connections,
//                          which carry brinmore.own_write = on from their
//                          start.
//
// Locks are advisory locks of the server, keyed by (a hash of schema, file
// and lock space, a number): the open mode (exclusive or shared), a held
// record, a pre-added record's owner and a number being given out are
// session locks, so they last while the station keeps them and vanish with
// its connection; the right to write a file is a transaction lock, which
// serialises the writers of one file as SQLite's write lock does.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "record/backend.h"
#include "record/record.h"

namespace brinmore::record {

// Parameters of one statement, sent in binary.
class PgParams {
 public:
  void Int4(int32_t v);
  void Int8(int64_t v);
  void Bytes(std::string s);  // bytea
  void Text(std::string s);
  void Value(const KeyValue& v);  // a key component: int4 or bytea
  int size() const { return static_cast<int>(data_.size()); }
  const std::vector<Oid>& types() const { return types_; }
  void Pointers(std::vector<const char*>& values, std::vector<int>& lengths, std::vector<int>& formats) const;

 private:
  std::vector<std::string> data_;
  std::vector<Oid> types_;
};

class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return r_; }
  explicit operator bool() const { return r_ != nullptr; }
  int rows() const { return r_ ? PQntuples(r_) : 0; }

 private:
  PGresult* r_;
};

// Binary result columns of the store's statements (network byte order).
int64_t Int8At(const PGresult* res, int row, int col);
int32_t Int4At(const PGresult* res, int row, int col);
std::string BytesAt(const PGresult* res, int row, int col);

class PgFile : public FileBackend {
 public:
  explicit PgFile(File& file);
  ~PgFile() override;

  bool is_open() const override { return conn_ != nullptr; }
  void Create() override;
  void Remove() override;
  void Open(bool exclusive) override;
  void Close() override;
  void Build() override;
  void Empty() override;

  void SetOrder(int order) override;
  void SetByValue(int order) override;
  void SetAt(int order, int64_t record_number) override;
  bool Step(int dir, bool load) override;
  bool AtEnd(int dir) override;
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
  bool AwaitNotice(std::chrono::milliseconds limit) override;
  int64_t pointer() const override { return current_; }
  int64_t Records() override;
  int64_t CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) override;
  std::vector<KeyValue> KeyOfBuffer(int order) const override { return record::BufferKey(file_, order); }
  std::string DataSetId(std::string_view proposed) override;
  std::string Mark(std::string_view name) override;
  void SetMark(std::string_view name, std::string_view value) override;

  CheckReport Check() override;
  RepairReport Repair(const std::string& stamp) override;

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
  void Cache() override;
  void FreeMemory() override;

 private:
  // As on SQLite: kReset: NEXT reads the first entry, PREVIOUS the last.
  // kAtValues: at the first entry >= the anchor values (NEXT), the last <=
  // them (PREVIOUS). kAtEntry: at (values, number), which both directions
  // read first. kOnEntry: on an entry read last, which neither reads again.
  enum class Pos { kReset, kBeforeFirst, kAfterLast, kAtValues, kAtEntry, kOnEntry };

  // Statements per order and kind, prepared once per connection.
  enum Kind {
    kFirst, kLast,
    kAfter, kAtOrAfter, kBefore, kAtOrBefore,  // (values, number) compared
    kGe, kLe,                                  // values compared
    kEq,                                       // values equal, first by number (GET by key)
    kByNumber,
    kKinds
  };

  // Rows read ahead in one direction from the position they were read at.
  struct Batch {
    int dir = 0;
    int order = -2;
    uint64_t write_seq = 0;
    bool complete = false;
    size_t next = 0;
    size_t count = 0;
    std::vector<int64_t> numbers;
    std::vector<KeyValue> keys;
    std::vector<char32_t> chars;
    std::vector<int32_t> longs;
    std::vector<std::u32string> memos;
  };

  struct Column {
    std::string name;  // quoted identifier
    const Field* field;
  };

  enum class Space { kMode, kHold, kOwner, kNumber, kWrite };

  void Declare();
  std::string Qualified(const std::string& name) const;  // "schema"."name"
  std::vector<std::string> IndexSql() const;
  std::string SelectList(int order) const;

  // Statements. Run returns the result (nullptr on a failure, the error set);
  // the caller clears it.
  PGresult* Run(const std::string& name, const std::string& sql, const PgParams& params);
  PGresult* RunOnce(const std::string& sql, const PgParams& params);
  bool Exec(const std::string& sql);  // no parameters, no rows; false with the error set
  int Fail(const PGresult* res);      // sets the engine error from a failed result
  void Error(int code) { file_.engine().SetError(code); }
  bool ConnectionLost();
  bool Reconnect();

  int ncomp(int order) const { return order < 0 ? 0 : static_cast<int>(file_.keys()[order]->components().size()); }
  std::vector<KeyValue> BufferKey(int order) const { return record::BufferKey(file_, order); }
  void RecordParams(PgParams& p) const;  // the data and key columns, in table order
  void RecordColumns(int first, std::string& cols, std::string& vals) const;
  void WriteStatements();
  void ReadRow(const PGresult* res, int row, Batch& b, int order);
  void LoadRow(const Batch& b, size_t i);
  bool KeysOfRow(const PGresult* res, int row, PgParams* update);

  bool BatchValid(int dir);
  void HearNotices();
  bool FetchInto(Batch& b, int dir, size_t limit);
  bool Fetch(int dir, size_t limit);
  // Rows to read ahead: a list page's worth after the cursor moved, then
  // twice as many as last time, up to the cap.
  size_t ReadAhead(bool going_on) const;
  bool ReadByNumber(int64_t number, int order, Batch& b);
  void Invalidate() { batch_.order = -2; }

  bool BeginWrite();             // own transaction unless a pass is open
  bool EndWrite(bool ok);        // commit or roll back the own transaction
  bool TakeWriteLock();          // inside a transaction: waits for other writers
  bool BumpVersion(int64_t records_delta, int64_t last_number = 0);
  bool InsertInPass(int64_t number);

  std::pair<int32_t, int32_t> LockKey(Space space, int64_t n) const;
  bool TryLockAt(Space space, int64_t n, bool exclusive = true);
  void UnlockAt(Space space, int64_t n);
  bool LockWaiting(Space space, int64_t n);
  bool Waited(int waited_ms);
  void EndWait();
  bool Connect(PGconn*& conn);
  int OpenChecks();
  bool RekeyTouched();
  std::string KeyUpdateSql() const;  // the string key columns of record $1 set to $2, ...
  std::vector<std::string> OutsideWriteSql() const;  // the log, its function, the triggers
  std::string Literal(const std::string& text) const;
  std::string IndexDefinitions();  // as the server shows them, sorted, one a line

  File& file_;
  bool declared_ = false;
  std::string schema_;                 // quoted
  std::string table_;                  // quoted, with its schema
  std::string files_table_, pending_table_, removing_table_, marks_table_, touched_table_;
  std::string touched_function_;       // quoted, with its schema
  bool has_log_ = false;               // the open found the log of outside writes
  std::string add_sql_, add_numbered_sql_, pass_add_sql_, put_sql_;  // made by Declare
  bool put_checks_unique_ = false;     // the file has a unique key the put guards
  std::vector<Column> columns_;        // data columns, memo last
  std::vector<Column> key_columns_;    // string key components' folded copies
  std::vector<std::vector<std::string>> key_parts_;  // per key: column names

  PGconn* conn_ = nullptr;
  std::set<std::string> prepared_;
  std::set<std::pair<int, int64_t>> locks_;  // session locks taken, by space and number
  bool exclusive_ = false;
  bool in_pass_ = false;
  bool in_txn_ = false;
  int64_t pass_records_ = 0;  // records added less deleted in the pass so far
  // Inside a stream pass the file's row is written once, at FLUSH: a row
  // updated for every ADD of one transaction grows a chain of versions that
  // every later update walks. The pass holds the write lock, so the highest
  // number given out is known here.
  bool stream_pass_ = false;
  int64_t pass_last_ = 0;

  int order_ = -1;
  Pos pos_ = Pos::kReset;
  std::vector<KeyValue> anchor_;
  int64_t anchor_number_ = 0;
  Batch batch_;
  size_t batch_max_ = 256;
  uint64_t write_seq_ = 0;

  int64_t current_ = 0;
  bool hold_pending_ = false;
  int64_t held_ = 0;
  int64_t note_on_delete_ = 0;
  std::set<int64_t> owned_;
  bool wait_reported_ = false;
  bool reconnected_ = false;   // the one reconnection is used up
  // A shared station listens on the file's channel, which every
  // transaction that writes the file notifies as it commits.
  std::string channel_name_;
  std::string channel_;        // quoted
  bool listening_ = false;
  bool notify_ = false;        // the transaction open wrote the file
  bool others_wrote_ = false;  // heard since the rows were read ahead
  bool reconnecting_ = false;
};

}  // namespace brinmore::record
