// A fresh temporary directory per test, removed afterwards, and readers that
// take a whole file out for comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/record/record.h"

namespace brinmore::data::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brinmore-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every record of the file in record order, as images.
inline std::vector<record::Image> ReadAll(record::File& file) {
  std::vector<record::Image> all;
  file.Set();
  for (;;) {
    file.Next();
    if (file.engine().ErrorCode() != record::kOk) break;
    all.push_back(file.Snapshot());
  }
  EXPECT_EQ(file.engine().ErrorCode(), record::kRecordNotAvailable) << file.name();
  return all;
}

}  // namespace brinmore::data::testing
