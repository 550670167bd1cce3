// Private to the record engine: what a File asks of the storage under it.
//
// File (record.cc) checks its arguments and clears the error code; the
// backend does the operation and sets the code when it fails. FileBackend
// is one base for every store: it keeps the cursor (the order, the position
// in it, the rows read ahead and when they still hold), the holds, the
// station's own pre-added records and the column layout, and asks its store
// for a few primitives: scan an order from a position in either direction,
// read a record by number, lock a number of a lock space, and say whether
// rows read earlier still hold. The rest it asks of the store by role: the
// file as a whole, writing, the marks other stations read, and, optionally,
// checking and repairing.
//
// Two stores implement it: SqliteFile keeps each file in an SQLite database
// NAME.DAT of the station's directory (sqlite/sqlite_file.h), PgFile keeps it
// in a table of a PostgreSQL database (postgres/pg_file.h). Both give the
// same records, codes, key order, holds and open modes; which one a File gets
// is the Engine's Store. A third store is those roles and primitives, and
// passes the engine suite (tests/record) unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"

namespace brinmore::record {

// One key component as it is stored in the index.
struct KeyValue {
  bool is_int = false;
  int64_t i = 0;
  std::string s;
  bool operator==(const KeyValue&) const = default;
};

// The one way into the private parts of a File, its fields and its engine:
// where a field lies in the record buffer, the buffer itself, and the count
// of round trips a store sends.
class StoreAccess {
 public:
  static int Offset(const Field& f) { return f.offset_; }
  static std::vector<char32_t>& Chars(File& f) { return f.chars_; }
  static const std::vector<char32_t>& Chars(const File& f) { return f.chars_; }
  static std::vector<int32_t>& Longs(File& f) { return f.longs_; }
  static FileBackend* Backend(File& f) { return f.impl_.get(); }
  static const std::vector<int32_t>& Longs(const File& f) { return f.longs_; }
  static std::u32string& Memo(File& f) { return f.memo_text_; }
  static const std::u32string& Memo(const File& f) { return f.memo_text_; }
  static void CountRoundTrip(Engine& e) { ++e.round_trips_; }
};

// Records as a store read them, in the order read: each with its number,
// its fields laid out as the file's buffer holds them, its memo, and the
// values of the order's key components (none in record order).
class Rows {
 public:
  explicit Rows(const File& file) : file_(&file) {}

  // A store adds a row with its number, then its values: a string or memo
  // field from its stored text (UTF-8, cut or padded to the field's width),
  // a LONG field, and the order's key values in key order.
  void Start(int64_t number);
  void Text(const Field& field, const unsigned char* text, int bytes);
  void Long(const Field& field, int32_t value) { longs_[row_longs_ + StoreAccess::Offset(field)] = value; }
  void Key(KeyValue value) { keys_.push_back(std::move(value)); }

  size_t count() const { return numbers_.size(); }
  int64_t number(size_t i) const { return numbers_[i]; }
  // The key values of row i, of an order of n components.
  void KeyOf(size_t i, int n, std::vector<KeyValue>& out) const;
  // Row i into the file's buffer.
  void Load(File& file, size_t i) const;
  void Clear();

 private:
  const File* file_;
  size_t row_chars_ = 0, row_longs_ = 0;
  std::vector<int64_t> numbers_;
  std::vector<KeyValue> keys_;
  std::vector<char32_t> chars_;
  std::vector<int32_t> longs_;
  std::vector<std::u32string> memos_;
};

// Where a scan starts, in the direction it reads (forward: ascending).
enum class From {
  kEnd,        // the first entry forward, the last backward
  kValues,     // the first entry >= the values forward, the last <= them backward
  kEntry,      // the entry (values, number) itself, or the next one beyond it
  kPastEntry,  // the next entry beyond (values, number)
};

// The lock spaces of a file: the open mode (number 0), a held record, a
// pre-added record's owner, a number being given out, and the right to
// write (where a store needs one of its own). A store keeps each lock for
// this station until it is given up or the file is closed, and drops them
// all when the station dies.
enum class Space { kMode, kHold, kOwner, kNumber, kWrite };

class FileBackend {
 public:
  explicit FileBackend(File& file);
  virtual ~FileBackend() = default;
  FileBackend(const FileBackend&) = delete;
  FileBackend& operator=(const FileBackend&) = delete;

  // ---------------------------------------------------------- the cursor
  // The same for every store.
  void SetOrder(int order);                      // SET(key) / SET(file)
  void SetByValue(int order);                    // SET(key, key)
  void SetAt(int order, int64_t record_number);  // SET(key, key, n)
  bool Step(int dir, bool load);                 // NEXT / PREVIOUS / one SKIP
  bool AtEnd(int dir);                           // EOF (dir 1) / BOF (dir -1)
  void GetByKey(int order);
  void GetByNumber(int64_t record_number);
  void Hold() { hold_pending_ = true; }
  void Release();
  int64_t pointer() const { return current_; }
  void Cache();
  void FreeMemory();
  std::vector<KeyValue> KeyOfBuffer(int order) const;

  // Own pre-added records and number locks, over the store's locks.
  void Disown(int64_t record_number);
  bool StillAbandoned(int64_t record_number);
  bool LockNumber(int64_t number);
  void UnlockNumber(int64_t number);
  void DeleteNoting(int64_t number);

  // ---------------------------------------------------------- the file
  virtual bool is_open() const = 0;
  virtual void Create() = 0;
  virtual void Remove() = 0;
  virtual void Open(bool exclusive) = 0;
  virtual void Close() = 0;
  virtual void Build() = 0;
  virtual void Empty() = 0;

  // ---------------------------------------------------------- writing
  virtual void Add() = 0;
  virtual void AddNumbered(int64_t record_number) = 0;
  virtual int64_t NumbersGiven() = 0;
  virtual void GiveNumbersAfter(int64_t record_number) = 0;
  virtual void Put() = 0;
  virtual void Delete() = 0;  // noting note_on_delete_ when it is not 0
  virtual int64_t Records() = 0;
  // COUNT over a key between two key values, both included.
  virtual int64_t CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) = 0;
  virtual std::string DataSetId(std::string_view proposed) = 0;
  virtual std::string Mark(std::string_view name) = 0;
  virtual void SetMark(std::string_view name, std::string_view value) = 0;
  virtual std::string Side(std::string_view name, int64_t record) = 0;
  virtual void SetSide(std::string_view name, int64_t record, std::string_view value, bool gone) = 0;
  // name "" : every name.
  virtual std::vector<std::pair<std::string, File::SideEntry>> SideEntries(std::string_view name) = 0;
  virtual void Stream() = 0;
  virtual void Flush() = 0;
  // A store without a view of its own for a long read leaves these as they
  // are: its reads then check for other stations' writes as always.
  virtual void BeginSteadyRead() {}
  virtual void EndSteadyRead() {}

  // ---------------------------------------------------------- what other stations read
  virtual void AddPreAdded() = 0;
  virtual std::vector<int64_t> AbandonedPreAdded() = 0;
  virtual bool StillPreAdded(int64_t record_number) = 0;
  virtual void RemovalDone(int64_t number) = 0;
  virtual std::vector<int64_t> UnfinishedRemovals() = 0;
  // Waits at most `limit` for word that another station committed a write to
  // the file since its rows were last read here; true once it came (or
  // where no such word is needed: a store that shows every commit at once).
  virtual bool AwaitNotice(std::chrono::milliseconds) { return true; }

  // ---------------------------------------------------------- optional: the search index
  // The candidates of File::SearchIndex; false where the store keeps none.
  virtual bool Search(const std::vector<std::vector<std::u32string>>&, size_t, std::vector<int64_t>&) { return false; }

  // ---------------------------------------------------------- optional: check and repair
  // CHECK opens the file alone, has the store read it whole (ReadForCheck)
  // and gives the verdict. Repair rebuilds the keys of a file whose check
  // found only its keys wrong; a store that can salvage records does more.
  CheckReport Check();
  virtual RepairReport Repair(const std::string& stamp);
  // The file closed: a stored declaration that differs from the program's in
  // names only (DiffersInNamesOnly) is written as the program's, touching no
  // record. True when it was.
  virtual bool RewriteDeclarationOfNames() { return false; }

 protected:
  // ---------------------------------------------------------- the primitives of a store
  // Up to `limit` entries of `order` (-1: record order) from `from` in
  // direction `dir`, each with its record and the order's key values, into
  // `rows`. False with the engine's error set when the read fails.
  virtual bool Scan(int order, int dir, From from, const std::vector<KeyValue>& values, int64_t number,
                    size_t limit, Rows& rows) = 0;
  // Record `number` with the values of `order`'s key; no row when it is gone.
  virtual bool ReadNumber(int64_t number, int order, Rows& rows) = 0;
  // Taken before rows are read ahead; whether rows read under that stamp
  // still show the file: no other station can have written it since.
  virtual int64_t ReadStamp() = 0;
  virtual bool StampHolds(int64_t stamp) = 0;
  // Rows read ahead first after the cursor moved; then twice as many each
  // time, up to the cap.
  virtual size_t FirstReadAhead() const = 0;
  virtual bool TryLockAt(Space space, int64_t n, bool exclusive) = 0;
  virtual void UnlockAt(Space space, int64_t n) = 0;
  // A read of a record (by the cursor) was loaded into the buffer; from the
  // rows read ahead or not.
  virtual void Loaded(int64_t, bool /*from_read_ahead*/) {}
  // Whether a cached key keeps more of the file in memory.
  virtual void KeepCached(bool) {}

  // What a check found reading the open file whole.
  struct CheckRead {
    bool whole = true;          // every record read
    bool keys_readable = true;  // every key read
    int64_t records = 0;
    int64_t wrong_keys = 0;     // records whose keys are not what their fields give; -1: not compared
    int64_t counted = -1;       // the file's own count of its records
    std::string damage;         // the store's own first word on what is damaged
  };
  // Without a check of its own a store is read through the cursor: every
  // record in record order, counted against the file's count.
  virtual CheckRead ReadForCheck();

  // ---------------------------------------------------------- for the stores
  File& file_;
  Engine& engine() const { return file_.engine(); }
  void Error(int code) { file_.engine().SetError(code); }

  // The columns of the file's table: one per string, LONG or memo field
  // (the prefix left off: COM:CITY is CITY), the memo last; one "_FIELD"
  // per string key component, its text folded to upper case; and per key,
  // the names of the columns its index is over (a LONG component's own
  // column).
  struct Column {
    std::string name;  // quoted identifier
    const Field* field;
  };
  void Layout();
  std::vector<Column> columns_;
  std::vector<Column> key_columns_;
  std::vector<std::vector<std::string>> key_parts_;
  int ncomp(int order) const;

  // The cursor's state as a store's own operations change it.
  void ResetCursor();           // at open and close: no order, no record, no hold
  void Invalidate();            // the rows read ahead are dropped
  bool ReadAheadHolds() const;  // the rows read ahead are of the order, nothing of ours written since
  void KeepReadAhead();         // an own write left the rows read ahead as they were
  // A PUT (removed false) or DELETE of the current record committed: its
  // hold and its ownership end; a record gone meanwhile is
  // kRecordNotAvailable.
  void Wrote(bool removed, bool gone);
  int order() const { return order_; }
  int64_t current_ = 0;
  int64_t held_ = 0;
  uint64_t write_seq_ = 0;  // counts this station's writes to the file
  int64_t note_on_delete_ = 0;
  std::set<int64_t> owned_;  // pre-added records this station owns

  // Flush, for a pass still open at Close: an error code already set (what
  // made the caller close) is kept over the Flush's own success.
  void FlushKeepingError();

  // Waiting for another station: reported to the engine's handler after a
  // second, given up when it says so.
  bool LockWaiting(Space space, int64_t n);
  bool Waited(int waited_ms);
  virtual void EndWait();

 private:
  // Where the cursor is. kReset: NEXT reads the first entry, PREVIOUS the
  // last. kAtValues: at the first entry >= the anchor values (NEXT), the last
  // <= them (PREVIOUS). kAtEntry: at (values, number), which both directions
  // read first. kOnEntry: on an entry read last, which neither reads again.
  enum class Pos { kReset, kBeforeFirst, kAfterLast, kAtValues, kAtEntry, kOnEntry };

  // Rows read ahead in one direction from the position they were read at.
  struct Batch {
    explicit Batch(const File& file) : rows(file) {}
    int dir = 0;
    int order = -2;
    uint64_t write_seq = 0;
    int64_t stamp = 0;
    bool complete = false;  // the order ends after the last row
    size_t next = 0;
    Rows rows;
  };

  bool BatchValid(int dir);
  bool FetchInto(Batch& b, int dir, size_t limit);
  bool Fetch(int dir, size_t limit);
  size_t ReadAhead(bool going_on) const;
  bool HeldStep(int dir);
  void OnEntry(const Rows& rows, size_t i);

  int order_ = -1;
  Pos pos_ = Pos::kReset;
  std::vector<KeyValue> anchor_;
  int64_t anchor_number_ = 0;
  Batch batch_;
  size_t batch_max_ = 256;
  bool hold_pending_ = false;
  bool wait_reported_ = false;
};

// The backend the file's engine stores its files in.
std::unique_ptr<FileBackend> MakeBackend(File& file);

// ------------------------------------------------------------ shared by the stores

// A name as an SQL identifier: in double quotes, any quote doubled.
std::string QuoteName(const std::string& name);

// COM:CITY is the column CITY; a name without the file's prefix keeps its
// whole text, with the colon made an underscore.
std::string ColumnName(const std::string& field, const std::string& prefix);

// Text into a fixed run of width characters: cut or blank-padded.
void DecodeInto(const unsigned char* s, int n, char32_t* out, int width);

// The stored form of a string key component: folded to upper case, exactly
// width characters, as UTF-8. Its bytes order as the characters' codes.
std::string FoldKey(const char32_t* p, int width);

// The values of key `order` in the file's buffer, as its index stores them;
// none for order -1 (record-number order).
std::vector<KeyValue> BufferKey(const File& file, int order);

// The field declaration (keys false) or the key declaration of a file as it
// is stored with the file. Groups are left out: they are names over fields
// and change nothing stored.
std::string DeclarationText(const File& file, bool keys);

// How the declaration stored with a file stands to the program's: the
// same, grown (the program's has fields appended at the end, its keys are
// the stored ones or have keys appended), or different in fields or keys.
enum class StoredDeclaration { kSame, kGrows, kFieldsDiffer, kKeysDiffer };
// `added`: for kGrows, the names of the fields the file lacks ("COM:EMAIL").
StoredDeclaration CompareStored(const File& file, const std::string& fields, const std::string& keys,
                                std::string* added);
// Whether a stored declaration that differs from the program's differs only
// in what no record depends on: the names (of the file, its fields and its
// keys), with the fields matching in number, kind, width and order and the
// keys in their fields (by place), order and uniqueness. Such a declaration
// (a flipped bit in a name) can be rewritten as the program's, keeping every
// record.
bool DiffersInNamesOnly(const File& file, const std::string& fields, const std::string& keys);

// The identifier a data set's first DataSetId stores: `proposed` when it is
// 32 hexadecimal digits (a data set restored elsewhere keeps its identity),
// else 32 random ones.
std::string NewDataSetId(std::string_view proposed);

// How long a read after HOLD keeps trying for a record another station
// holds, however many retries that time is split into, and when a wait is
// first reported to the engine's handler.
inline constexpr std::chrono::milliseconds kHoldSpan{1500};
inline constexpr std::chrono::milliseconds kReportAfter{1000};

// Calls attempt until it succeeds, `retries` more times spread over the hold
// span, sleeping in short steps in between; `waited` is called with the time
// waited once a wait has lasted kReportAfter, and returning false gives up.
bool RetryOverHoldSpan(int retries, const std::function<bool()>& attempt,
                       const std::function<bool(int waited_ms)>& waited);

}  // namespace brinmore::record
