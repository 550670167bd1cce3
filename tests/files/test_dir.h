// A fresh temporary directory per test, removed afterwards, and readers that
// take a whole file out for comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "record/record.h"
#include "support/temp_dir.h"

namespace brinmore::files::testing {

using brinmore::testing::TempDir;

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

}  // namespace brinmore::files::testing
