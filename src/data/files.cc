#include "data/files.h"

#include <limits>
#include <string>

#include "data/dates.h"

namespace brinmore::data {
namespace {

// Highest number on file + 1 by `key` (whose only component is `number`),
// then ADD; on a duplicate another station took the number between the read
// and the add, so read the highest again.
bool AddNumbered(record::File& file, const Key& key, LongField& number) {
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
    if (next < 1 || next > std::numeric_limits<int32_t>::max()) {
      // A wrapped number would collide with the oldest contacts.
      file.Restore(filled);
      engine.SetError(record::kIoError, "NO NUMBER LEFT TO ASSIGN");
      return false;
    }
    file.Restore(filled);
    number.set(static_cast<int32_t>(next));
    file.Add();
    if (engine.ErrorCode() != record::kDuplicateKey) return engine.ErrorCode() == record::kOk;
  }
}

// Deletes the records of `file` whose `link` holds `number`, walking `key`
// (whose first component is `link`) from the first of them. The buffer goes
// to lowest values first so that what an earlier screen left in the other
// components cannot place the walk past the first record of the number.
bool RemoveLinked(record::File& file, const Key& key, LongField& link, int32_t number) {
  record::Engine& engine = file.engine();
  file.Clear(-1);
  link.set(number);
  file.SetByValue(key);
  if (engine.ErrorCode() != record::kOk) return false;
  for (;;) {
    file.Next();
    if (engine.ErrorCode() == record::kRecordNotAvailable) break;  // end of the file
    if (engine.ErrorCode() != record::kOk) return false;
    if (link.get() != number) break;  // first record of another contact
    file.Delete();
    if (engine.ErrorCode() != record::kOk) return false;
  }
  engine.ClearError();
  return true;
}

}  // namespace

bool AddContact(CompanyFile& COM) { return AddNumbered(COM, COM.NUMBERKEY, COM.NUMBER); }

bool AddOtherContact(ContactFile& CON) { return AddNumbered(CON, CON.NUMBERKEY, CON.NUMBER); }

bool RemoveContactDependents(DataFiles& files, int32_t number, const record::File** failed) {
  if (failed != nullptr) *failed = nullptr;
  if (number == 0) return true;
  struct Walk {
    record::File& file;
    const Key& key;
    LongField& link;
  };
  const Walk walks[] = {
      {files.CON, files.CON.COMKEY, files.CON.COMNUMBER},
      {files.NTS, files.NTS.COMKEY, files.NTS.COMNUMBER},
      {files.HIS, files.HIS.COMKEY, files.HIS.COMNUMBER},
      {files.APP, files.APP.COMKEY, files.APP.COMNUMBER},
      {files.FOL, files.FOL.COMKEY, files.FOL.COMNUMBER},
      {files.HOT, files.HOT.COMKEY, files.HOT.COMNUMBER},
  };
  for (const Walk& w : walks) {
    if (!RemoveLinked(w.file, w.key, w.link, number)) {
      if (failed != nullptr) *failed = &w.file;
      return false;
    }
  }
  return true;
}

bool RemoveOtherContactNotes(NotesFile& NTS, int32_t con_number) {
  if (con_number == 0) return true;
  return RemoveLinked(NTS, NTS.CONKEY, NTS.CONNUMBER, con_number);
}

void SetPhone(StrField& phone, std::string_view typed) { phone.set(dates::FormatPhone(typed)); }

bool HasPhone(const StrField& phone) { return !dates::IsEmptyPhone(phone.str()); }

}  // namespace brinmore::data
