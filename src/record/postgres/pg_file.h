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
//   brinmore_side          the application's own values kept per record
//                          (file, name, record, value, gone), made at the
//                          first write of one in data sets from before.
//   brinmore_touched       the records another program (psql, a script)
//                          added or changed, by file: their key columns
//                          were not computed by us, and the next open
//                          computes them. Statement triggers on each table
//                          log them, keep the file's row (records, highest
//                          number, version) right and notify its channel;
//                          they leave alone the writes of our connections,
//                          which carry brinmore.own_write = on from their
//                          start. A deleted record is logged too, and a
//                          table emptied whole as record 0.
//   table NAME_search      a searched file's index: "recno", the record's
//                          "date" and its "words", a tsvector of its folded
//                          words without positions (those of its name once
//                          more behind a mark), under a GIN index
//                          NAME_search_lexemes (an index of the older form,
//                          with positions and weights, went by
//                          NAME_search_words: a file with that one is
//                          built again); written in the same transaction as
//                          the record.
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

  void Add() override;
  void AddNumbered(int64_t record_number) override;
  int64_t NumbersGiven() override;
  void GiveNumbersAfter(int64_t record_number) override;
  void Put() override;
  void Delete() override;
  int64_t Records() override;
  int64_t CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) override;
  std::string DataSetId(std::string_view proposed) override;
  std::string Mark(std::string_view name) override;
  void SetMark(std::string_view name, std::string_view value) override;
  std::string Side(std::string_view name, int64_t record) override;
  void SetSide(std::string_view name, int64_t record, std::string_view value, bool gone) override;
  std::vector<std::pair<std::string, File::SideEntry>> SideEntries(std::string_view name) override;
  bool SideTablePresent();
  void Stream() override;
  void BeginSteadyRead() override;
  bool RewriteDeclarationOfNames() override;
  void EndSteadyRead() override;
  void Flush() override;

  void AddPreAdded() override;
  std::vector<int64_t> AbandonedPreAdded() override;
  bool StillPreAdded(int64_t record_number) override;
  void RemovalDone(int64_t number) override;
  std::vector<int64_t> UnfinishedRemovals() override;
  bool AwaitNotice(std::chrono::milliseconds limit) override;
  bool Search(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out) override;

 protected:
  bool Scan(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number, size_t limit,
            Rows& rows) override;
  bool ReadNumber(int64_t number, int order, Rows& rows) override;
  int64_t ReadStamp() override;
  bool StampHolds(int64_t stamp) override;
  size_t FirstReadAhead() const override;
  bool TryLockAt(Space space, int64_t n, bool exclusive) override;
  void UnlockAt(Space space, int64_t n) override;
  CheckRead ReadForCheck() override;

 public:
  // File::MoveInto and File::DropSchemasLeft on this store.
  static bool MoveInto(const std::vector<PgFile*>& targets, const std::string& from);
  static int DropSchemasLeft(PgFile& any, const std::string& prefix, int* open);

 private:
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
  bool ConnectionLost();
  bool Reconnect();

  void RecordParams(PgParams& p) const;  // the data and key columns, in table order
  void RecordColumns(int first, std::string& cols, std::string& vals) const;
  void WriteStatements();
  void ReadRow(const PGresult* res, int row, Rows& rows, int order);
  bool KeysOfRow(const PGresult* res, int row, PgParams* update);

  void HearNotices();

  bool BeginWrite();             // own transaction unless a pass is open
  bool EndWrite(bool ok);        // commit or roll back the own transaction
  bool TakeWriteLock();          // inside a transaction: waits for other writers
  bool BumpVersion(int64_t records_delta, int64_t last_number = 0);
  bool InsertInPass(int64_t number);

  std::pair<int32_t, int32_t> LockKey(Space space, int64_t n) const;
  static std::pair<int32_t, int32_t> LockKeyOf(const std::string& schema, const std::string& file, Space space,
                                               int64_t n);
  std::vector<std::string> SideTablesSql() const;  // the schema and its tables beside the files'
  bool Connect(PGconn*& conn);
  int OpenChecks();
  int Grow(const std::string& added);  // a code
  bool RebuildKeys();                  // inside a transaction
  static std::string ColumnType(const Field* field);
  bool RekeyTouched();
  std::string KeyUpdateSql() const;  // the string key columns of record $1 set to $2, ...
  std::vector<std::string> OutsideWriteSql() const;  // the log, its function, the triggers
  std::string Literal(const std::string& text) const;
  std::string IndexDefinitions();  // as the server shows them, sorted, one a line

  // pg_search.cc: the index of a searched file, inside the caller's
  // transaction.
  bool searched() const { return static_cast<bool>(file_.search()); }
  // The entry of the record in the buffer: its date and its words as the
  // tsvector's text, in the form the server prints it.
  void SearchParams(PgParams& p) const;
  static std::string SearchWordsText(const SearchEntry& entry);
  bool RebuildSearch();                // the table made again from every record
  bool IndexBuffer(int64_t number);    // the buffer's entry under number, upserted
  bool UnindexRecord(int64_t number);  // number 0: every entry without its record
  std::string search_table_;           // quoted, with its schema
  std::string search_index_;           // the GIN index, as to_regclass reads it
  static constexpr const char* kSearchIndexSuffix = "_search_lexemes";
  bool has_search_ = false;            // the open found the index
  bool has_side_ = false;              // the side table is known to be there

  bool declared_ = false;
  std::string schema_;                 // quoted
  std::string table_;                  // quoted, with its schema
  std::string files_table_, pending_table_, removing_table_, marks_table_, side_table_, touched_table_;
  std::string touched_function_;       // quoted, with its schema
  bool has_log_ = false;               // the open found the log of outside writes
  std::string add_sql_, add_numbered_sql_, pass_add_sql_, put_sql_, delete_sql_;  // made at the open
  bool put_checks_unique_ = false;     // the file has a unique key the put guards

  PGconn* conn_ = nullptr;
  std::set<std::string> prepared_;
  std::set<std::pair<int, int64_t>> locks_;  // session locks taken, by space and number
  bool exclusive_ = false;
  bool in_pass_ = false;
  bool in_txn_ = false;
  bool steady_ = false;  // inside the REPEATABLE READ transaction of BeginSteadyRead
  int64_t pass_records_ = 0;  // records added less deleted in the pass so far
  // Inside a stream pass the file's row is written once, at FLUSH: a row
  // updated for every ADD of one transaction grows a chain of versions that
  // every later update walks. The pass holds the write lock, so the highest
  // number given out is known here.
  bool stream_pass_ = false;
  int64_t pass_last_ = 0;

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
