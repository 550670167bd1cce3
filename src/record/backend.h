// Private to the record engine: what a File asks of the storage under it.
//
// File (record.cc) checks its arguments and clears the error code; the
// backend does the operation and sets the code when it fails. Two backends
// implement it: SqliteFile keeps each file in an SQLite database NAME.DAT of
// the station's directory (sqlite/sqlite_file.h), PgFile keeps it in a table of a
// PostgreSQL database (pg_file.h). Both give the same records, codes, key
// order, holds and open modes; which one a File gets is the Engine's Store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

class FileBackend {
 public:
  virtual ~FileBackend() = default;

  virtual bool is_open() const = 0;
  virtual void Create() = 0;
  virtual void Remove() = 0;
  virtual void Open(bool exclusive) = 0;
  virtual void Close() = 0;
  virtual void Build() = 0;
  virtual void Empty() = 0;

  virtual void SetOrder(int order) = 0;                      // SET(key) / SET(file)
  virtual void SetByValue(int order) = 0;                    // SET(key, key)
  virtual void SetAt(int order, int64_t record_number) = 0;  // SET(key, key, n)
  virtual bool Step(int dir, bool load) = 0;                 // NEXT / PREVIOUS / one SKIP
  virtual bool AtEnd(int dir) = 0;                           // EOF (dir 1) / BOF (dir -1)
  virtual void GetByKey(int order) = 0;
  virtual void GetByNumber(int64_t record_number) = 0;

  virtual void Add() = 0;
  virtual void AddNumbered(int64_t record_number) = 0;
  virtual int64_t NumbersGiven() = 0;
  virtual void GiveNumbersAfter(int64_t record_number) = 0;
  virtual void Put() = 0;
  virtual void Delete() = 0;
  virtual void Hold() = 0;
  virtual void Release() = 0;
  virtual int64_t pointer() const = 0;
  virtual int64_t Records() = 0;
  // COUNT over a key between two key values, both included.
  virtual int64_t CountBetween(int order, const std::vector<KeyValue>& low, const std::vector<KeyValue>& high) = 0;
  virtual std::vector<KeyValue> KeyOfBuffer(int order) const = 0;
  virtual std::string DataSetId(std::string_view proposed) = 0;
  virtual std::string Mark(std::string_view name) = 0;
  virtual void SetMark(std::string_view name, std::string_view value) = 0;

  virtual CheckReport Check() = 0;
  virtual RepairReport Repair(const std::string& stamp) = 0;

  virtual void AddPreAdded() = 0;
  virtual void Disown(int64_t record_number) = 0;
  virtual std::vector<int64_t> AbandonedPreAdded() = 0;
  virtual bool StillAbandoned(int64_t record_number) = 0;
  virtual bool StillPreAdded(int64_t record_number) = 0;
  virtual bool LockNumber(int64_t number) = 0;
  virtual void UnlockNumber(int64_t number) = 0;
  virtual void DeleteNoting(int64_t number) = 0;
  virtual void RemovalDone(int64_t number) = 0;
  virtual std::vector<int64_t> UnfinishedRemovals() = 0;

  virtual void Stream() = 0;
  virtual void Flush() = 0;
  // A store without a view of its own for a long read leaves these as they
  // are: its reads then check for other stations' writes as always.
  virtual void BeginSteadyRead() {}
  virtual void EndSteadyRead() {}
  virtual void Cache() = 0;
  virtual void FreeMemory() = 0;
  // Waits at most `limit` for word that another station committed a write to
  // the file since its rows were last read here; true once it came (or
  // where no such word is needed: the SQLite files show every commit at
  // once).
  virtual bool AwaitNotice(std::chrono::milliseconds) { return true; }
};

// The backend the file's engine stores its files in.
std::unique_ptr<FileBackend> MakeBackend(File& file);

// ------------------------------------------------------------ shared by both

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
