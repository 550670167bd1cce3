// The utilities menu on the headless screen.
#include "support/help.h"
#include "utilities/utilities_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "screen/help.h"
#include "text/text.h"
#include "shell/startup.h"
#include "support/damage.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

// Gives each test its own directory with freshly created and opened files, and replaces two
// procedures with recorders so that the menu's calls can be checked.
class UtilitiesTest : public ::testing::Test {
 protected:
  UtilitiesTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    G_OPENFILES(p());
    for (ProcName name : {proc::LAST_CONTACT, proc::POPCAL}) {
      p().Register(name, [this, name](Program& pr) {
        calls_.push_back(std::string(name.view()));
        // Records ACTION as the menu passed it, then overwrites it with 9, so a menu that fails to
        // restore it is caught by the next call or after it returns.
        actions_.push_back(pr.ACTION);
        pr.ACTION = 9;
      });
    }
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  // Must stay declared before s_, which is built from its path; it is also destroyed after s_.
  TempDir dir_;
  Station s_;
  std::vector<std::string> calls_;
  std::vector<int> actions_;
};

TEST_F(UtilitiesTest, ShowsItsItemsAndRunsTheUpdateAndTheCalendarKeepingAction) {
  p().ACTION = 2;
  // Enter runs the update, F2 opens the calendar, Enter runs the update again and Esc leaves.
  screen().Type("{Enter}{F2}{Enter}{Esc}");
  UT_MENU(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"LAST_CONTACT", "POPCAL", "LAST_CONTACT"}));
  EXPECT_EQ(actions_, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(p().ACTION, 2);
  // The window: screen row 4, column 46; the title on its row 2.
  const std::string text = screen().Text();
  // Row 2 of a window starting at screen row 4 is screen row 5.
  EXPECT_NE(screen().Row(5).find("Utilities Menu"), std::string::npos) << text;
  EXPECT_NE(screen().Row(7).find("Update Next Contact Date"), std::string::npos) << text;
  EXPECT_NE(screen().Row(8).find("Go to DOS"), std::string::npos) << text;
  EXPECT_NE(screen().Row(9).find("Execute RUN.BAT File"), std::string::npos) << text;
}

TEST_F(UtilitiesTest, RunBatComesBackToTheMenuWithTheFilesOpenAndDamagedKeysRebuilt) {
  // The relative ran.txt is later looked for in dir_, so the batch file has to run with that
  // directory as its current one.
  std::ofstream(dir_.path() / "RUN.BAT") << "echo ran > ran.txt\n";
  // Damaged before the run: the reopening finds it and rebuilds the keys.
  ASSERT_TRUE(testing::DropKeyIndexes(dir_.path() / "NOTES.DAT"));
  screen().Type("{Down}{Down}{Enter}{Home}{Enter}{Esc}");
  UT_MENU(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "ran.txt"));
  // The menu stayed open after RUN.BAT for the next item.
  EXPECT_EQ(calls_, (std::vector<std::string>{"LAST_CONTACT"}));
  for (record::File* f : p().files.order) EXPECT_TRUE(f->is_open()) << f->name();
  // Dropping the indexes a second time is the check that they had been rebuilt. It damages the
  // file again, so it has to come last.
  EXPECT_TRUE(testing::DropKeyIndexes(dir_.path() / "NOTES.DAT"));
}

TEST(UtilitiesHelp, TheMenuHasItsHelpText) {
  testing::ExpectHelpTexts({"UTHELP"});
}

}  // namespace
}  // namespace brinmore
