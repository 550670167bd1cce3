// The output-file guard: output the user sends to a file (a report to disk,
// an export) never writes over a file of the data set.
//
// A name can reach a data file in many spellings: a symbolic or hard link,
// "sub/../COMPANY.DAT", a link in a directory of links to the data files.
// The guard judges the file itself: the device and inode the name leads to
// after every link, against those of the files of the data set, which are
//   - the ten data files NAME.DAT,
//   - every file the store keeps beside one: the names that begin with
//     NAME.DAT (its log and lock index, a journal, a file being built, a
//     damaged file a repair kept),
//   - ERROR.LOG.
// A name that leads to no file yet (a new file, a link pointing nowhere) is
// refused when the file it would create is one of those names in the data
// directory. Writers check before they open anything for writing, open
// without emptying, check the open file again, and only then empty it.
#pragma once

#include <filesystem>
#include <string_view>

namespace brinmore::files {

// The refusal, in the words of the destination dialog's name rule.
inline constexpr std::string_view kDataFileRefused = "Cannot be end with \".DAT\"";

// Whether writing to `target` (a relative name counts from `directory`)
// would write over a file of the data set kept in `directory`.
bool WritesOverDataSet(const std::filesystem::path& directory, const std::filesystem::path& target);

// The same for a file already open, by its device and inode.
bool WritesOverDataSet(const std::filesystem::path& directory, int fd);

}  // namespace brinmore::files
