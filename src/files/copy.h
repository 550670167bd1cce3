// brinmore --copy: the ten files of a data set copied into another store, a
// directory's files into a database or back (or directory to directory,
// database to database).
#pragma once

#include <cstdio>

#include "files/demo.h"
#include "files/files.h"
#include "record/record.h"

namespace brinmore::files {

// Copies the ten files of `from` into `to` under the same record numbers and
// the data set's identity, and compares the copy with its source record by
// record. The source is read as it stands when the copy begins, beside any
// stations running on it (each file as of its first read, all ten read
// first of all); what an interrupted import left there is read as undone.
// Refuses a target where any of the ten holds a record.
//
// The copy is whole or absent. Into a directory it is built in a folder of
// its own there and moved into place once complete (see CreateSet). Into a
// database a mark on COMPANY says, from before the first record to after
// the comparison, that the copy is not finished: a target that keeps it was
// cut short (CopyCutShort), stations and readers refuse it, and the next
// copy into it removes it first. A copy that fails removes the target files
// it made and empties the ones that were there. One line per file goes to
// out.
CreateOutcome CopyDataSet(const record::Store& from, const record::Store& to, std::FILE* out);

// True when the open COMPANY of `files` carries the mark of a copy that never
// finished: the data set is a part of one.
bool CopyCutShort(DataFiles& files);

// The message for a data set that is a copy cut short.
inline constexpr const char* kCopyCutShortMessage =
    "the data set is an unfinished copy (a --copy into it was cut short); run the --copy again, which replaces it";

}  // namespace brinmore::files
