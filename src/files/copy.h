// brinmore --copy: the ten files of a data set copied into another store, a
// directory's files into a database or back (or directory to directory,
// database to database).
#pragma once

#include <cstdio>

#include "files/demo.h"
#include "record/record.h"

namespace brinmore::files {

// Copies the ten files of `from` into `to`, each in one transaction, under
// the same record numbers and the data set's identity, and compares the
// copy with its source record by record. The source is opened alone, so no
// station may be running on it.
// Refuses a target where any of the ten holds a record; target files this
// call made are removed again on a failure. One line per file goes to out.
CreateOutcome CopyDataSet(const record::Store& from, const record::Store& to, std::FILE* out);

}  // namespace brinmore::files
