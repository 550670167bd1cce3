// brinmore --copy: the ten files of a data set copied into another store, a
// directory's files into a database or back (or directory to directory,
// database to database).
#pragma once

#include <cstdio>
#include <string>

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
// database it is built in a schema of its own beside the target's and moved
// into the target's in one transaction (record::File::MoveInto); a copy that
// failed or was cut short leaves the target as it was, and the schema it
// was building is dropped by the next copy into the target or the next
// start-up on it (SettleCopiesLeft). A target carrying the mark of a copy
// cut short, which copies into the target itself made before they were built
// aside, is refused by stations and readers (CopyCutShort) and removed by
// the next copy into it. One line per file goes to out.
CreateOutcome CopyDataSet(const record::Store& from, const record::Store& to, std::FILE* out);

// The names of the schemas copies into the database target `to` are built
// in begin with this (then the copier's process id).
std::string CopyStagingPrefix(const record::Store& to);

// On the database store: drops what copies into `store` cut short left
// beside it (the schemas they were building, none of them open). The count
// dropped, or -1 on a failure, told in *failure; in *building those left
// because a copy is still building them (or its end has not reached the
// server yet).
int SettleCopiesLeft(const record::Store& store, std::string* failure = nullptr, int* building = nullptr);

// True when the open COMPANY of `files` carries the mark of a copy that never
// finished: the data set is a part of one.
bool CopyCutShort(DataFiles& files);

// The message for a data set that is a copy cut short.
inline constexpr const char* kCopyCutShortMessage =
    "the data set is an unfinished copy (a --copy into it was cut short); run the --copy again, which replaces it";

}  // namespace brinmore::files
