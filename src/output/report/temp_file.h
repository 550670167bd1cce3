// Temporary files "$T" + six digits + ".TMP": the output of a run shown on
// the screen and the viewer's line index.
//
// A temporary file is always a new file: it is created with O_CREAT|O_EXCL|
// O_NOFOLLOW and mode 0600, so an existing file or link of the drawn name is
// never opened, emptied or deleted; the next number is drawn instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "output/report/status.h"

namespace brinmore::output {

// A source of random whole numbers: returns a number from low to high,
// both included. The Program object provides the real one; tests inject
// fixed sequences.
using RandomNumber = std::function<long(long low, long high)>;

constexpr long kTempNumberLow = 100000;
constexpr long kTempNumberHigh = 999999;

// "$T123456.TMP" for number 123456.
std::string TempFileName(long number);

// True for a name of the form "$T" + six digits + ".TMP".
bool IsTempFileName(std::string_view name);

struct TempFile {
  Status status;
  std::string name;  // as it is to be stored in RPT_DEVICE: no directory
  std::string path;  // dir + "/" + name (just name when dir is ".")
  int fd = -1;       // open O_RDWR; the caller owns and closes it
};

// Creates a new temporary file in dir. Draws a new number while the drawn
// name exists (up to a bounded number of attempts). The fd is close-on-exec.
TempFile CreateTempFile(const RandomNumber& random, std::string_view dir = ".");

// Deletes path only if it still is the file open as fd (same device and
// inode); a file or link put in its place meanwhile is left alone.
Status RemoveTempFile(const std::string& path, int fd);

}  // namespace brinmore::output
