// brinmore --check and --repair: the ten data files of a directory verified
// (and put right), one line per file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "record/record.h"

namespace brinmore::files {

// Exit codes of both commands.
inline constexpr int kAllWell = 0;
inline constexpr int kDamageFound = 1;  // --check: damage found; --repair: repaired (or not repairable)
inline constexpr int kCouldNotRun = 2;  // no such directory, or the files in use by a station

// Checks every one of the ten files in dir (structure, keys against records,
// declarations) and writes one line per file to out. With repair, keys are
// rebuilt and files whose records are damaged are salvaged into new files,
// the damaged ones kept as NAME.DAT.damaged-<stamp>. Returns an exit code
// above. Needs the files alone: a running station makes it kCouldNotRun.
// A directory that is not there, or a database that cannot be reached, is
// said on standard error ("brinmore: ...") instead.
int CheckDataFiles(const std::filesystem::path& dir, bool repair, const std::string& stamp, std::FILE* out);
// The same for the ten files of a store (a database's tables, named without
// .DAT).
int CheckDataFiles(const record::Store& store, bool repair, const std::string& stamp, std::FILE* out);

}  // namespace brinmore::files
