// The record-file engine: keyed files of fixed records, each with one record
// buffer, positioned and read through its keys. Storage is SQLite (one
// database NAME.DAT per file) or a PostgreSQL database (one table per file);
// nothing of either shows through this header.
//
// Every operation first sets the engine's error code to 0; a failing one sets
// the code and text and leaves the record buffer unchanged. Expected
// conditions (end of file, not found, duplicate, held, keys to rebuild) are
// codes the caller tests; the application hands every other code to its
// fatal-error check.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinmore::record {

// Error codes. The first five are the codes the procedures test by number.
enum ErrorCode : int {
  kOk = 0,
  kRecordNotAvailable = 33,  // "RECORD NOT AVAILABLE"
  kRecordNotFound = 35,      // "RECORD NOT FOUND"
  kDuplicateKey = 40,        // "CREATES DUPLICATE KEY"
  kKeyMismatch = 42,         // the stored key declaration differs from the program's
  kRecordHeld = 43,          // "RECORD IS ALREADY HELD"
  kKeysMustBeRebuilt = 46,   // "KEY FILE MUST BE REBUILT"
  // Failures the procedures never test; each has a text of its own (<= 30 chars).
  kFileNotFound = 2,
  kAccessDenied = 5,
  kFileLocked = 32,
  kNotADataFile = 90,
  kFileDamaged = 91,
  kDiskFull = 92,
  kFieldMismatch = 47,
  kNotOpen = 37,
  kFileExists = 80,
  kIoError = 93,
  kConnectionLost = 94,  // the database server could not be reached
  // The stored declaration is this program's with fewer fields, and the file
  // grows to it only while no other station has it open.
  kGrowthWaits = 95,
};

class File;
class Engine;

// Where a station keeps its files: by default one SQLite file NAME.DAT per
// data file in the directory; with a database, one table per data file in a
// schema of a PostgreSQL database. The directory is the station's working
// directory either way.
struct Store {
  std::filesystem::path directory;
  std::string database;  // a libpq connection URI or keyword string; empty: the directory
  std::string schema;    // the data set within the database; empty: "public"
  bool is_database() const { return !database.empty(); }
  const std::string& schema_name() const;
};

// One station's view of the engine: the error code and text of the last
// operation on any of its files, and the lock retry count. Two Engine objects
// on one store behave as two stations, in one process or in two.
class Engine {
 public:
  explicit Engine(std::filesystem::path directory);
  explicit Engine(Store store);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::filesystem::path& directory() const { return store_.directory; }
  const Store& store() const { return store_; }

  // ERRORCODE / ERROR: 0 and "" after a successful operation. The text is at
  // most 30 characters.
  int ErrorCode() const { return error_code_; }
  const std::string& Error() const { return error_text_; }

  // Retries of a read that meets a record held by another station; the
  // retries together span one to two seconds whatever the count.
  void SetLockRetries(int count) { lock_retries_ = count; }
  int lock_retries() const { return lock_retries_; }

  // The most memory a stream pass on a .DAT file may take for the pages it
  // changes; beyond it the oldest are spilled into the file's log
  // (uncommitted, so a pass cut off still leaves the records from before
  // it). The cap holds whatever the size of the file. A database server
  // keeps a cache of its own.
  static constexpr int kDefaultPassCacheKiB = 256 * 1024;
  void SetPassCacheKiB(int kib) { pass_cache_kib_ = std::max(kib, 64); }
  int pass_cache_kib() const { return pass_cache_kib_; }

  // Waiting for another station: a write that meets another station's
  // transaction (or a process that locked the file) waits until it ends, and
  // a held read retries for a record another station holds. Once a wait has
  // lasted a second, `waiting` is called every few milliseconds with the
  // time waited; returning false gives up, and the operation fails as a lock
  // conflict (kFileLocked for the file, kRecordHeld for a record) having
  // written nothing. `done` is called once when a wait that reported
  // itself ends, however it ends. Without a handler a file wait never gives
  // up.
  struct WaitHandler {
    std::function<bool(int waited_ms)> waiting;
    std::function<void()> done;
  };
  void SetWaitHandler(WaitHandler handler) { wait_handler_ = std::move(handler); }
  const WaitHandler& wait_handler() const { return wait_handler_; }

  // Used by File; sets the code and its standard text.
  void SetError(int code);
  void SetError(int code, std::string text);
  void ClearError() { error_code_ = 0; error_text_.clear(); }

  // The database server's own words when it could not be reached (never
  // holding a password); empty once a connection succeeds.
  const std::string& server_reason() const { return server_reason_; }
  void SetServerReason(std::string reason) { server_reason_ = std::move(reason); }

  // Files grow: a file whose stored field declaration is the program's
  // with fewer fields at its end (and whose keys are the program's, or the
  // first of them) gets the missing fields, blank or 0 in every record, and
  // its keys built again, in one transaction at its open, when no other
  // station has it open (else the open fails with kGrowthWaits). Each file
  // grown is noted as "COMPANY (COM:EMAIL)" until the caller takes the
  // notes, to tell the user once.
  std::vector<std::string> TakeGrownFiles() { return std::exchange(grown_files_, {}); }
  void NoteGrownFile(std::string file_and_fields) { grown_files_.push_back(std::move(file_and_fields)); }
  // Called inside the transaction that grows a file, just before it
  // commits: where the tests kill a station.
  void SetGrowingHook(std::function<void()> hook) { growing_hook_ = std::move(hook); }
  const std::function<void()>& growing_hook() const { return growing_hook_; }

  // The requests this station has sent to a database server and waited on,
  // each one round trip; 0 on the directory. For the tests and benchmarks
  // of what an operation costs over a connection.
  uint64_t round_trips() const { return round_trips_; }

 private:
  Store store_;
  int error_code_ = 0;
  std::string error_text_;
  int lock_retries_ = 15;
  int pass_cache_kib_ = kDefaultPassCacheKiB;
  WaitHandler wait_handler_;
  std::string server_reason_;
  uint64_t round_trips_ = 0;  // counted where a store sends a request
  std::vector<std::string> grown_files_;
  std::function<void()> growing_hook_;
  friend class StoreAccess;
};

// The mode for a file the program makes in `dir` (a data file and what the
// store keeps beside it, ERROR.LOG, a report, a letter, an export): read and
// written by its owner alone (0600), or by the directory's group too (0660)
// where that group may write the directory (an office sharing its data
// through a group); never by others, whatever the umask allows. The umask
// may take away more.
unsigned NewFileMode(const std::filesystem::path& dir);

// The standard text of an error code ("RECORD NOT FOUND" for 35).
std::string ErrorText(int code);

// What is wrong with a database connection string (a URI or keywords), in a
// few words; empty when it reads as one. Never repeats a password.
std::string ConnectionStringProblem(const std::string& conninfo);
// Whether it names a password.
bool ConnectionStringHasPassword(const std::string& conninfo);

// A declared field of a record buffer. String fields hold width characters,
// blank-padded; LONG fields a 32-bit signed integer. A group is a name for a
// run of consecutive string fields and reads and writes as one string.
class Field {
 public:
  enum class Kind : uint8_t { kString, kLong, kGroup, kMemo };
  const std::string& name() const { return name_; }  // "COM:CITY"
  Kind kind() const { return kind_; }
  int width() const { return width_; }  // characters; 1 for LONG

 protected:
  Field(File& file, std::string name, Kind kind, int width, int offset);
  File& file_;
  std::string name_;
  Kind kind_;
  int width_;
  int offset_;  // into the file's character or LONG storage
  friend class File;
  friend class StoreAccess;
};

class StrField : public Field {
 public:
  // Declares the next string field of the file.
  StrField(File& file, std::string name, int width);
  // Declares a group over the consecutive string fields first .. last.
  StrField(File& file, std::string name, const StrField& first, const StrField& last);

  // The characters in the buffer, always exactly width() of them. The pointer
  // stays valid for the life of the file object.
  char32_t* data();
  const char32_t* data() const;
  std::u32string_view view() const { return {data(), static_cast<size_t>(width_)}; }
  // UTF-8 without the trailing blanks.
  std::string str() const;
  // Cut or padded to the width.
  void set(std::string_view utf8);
  void set(std::u32string_view text);
  StrField& operator=(std::string_view utf8) { set(utf8); return *this; }
  bool blank() const;

 protected:
  StrField(File& file, std::string name, Kind kind, int width);
};

class LongField : public Field {
 public:
  LongField(File& file, std::string name);
  int32_t* data();
  const int32_t* data() const;
  int32_t get() const { return *data(); }
  void set(int32_t v) { *data() = v; }
  operator int32_t() const { return get(); }
  LongField& operator=(int32_t v) { set(v); return *this; }
};

// A memo: a block of text stored with the record but kept outside the record
// buffer, edited as lines x line_width characters (width = lines * line_width).
class MemoField : public StrField {
 public:
  MemoField(File& file, std::string name, int lines, int line_width);
  using StrField::operator=;
  int lines() const { return lines_; }
  int line_width() const { return line_width_; }

 private:
  int lines_;
  int line_width_;
};

// A key: components in order, each ascending; strings compare in upper case
// on their declared width, LONGs numerically; entries with equal values order
// by record number.
class Key {
 public:
  Key(File& file, std::string name, std::vector<const Field*> components, bool unique = false);
  const std::string& name() const { return name_; }
  const std::vector<const Field*>& components() const { return components_; }
  bool unique() const { return unique_; }
  File& file() const { return file_; }
  int index() const { return index_; }

 private:
  File& file_;
  std::string name_;
  std::vector<const Field*> components_;
  bool unique_;
  int index_;
};

// A whole record image: the record buffer and the memo, for the saved copies
// of a form and the change check.
struct Image {
  std::vector<char32_t> chars;
  std::vector<int32_t> longs;
  std::u32string memo;
  bool operator==(const Image&) const = default;
};

class FileBackend;
class StoreAccess;

// What CHECK found in a file.
struct CheckReport {
  enum class Verdict {
    kWell,            // structure, keys and declarations as they should be
    kKeysDamaged,     // the records read whole; their keys do not match them
    kRecordsDamaged,  // records that cannot be read
    kNotUsable,       // missing, foreign, declared otherwise, or in use
  };
  Verdict verdict = Verdict::kWell;
  int code = 0;         // the engine's code for kNotUsable
  int64_t records = 0;  // records read
  std::string detail;   // what is wrong, in a few words
};

// What REPAIR did to a file.
struct RepairReport {
  bool repaired = false;     // keys rebuilt, or records salvaged
  bool salvaged = false;     // the records copied into a new file
  int64_t saved = 0;
  int64_t lost = -1;         // -1: the damaged file no longer says how many it had
  std::filesystem::path kept_as;  // the damaged file, kept under this name
  std::string detail;        // what failed when nothing could be done
};

// A data file and its record buffer. A concrete file derives from File and
// declares its fields, groups, memo and keys as members, in record order.
// What a searched file's record gives the search index: the words of its
// name (a person's name, a company) and of the rest of its text, each
// folded and blank-separated, and its date, by which newer entries come
// first.
struct SearchEntry {
  std::u32string name;
  std::u32string body;
  int32_t date = 0;
};

class File {
 public:
  File(Engine& engine, std::string name, std::string prefix);
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& name() const { return name_; }      // "COMPANY"
  const std::string& prefix() const { return prefix_; }  // "COM"
  std::filesystem::path path() const;                    // directory / "COMPANY.DAT"
  Engine& engine() const { return engine_; }
  const std::vector<Field*>& fields() const { return fields_; }
  const std::vector<Key*>& keys() const { return keys_; }
  const MemoField* memo() const { return memo_; }

  // SEARCH: a file whose records are searched declares, before it is
  // created or opened, what each record gives the index; the store then
  // keeps the index in the same transaction as every write of a record (a
  // pass's included), makes it again at BUILD and for the records another
  // program wrote, and a file whose index is missing asks for BUILD
  // (kKeysMustBeRebuilt).
  using SearchText = std::function<SearchEntry(const File&)>;
  void DeclareSearch(SearchText text) { search_ = std::move(text); }
  const SearchText& search() const { return search_; }
  // The records whose index entry holds every term (a term: folded words,
  // all but the last whole words, the last the start of a word), those
  // matching by their name among them, then the newest: at most `limit` of
  // each kind. A candidate list: the caller checks each record read. False
  // when the store keeps no index, and the caller reads every record itself.
  bool SearchIndex(const std::vector<std::vector<std::u32string>>& terms, size_t limit, std::vector<int64_t>& out);

  // Creates the file, empty, with this declaration. Fails with kFileExists
  // when the file exists; never used by the running program.
  void Create();
  // Removes the file whole, records and all: the undo of a set-up that
  // failed part-way. Closes it first; a missing file is no error.
  void Remove();

  // OPEN: for this station alone (fails with kFileLocked while any other
  // station has it open). SHARE: together with other sharing stations.
  // Neither creates, initialises or repairs a file: a missing file is
  // kFileNotFound, a foreign one kNotADataFile, a field declaration that
  // differs kFieldMismatch, a key declaration that differs kKeyMismatch (a
  // file written with fewer fields at the end grows instead, see
  // Engine::TakeGrownFiles, or fails with kGrowthWaits),
  // keys missing or out of step with the records kKeysMustBeRebuilt (the file
  // is then open, so BUILD can follow). Records added or changed by another
  // program since the last open are re-keyed here, record by record, and
  // need no BUILD.
  void Open();
  void Share();
  // No effect when not open.
  void Close();
  bool is_open() const;
  // Recreates every key from the records.
  void Build();
  // Deletes every record.
  void Empty();

  // SET(key): before the first entry of the key for Next, after its last for
  // Previous. SET(file): the start of the file in record order.
  void Set(const Key& key);
  void Set();
  // SET(key, key): at the first entry >= the key fields of the buffer.
  void SetByValue(const Key& key);
  // SET(key, key, n): at (key fields of the buffer, n); for a record number
  // that no longer exists, where that pair would sort.
  void SetAt(const Key& key, int64_t record_number);

  // Read the next / previous record of the current order into the buffer.
  // Past either end: kRecordNotAvailable, buffer unchanged.
  void Next();
  void Previous();
  // Move n entries (negative: back) without reading; stops at either end
  // without failing.
  void Skip(int n);
  // True once the last / first entry was read, or the file is empty.
  bool Eof();
  bool Bof();

  // GET(file, key): the first record whose key equals the buffer's key
  // fields; kRecordNotFound otherwise (POINTER then 0).
  void Get(const Key& key);
  // GET(file, n): that record; a dead number (0 too) is kRecordNotFound and
  // makes POINTER 0.
  void Get(int64_t record_number);

  // ADD the buffer as a new record (POINTER then names it); PUT rewrites,
  // DELETE removes the record read last (kRecordNotAvailable without one).
  // A unique key duplicated: kDuplicateKey. After PUT or DELETE, Next and
  // Previous continue from the entry the record held when it was read.
  void Add();
  void Put();
  void Delete();

  // HOLD: the next read locks its record for this station until PUT, DELETE
  // or RELEASE. A read of a record another station holds after HOLD retries
  // and then fails with kRecordHeld; plain reads never wait.
  void Hold();
  void Release();

  // CHECK: verifies the whole file (its structure, every key against the
  // records, the declarations) without changing it. The file must be
  // closed; it is opened for this station alone meanwhile and closed after.
  CheckReport Check();
  // REPAIR: what Check found, put right. Keys that do not match their
  // records are rebuilt; when records cannot be read, every readable record
  // is copied into a new file, which takes the file's place, and the damaged
  // file is kept beside it as NAME.DAT.damaged-<stamp>. The file must be
  // closed and is closed after.
  RepairReport Repair(const std::string& stamp);

  // Pre-added records: a record added before its form is filled, to be
  // completed by the form's PUT or removed again when the form is abandoned.
  // AddPreAdded is ADD that also marks the new record as pre-added (in the
  // file, in the same transaction) and makes this station its owner: a lock
  // the operating system drops when the station ends, however it ends. The
  // first PUT outside a pass (a pass writes records wholesale) or the DELETE
  // of a record clears its mark in the transaction of that write, so a
  // record still marked was never completed by anyone.
  // Disown gives up ownership (the form completed, or the record is gone);
  // Delete and Close do so too.
  void AddPreAdded();
  void Disown(int64_t record_number);
  // The marked records no open station owns: left by a station that ended
  // without completing or removing them. Sets the error code on failure.
  std::vector<int64_t> AbandonedPreAdded();
  // True while record_number is still marked and owned by no open station:
  // asked again under a hold on the record, since its owner may have
  // completed it since AbandonedPreAdded looked.
  bool StillAbandoned(int64_t record_number);
  // True while record_number is still marked: no station has written it
  // since it was pre-added, its owner's form included. Asked under a hold
  // before a form's owner removes the record it abandons, since another
  // station may have filled it in meanwhile.
  bool StillPreAdded(int64_t record_number);

  // DELETE that leaves a note of the record's own number in the file, in
  // the same transaction, for as long as the records filed under that
  // number elsewhere are being removed; RemovalDone clears it. A note found
  // at start-up is a removal a crash interrupted, to be finished.
  void DeleteNoting(int64_t number);
  void RemovalDone(int64_t number);
  std::vector<int64_t> UnfinishedRemovals();

  // A lock on a value of the file's own numbering (a contact number about to
  // be given out), so that two stations never prepare the same number at
  // once. Waits like a held read; false with kRecordHeld when another
  // station keeps it. Dropped by UnlockNumber and Close.
  bool LockNumber(int64_t number);
  void UnlockNumber(int64_t number);

  // For a copy of a data set: ADD under a given record number (one the file
  // has not given out yet), the highest number the file has ever given out,
  // and raising that, so that a number the copied file had given out and
  // deleted is never given out by the copy either.
  void AddNumbered(int64_t record_number);
  int64_t NumbersGiven();
  void GiveNumbersAfter(int64_t record_number);

  int64_t Pointer() const;
  int64_t Records();
  // The entries of `key` whose value lies from the key value of `from` (an
  // image of this file's buffer) up to the key value in the buffer, both
  // included, counted from the key alone: no record is read and the cursor
  // does not move. 0 when the bounds are the wrong way round.
  int64_t CountBetween(const Key& key, const Image& from);

  // The identifier of this file's data set: 32 hexadecimal digits, made by
  // the first call on the file (random, or `proposed` when it is 32 of them:
  // a data set restored elsewhere keeps its identity) and kept with its
  // declaration, so every later call on any station returns the same.
  // Empty, with the error code set, on a failure.
  std::string DataSetId(std::string_view proposed = {});

  // A value the application keeps in the file under a name of its own,
  // beside the declaration: read and written inside the open pass (so it
  // commits or vanishes with the records written in it), else in a
  // transaction of its own. Writing "" removes it; a name never written reads
  // "". Empty with the error code set on a failure.
  std::string Mark(std::string_view name);
  void SetMark(std::string_view name, std::string_view value);

  // The database store only (elsewhere kIoError): `files`, of one data set
  // and none of them open, take in one transaction the tables of the same
  // files made whole in schema `from` of the same database, which goes with
  // it. A file of theirs may only be there empty (kFileExists otherwise), and
  // no station may have one open (kFileLocked). Failed or cut short, nothing
  // has changed.
  static bool MoveInto(const std::vector<File*>& files, const std::string& from);
  // The database store only: drops each schema of the database whose name
  // begins with `prefix` and whose COMPANY no station has open (`any`: a file
  // of an engine on that database). The count dropped, and in *open those
  // left because someone has them open; -1 on a failure.
  static int DropSchemasLeft(File& any, const std::string& prefix, int* open = nullptr);
  // Values the application keeps beside each record under a name of its own
  // (what a sync last agreed on for the record), in the file's side table.
  // Written inside the open pass like a mark, else in a transaction of its
  // own. DELETE of the record (and EMPTY) leaves its entries behind as gone
  // in the same transaction, so the application still learns what it had
  // agreed on for a record that is no more; it removes them by writing "".
  // An entry whose record another program deleted reads as gone too, and
  // CHECK counts it with the keys out of step (BUILD marks it gone).
  struct SideEntry {
    int64_t record = 0;
    std::string value;
    bool gone = false;  // the record was deleted
  };
  std::string Side(std::string_view name, int64_t record_number);
  void SetSide(std::string_view name, int64_t record_number, std::string_view value, bool gone = false);
  // Every entry of `name`, in record order; gone ones included.
  std::vector<SideEntry> SideEntries(std::string_view name);
  // Every entry of every name, for a copy of the data set.
  std::vector<std::pair<std::string, SideEntry>> AllSideEntries();

  // CLEAR(record, n): 0 blanks and zeros; 1 highest values, -1 lowest values,
  // which sort after / before every real key value. The memo is blanked.
  void Clear(int n = 0);

  // STREAM / FLUSH: a long pass is one transaction, written out by Flush (or
  // Close); a crash in between leaves the file as before the pass. During a
  // pass the file's page cache may grow to 256 MB; beyond that its oldest
  // pages are spilled into the log. BUFFER is
  // the same for a read pass. CACHE keeps a key in memory (never loading it
  // whole at once); FreeMemory releases both.
  void Stream();
  void Flush();
  void Buffer();
  // A long read beside stations that go on writing (an export): the reads
  // from BeginSteadyRead to EndSteadyRead see the file as it stood at the
  // first of them, so they need not ask before each one whether another
  // station has written since; other stations' writes are not held up. A
  // write of this station, a pass or Close ends it. Where a store cannot
  // keep such a view, the reads go on as any others.
  void BeginSteadyRead();
  void EndSteadyRead();
  void Cache(const Key& key);
  void FreeMemory();

  // For tests that order two stations in one process: a database tells a
  // sharing station of another's commit by a notice that travels apart from
  // the writer's own answer, so the reader waits for it (at most `limit`)
  // before the read that must see the write. True once it came, and at once
  // on the directory.
  bool AwaitOtherStationsWrite(std::chrono::milliseconds limit);

  Image Snapshot() const;
  void Restore(const Image& image);

 private:
  friend class Field;
  friend class StrField;
  friend class LongField;
  friend class MemoField;
  friend class Key;
  friend class StoreAccess;  // the stores' one way in (backend.h)
  SearchText search_;
  int DeclareChars(int width);
  int DeclareLong();
  void DeclareField(Field* f);
  int DeclareKey(Key* k);

  Engine& engine_;
  std::string name_;
  std::string prefix_;
  std::vector<Field*> fields_;
  std::vector<Key*> keys_;
  MemoField* memo_ = nullptr;
  std::vector<char32_t> chars_;
  std::vector<int32_t> longs_;
  std::u32string memo_text_;
  std::unique_ptr<FileBackend> impl_;
};

// A run of a key's entries: those whose first component lies from a low to
// a high value, both included, compared as the key compares them (a string
// in upper case on its declared width, a LONG by value). The records under
// a key prefix (the notes of one contact, the marked contacts) are a range
// whose bounds are one value.
class KeyRange {
 public:
  KeyRange() = default;  // no key: no range at all
  // The entries whose first component holds what the buffer holds in it now.
  explicit KeyRange(const Key& key);
  // A LONG first component from low to high; a string one equal to `text`.
  KeyRange(const Key& key, int32_t low, int32_t high);
  KeyRange(const Key& key, std::u32string_view text);

  explicit operator bool() const { return key_ != nullptr; }
  const Key* key() const { return key_; }
  // Where the record in the buffer lies: -1 before the range in the key's
  // order, 0 in it, 1 after it.
  int Side() const;
  // The low (high: the high) bound into the buffer's first component (a
  // string as the key folds it); the other fields stay as they are.
  void Put(bool high) const;
  // SET the file before the range's first entry, so that NEXT reads it, or
  // after its last, for PREVIOUS: the buffer goes to the lowest (highest)
  // values with the bound in the first component.
  void SetToStart() const;
  void SetToEnd() const;
  // The range's entries, counted from the key alone: no record is read, and
  // the buffer and the cursor stay as they were.
  int64_t Count() const;

 private:
  const Key* key_ = nullptr;
  int32_t low_ = 0, high_ = 0;  // a LONG component
  std::u32string text_;         // a string one, folded and fitted to its width
};

// The records of a key range in key order, read into the buffer one by one:
//
//   p.NTS.COMNUMBER = contact;
//   for (record::Walk notes{record::KeyRange(p.NTS.COMKEY)}; notes.Next();) Print(p.NTS);
//   if (p.engine.ErrorCode() != record::kOk) ...  // a read failed
//
// The first Next sets the file at the range's start. Records written or
// deleted on the way do not lose the walk's place (see File::Put).
class Walk {
 public:
  explicit Walk(KeyRange range) : range_(std::move(range)) {}
  // True with the next record of the range in the buffer. False after the
  // last one, the end of the file included, with the error code 0 (the
  // buffer then holds the first record past the range, if any), or when a
  // read fails, with its code.
  bool Next();

 private:
  KeyRange range_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace brinmore::record
