// The command line's import and export of contacts and the calendar.
#pragma once

#include <filesystem>
#include <string>

namespace brinmore::exchange {

// brinmore --export FORMAT FILE: the data set in `dir` as `vcard` (4.0),
// `vcard3`, `csv` or `ical`, to FILE ("-" for standard output). A file is
// written whole or not at all. Messages go to standard error. Returns the
// exit code: 0, 2 for a usage error, 1 for a failure.
int RunExport(const std::filesystem::path& dir, const std::string& format, const std::string& file);

}  // namespace brinmore::exchange
