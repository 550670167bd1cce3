#include "files/files.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "text/dates.h"

namespace brinmore::files {
namespace {

// Highest number on file + 1 by `key` (whose only component is `number`),
// then ADD. The number is locked from the moment it is chosen until the
// record is on file, so that no other station prepares it at the same time;
// under that lock `leftovers` removes whatever the dependent files still hold
// under it. A crash anywhere in between leaves at most leftovers that the
// next try removes again, and never a record with another's dependents.
bool AddNumbered(record::File& file, const Key& key, LongField& number, bool pre_added,
                 const std::function<bool(int32_t)>& leftovers) {
  record::Engine& engine = file.engine();
  const record::Image filled = file.Snapshot();
  for (;;) {
    file.Clear(1);
    file.SetByValue(key);
    if (engine.ErrorCode() != record::kOk) return false;
    file.Previous();
    int64_t next = 1;
    if (engine.ErrorCode() == record::kOk) {
      next = int64_t{number.get()} + 1;
    } else if (engine.ErrorCode() != record::kRecordNotAvailable) {
      return false;
    }
    // Past every number given out before, the deleted highest included.
    const int64_t given = NumbersGivenOut(file);
    if (engine.ErrorCode() != record::kOk) return false;
    next = std::max(next, given + 1);
    if (next < 1 || next > std::numeric_limits<int32_t>::max()) {
      // A wrapped number would collide with the oldest contacts.
      file.Restore(filled);
      engine.SetError(record::kIoError, "NO NUMBER LEFT TO ASSIGN");
      return false;
    }
    if (!file.LockNumber(next)) {
      if (engine.ErrorCode() == record::kRecordHeld) continue;  // another station is giving it out
      file.Restore(filled);
      return false;
    }
    // Taken between the read and the lock: read the highest again.
    number.set(static_cast<int32_t>(next));
    file.Get(key);
    const int found = engine.ErrorCode();
    file.Restore(filled);
    bool ok = found == record::kRecordNotFound;
    bool again = found == record::kOk;
    if (ok) ok = leftovers(static_cast<int32_t>(next));
    if (ok) ok = KeepNumberGiven(file, static_cast<int32_t>(next));
    if (ok) {
      file.Restore(filled);
      number.set(static_cast<int32_t>(next));
      if (pre_added) file.AddPreAdded();
      else file.Add();
      again = engine.ErrorCode() == record::kDuplicateKey;
      ok = engine.ErrorCode() == record::kOk;
    }
    const int code = engine.ErrorCode();
    const std::string text = engine.Error();
    file.UnlockNumber(next);
    if (ok) return true;
    if (again) continue;
    if (code != record::kOk) engine.SetError(code, text);
    else if (found != record::kRecordNotFound) engine.SetError(found);
    file.Restore(filled);
    return false;
  }
}

// Deletes the records of `file` filed under `number`: the entries of `key`
// (whose first component is the number) from the first of them.
bool RemoveLinked(record::File& file, const Key& key, int32_t number) {
  record::Engine& engine = file.engine();
  for (record::Walk walk{record::KeyRange(key, number, number)}; walk.Next();) {
    file.Delete();
    // Another station removing the same records got there first.
    if (engine.ErrorCode() != record::kOk && engine.ErrorCode() != record::kRecordNotAvailable) return false;
  }
  return engine.ErrorCode() == record::kOk;
}

}  // namespace

int64_t NumbersGivenOut(record::File& file) {
  const std::string mark = file.Mark(kNumbersGivenMark);
  if (file.engine().ErrorCode() != record::kOk || mark.empty()) return 0;
  int64_t n = 0;
  for (char c : mark) {
    if (c < '0' || c > '9' || n > std::numeric_limits<int32_t>::max()) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool KeepNumberGiven(record::File& file, int32_t number) {
  const int64_t given = NumbersGivenOut(file);
  if (file.engine().ErrorCode() != record::kOk) return false;
  if (number <= given) return true;
  file.SetMark(kNumbersGivenMark, std::to_string(number));
  return file.engine().ErrorCode() == record::kOk;
}

bool ReturnNumberGiven(record::File& file, int32_t number) {
  const int64_t given = NumbersGivenOut(file);
  if (file.engine().ErrorCode() != record::kOk) return false;
  if (given != number) return true;
  file.SetMark(kNumbersGivenMark, number > 1 ? std::to_string(number - 1) : std::string());
  return file.engine().ErrorCode() == record::kOk;
}

bool KeepNumbersOnFile(record::File& file, const Key& key, LongField& number) {
  record::Engine& engine = file.engine();
  const record::Image before = file.Snapshot();
  file.Clear(1);
  file.SetByValue(key);
  if (engine.ErrorCode() != record::kOk) return false;
  file.Previous();
  const int32_t highest = engine.ErrorCode() == record::kOk ? number.get() : 0;
  const bool read = engine.ErrorCode() == record::kOk || engine.ErrorCode() == record::kRecordNotAvailable;
  file.Restore(before);
  if (!read) return false;
  engine.ClearError();
  return KeepNumberGiven(file, highest);
}

bool AddContact(DataFiles& files, bool pre_added) {
  return AddNumbered(files.COM, files.COM.NUMBERKEY, files.COM.NUMBER, pre_added,
                     [&files](int32_t number) { return RemoveContactDependents(files, number); });
}

bool AddOtherContact(DataFiles& files, bool pre_added) {
  return AddNumbered(files.CON, files.CON.NUMBERKEY, files.CON.NUMBER, pre_added,
                     [&files](int32_t number) { return RemoveOtherContactNotes(files.NTS, number); });
}

bool RemoveContactDependents(DataFiles& files, int32_t number, const record::File** failed) {
  if (failed != nullptr) *failed = nullptr;
  if (number == 0) return true;
  for (const DataFiles::Dependent& d : files.contact_dependents) {
    if (!RemoveLinked(*d.file, *d.key, number)) {
      if (failed != nullptr) *failed = d.file;
      return false;
    }
  }
  return true;
}

bool RemoveOtherContactNotes(NotesFile& NTS, int32_t con_number) {
  if (con_number == 0) return true;
  return RemoveLinked(NTS, NTS.CONKEY, con_number);
}

bool RemoveAbandonedPreAdded(DataFiles& files) {
  struct Sweep {
    record::File& file;
    std::function<bool()> dependents;  // of the record in the buffer
  };
  const Sweep sweeps[] = {
      {files.COM, [&files] { return RemoveContactDependents(files, files.COM.NUMBER.get()); }},
      {files.CON, [&files] { return RemoveOtherContactNotes(files.NTS, files.CON.NUMBER.get()); }},
  };
  for (const Sweep& s : sweeps) {
    record::Engine& engine = s.file.engine();
    const std::vector<int64_t> abandoned = s.file.AbandonedPreAdded();
    if (engine.ErrorCode() != record::kOk) return false;
    for (int64_t record_number : abandoned) {
      s.file.Hold();
      s.file.Get(record_number);
      if (engine.ErrorCode() == record::kRecordNotFound || engine.ErrorCode() == record::kRecordHeld) {
        // Gone already, or another station is dealing with it right now.
        s.file.Release();
        continue;
      }
      if (engine.ErrorCode() != record::kOk) return false;
      if (!s.file.StillAbandoned(record_number)) {  // completed meanwhile by its owner
        s.file.Release();
        continue;
      }
      // Dependents first: interrupted here, the record is still marked and
      // the next start-up does it all again.
      const record::Image image = s.file.Snapshot();
      if (!s.dependents()) return false;
      s.file.Restore(image);
      s.file.Delete();
      if (engine.ErrorCode() != record::kOk && engine.ErrorCode() != record::kRecordNotAvailable) return false;
    }
  }
  // Deletes a crash interrupted between a record and its dependents: the
  // dependents go now, unless the number has been given out again, which
  // removed them already.
  struct Unfinished {
    record::File& file;
    const Key& key;
    LongField& number;
    std::function<bool(int32_t)> dependents;
  };
  const Unfinished unfinished[] = {
      {files.COM, files.COM.NUMBERKEY, files.COM.NUMBER,
       [&files](int32_t n) { return RemoveContactDependents(files, n); }},
      {files.CON, files.CON.NUMBERKEY, files.CON.NUMBER,
       [&files](int32_t n) { return RemoveOtherContactNotes(files.NTS, n); }},
  };
  for (const Unfinished& u : unfinished) {
    record::Engine& engine = u.file.engine();
    const std::vector<int64_t> numbers = u.file.UnfinishedRemovals();
    if (engine.ErrorCode() != record::kOk) return false;
    for (int64_t n : numbers) {
      u.number.set(static_cast<int32_t>(n));
      u.file.Get(u.key);
      if (engine.ErrorCode() == record::kRecordNotFound) {
        if (!u.dependents(static_cast<int32_t>(n))) return false;
      } else if (engine.ErrorCode() != record::kOk) {
        return false;
      }
      u.file.RemovalDone(n);
      if (engine.ErrorCode() != record::kOk) return false;
    }
  }
  files.COM.engine().ClearError();
  return true;
}

void SetPhone(StrField& phone, std::string_view typed) { phone.set(dates::FormatPhone(typed)); }

bool HasPhone(const StrField& phone) { return !dates::IsEmptyPhone(phone.str()); }

std::string GrownFilesText(record::Engine& engine) {
  std::string text;
  for (const std::string& grown : engine.TakeGrownFiles()) text += (text.empty() ? "" : ", ") + grown;
  return text.empty() ? text : "data files upgraded for this version, fields added: " + text;
}

}  // namespace brinmore::files
