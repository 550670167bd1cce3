// A scratch directory that is the working directory for the length of a
// test, as the program's own working directory is for its output files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/read_file.h"

namespace brinmore::output::testing {

using brinmore::testing::ReadFile;

// The shared temporary directory, as the working directory meanwhile.
class ScratchDir {
 public:
  ScratchDir() : path_(dir_.path().string()), old_cwd_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~ScratchDir() { std::filesystem::current_path(old_cwd_); }
  const std::string& path() const { return path_; }

 private:
  brinmore::testing::TempDir dir_;
  std::string path_;
  std::filesystem::path old_cwd_;
};

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Hands out the given numbers in turn, then the last one again.
inline std::function<long(long, long)> Numbers(std::vector<long> numbers) {
  auto next = std::make_shared<std::size_t>(0);
  return [numbers = std::move(numbers), next](long, long) {
    long n = numbers[std::min(*next, numbers.size() - 1)];
    ++*next;
    return n;
  };
}

}  // namespace brinmore::output::testing
