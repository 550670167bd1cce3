/*
 * Prints text files through RunReportOnFile on a test station in a temporary directory, with a key
 * script answering the destination dialog. The return value tells the outcome: 0 once the pages
 * are in out.txt, 1 when the input file is missing.
 */
#include "letters/developer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

TEST(DeveloperReport, PrintsTheFileThroughPagedPartsToTheChosenDestination) {
  testing::TempDir dir;
  testing::Station s(dir.path());
  {
    std::ofstream in(dir.path() / "in.txt");
    for (int i = 1; i <= 60; ++i) in << "line " << i << "\n";
  }
  s.screen().Type("D{Enter}out.txt{Enter}{Enter}");
  EXPECT_EQ(RunReportOnFile(s.p(), (dir.path() / "in.txt").string()), 0);
  const std::string out = ReadFile(dir.path() / "out.txt");
  // 60 lines at 47 a page: two pages, each with its header and footer.
  const auto page2 = out.find("Page 2");
  ASSERT_NE(out.find("Page 1"), std::string::npos) << out.substr(0, 200);
  ASSERT_NE(page2, std::string::npos);
  EXPECT_LT(out.find("line 47"), page2);
  EXPECT_LT(page2, out.find("line 48"));
  EXPECT_EQ(out.find("Page 3"), std::string::npos);
  EXPECT_EQ(s.screen().keys_left(), 0);
}

TEST(DeveloperReport, AFileThatCannotBeReadIsSaid) {
  testing::TempDir dir;
  testing::Station s(dir.path());
  s.screen().Type("x");
  EXPECT_EQ(RunReportOnFile(s.p(), (dir.path() / "missing.txt").string()), 1);
}

}  // namespace
}  // namespace brinmore
