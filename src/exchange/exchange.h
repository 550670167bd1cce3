// The command line's import and export of contacts and the calendar.
#pragma once

#include <string>

#include "record/record.h"

namespace brinmore::exchange {

// brinmore --export FORMAT FILE: the data set of `store` (a directory or a
// database) as `vcard` (4.0), `vcard3`, `csv` or `ical`, to FILE ("-" for
// standard output). A file is written whole or not at all. Messages go to standard error. Returns the
// exit code: 0, 2 for a usage error, 1 for a failure.
int RunExport(const record::Store& store, const std::string& format, const std::string& file);

// brinmore --import FILE [--truncate] [--dry-run]: vCards (2.1, 3.0, 4.0) or
// CSV rows into the data set of `store`. Values longer than their fields stop
// it before anything is written unless `truncate`; `dry_run` writes
// nothing. Bad input exits with 2 and writes nothing.
int RunImport(const record::Store& store, const std::string& file, bool truncate, bool dry_run);

}  // namespace brinmore::exchange
