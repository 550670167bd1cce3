/*
 * Creates and removes the temporary files of a run. Creation draws a number, builds name and path
 * from it and lets the exclusive open decide whether the name is free, so there is no separate
 * existence check. Removal compares the path with the descriptor from creation, so it must run
 * before that descriptor is closed.
 */
#include "output/report/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brinmore::output {
namespace {

// Enough to get past any realistic crowd of leftover temporary files while
// still ending when the directory cannot take a new file at all.
constexpr int kMaxAttempts = 1000;

std::string JoinPath(std::string_view dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  std::string path(dir);
  if (path.back() != '/') path.push_back('/');
  return path + name;
}

}  // namespace

std::string TempFileName(long number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "$T%06ld.TMP", number);
  return buf;
}

bool IsTempFileName(std::string_view name) {
  // The length test comes first: substr(8) would throw on a name shorter than 8.
  if (name.size() != 12 || name.substr(0, 2) != "$T" || name.substr(8) != ".TMP") return false;
  for (char c : name.substr(2, 6)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

TempFile CreateTempFile(const RandomNumber& random, std::string_view dir) {
  TempFile result;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    long number = random(kTempNumberLow, kTempNumberHigh);
    if (number < kTempNumberLow || number > kTempNumberHigh) {
      // A source outside its contract must still give a name of six digits.
      number = kTempNumberLow + ((number % 900000) + 900000) % 900000;
    }
    std::string name = TempFileName(number);
    std::string path = JoinPath(dir, name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      result.name = std::move(name);
      result.path = std::move(path);
      result.fd = fd;
      return result;
    }
    if (errno == EINTR) {
      // Cancels the loop's increment, so an interrupted open does not use up an attempt.
      --attempt;
      continue;
    }
    // Only a taken name is worth another draw; a missing directory, say, would fail for each
    // number.
    if (errno != EEXIST) {
      result.status = Status::Error("Cannot create temporary file " + path + ": " + std::strerror(errno));
      return result;
    }
  }
  result.status = Status::Error("No free temporary file name in " + std::string(dir.empty() ? "." : dir));
  return result;
}

Status RemoveTempFile(const std::string& path, int fd) {
  struct stat open_file {};
  struct stat named {};
  if (::fstat(fd, &open_file) != 0) {
    return Status::Error("Cannot check temporary file " + path + ": " + std::strerror(errno));
  }
  // lstat looks at a symbolic link itself, so a link at path does not pass for the file it points
  // to.
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return Status::Ok();  // already gone: nothing of ours is left
    return Status::Error("Cannot check temporary file " + path + ": " + std::strerror(errno));
  }
  if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino) {
    return Status::Error("Temporary file " + path + " was replaced; left in place");
  }
  if (::unlink(path.c_str()) != 0) {
    return Status::Error("Cannot delete temporary file " + path + ": " + std::strerror(errno));
  }
  return Status::Ok();
}

}  // namespace brinmore::output
