// The Selection Menu in the real program in tmux, on demo data, as a new
// user tries it: select the contacts that carry a description, page
// through the selection, and find it again under "View Last Selection".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "files/files.h"
#include "record/record.h"
#include "text/text.h"
#include "support/station.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

using testing::TempDir;
using testing::TmuxPane;

constexpr int kDemoContacts = 300;
const std::string kDescription = "Golf Outing";

// "Last, First" of the contacts carrying the description, in the order the
// selection lists them (last name, then company, by their 7-letter keys).
std::vector<std::string> Carriers(const TempDir& dir) {
  record::Engine engine(dir.path());
  files::DataFiles files(engine);
  files::CompanyFile& com = files.COM;
  com.Open();
  std::vector<std::tuple<std::string, std::string, int64_t, std::string>> found;
  com.Set();
  for (;;) {
    com.Next();
    if (engine.ErrorCode() != 0) break;
    bool carries = false;
    for (auto* d : com.descriptions()) carries = carries || d->str() == kDescription;
    if (!carries) continue;
    found.emplace_back(Upper(std::string(ToUtf8(com.LAST7.view()))), Upper(ToUtf8(com.COMPANY7.view())),
                       com.Pointer(), com.LASTNAME.str() + ", " + com.FIRSTNAME.str());
  }
  com.Close();
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(std::get<3>(f));
  return names;
}

TEST(SelectionE2E, SelectByADescriptionAndPageThroughTheSelection) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = testing::ProgramPath();
  TempDir dir;
  ASSERT_EQ(testing::RunCommand({program, "--demo", dir.path().string(), "--contacts",
                                 std::to_string(kDemoContacts)}),
            0);
  const std::vector<std::string> carriers = Carriers(dir);
  ASSERT_GT(carriers.size(), 17u) << "more than one page of them";

  TmuxPane pane(dir.path(), {program});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Selection Menu")) << pane.Screen();
  for (int i = 0; i < 6; ++i) pane.Keys({"Down"});
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("CREATE NEW SELECTION")) << pane.Screen();
  pane.Keys({"Down", "Enter"});
  ASSERT_TRUE(pane.WaitFor("Search Matching ONE Description")) << pane.Screen();
  // "golf": not a description, so the list opens at Golf Outing to pick it.
  pane.Text("golf");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Description Look-up")) << pane.Screen();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("First Description  :" + kDescription)) << pane.Screen();
  for (int i = 0; i < 3; ++i) {
    pane.Text(kDescription);
    pane.Keys({"Enter"});
  }
  ASSERT_TRUE(pane.WaitFor("Fourth Description :" + kDescription)) << pane.Screen();
  pane.Keys({"Enter"});

  ASSERT_TRUE(pane.WaitFor("Contact by Selection")) << pane.Screen();
  const std::string count = std::to_string(carriers.size());
  EXPECT_TRUE(pane.WaitFor("Contact by Selection" + std::string(25 - count.size(), ' ') + count)) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("║    " + carriers.front())) << pane.Screen();
  pane.Keys({"PageDown"});
  EXPECT_TRUE(pane.WaitFor(carriers[17])) << pane.Screen();
  pane.Keys({"C-PageDown"});
  EXPECT_TRUE(pane.WaitFor(carriers.back())) << pane.Screen();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("CREATE NEW SELECTION")) << pane.Screen();

  // The selection stays: "View Last Selection" lists it again.
  pane.Keys({"Up", "Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact by Selection")) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("║    " + carriers.front())) << pane.Screen();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("CREATE NEW SELECTION")) << pane.Screen();
  pane.Keys({"Escape"});
  pane.Keys({"End", "Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();
}

}  // namespace
}  // namespace brinmore
