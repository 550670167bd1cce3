#include "home/main_menu.h"

#include <gtest/gtest.h>

#include "text/text.h"
#include "shell/startup.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    G_OPENFILES(p());
    for (ProcName name : {proc::CLIENT, proc::COMPANY, proc::POPCAL, proc::FIND}) {
      p().Register(name, [this, name](Program& pr) {
        calls_.push_back(std::string(name.view()));
        actions_.push_back(pr.ACTION);
        pr.ACTION = 77;  // a procedure may leave ACTION changed
      });
    }
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  // Must stay declared before s_, which is built from its path; members are initialised in the
  // order of declaration.
  TempDir dir_;
  Station s_;
  std::vector<std::string> calls_;
  std::vector<int> actions_;
};

// Characters start .. start + n of a screen row (0-based), as UTF-8.
std::string Cells(const std::string& row, std::size_t start, std::size_t n) {
  // Cut as UTF-32, so that start and n count characters and not the bytes of a multi-byte one.
  return ToUtf8(FromUtf8(row).substr(start, n));
}

// Quit is the last of the twelve items: End, or eleven Downs.
constexpr const char* kQuit = "{End}{Enter}";

TEST_F(MainMenuTest, ShowsItsScreen) {
  screen().Type(kQuit);
  MAIN_MENU(p());
  std::string text = screen().Text();
  for (const char* item : {"R1.8", "Brinmore", "Contact / Last Name", "Contact / Company", "Other Contacts",
                           "Hot List", "Next Contact Date", "History by Activity", "Selection Menu",
                           "Calendar", "Reports and Letters", "Personal Records", "Utilities", "Quit",
                           "Hit F1 for HELP Anywhere", "within the Program", "Sunday",
                           "December 20, 2026"}) {
    EXPECT_NE(text.find(item), std::string::npos) << item;
  }
  EXPECT_EQ(Cells(screen().Row(7), 5, 19), "Contact / Last Name");
  EXPECT_EQ(Cells(screen().Row(2), 47, 6), "Sunday");
  EXPECT_EQ(Cells(screen().Row(2), 57, 17), "December 20, 2026");
  EXPECT_EQ(screen().AttrAt(5, 10), 0x1e);
}

TEST_F(MainMenuTest, EnterAndTabRunTheHighlightedItemAndTheBarStays) {
  // Enter runs CLIENT, Down and Tab run COMPANY, and the second Enter runs COMPANY again because
  // the bar did not move.
  screen().Type("{Enter}{Down}{Tab}{Enter}");
  screen().Type(kQuit);
  MAIN_MENU(p());
  EXPECT_EQ(calls_, (std::vector<std::string>{"CLIENT", "COMPANY", "COMPANY"}));
}

TEST_F(MainMenuTest, ShiftTabRunsTheHighlightedItemAndTheMenuComesBack) {
  screen().Type("{Down}{Shift-Tab}{Up}{Enter}");
  screen().Type(kQuit);
  MAIN_MENU(p());
  EXPECT_EQ(calls_, (std::vector<std::string>{"COMPANY", "CLIENT"}));
}

TEST_F(MainMenuTest, EscAndCtrlEnterRunNothingAndNeverLeave) {
  // The last Enter still runs the first item, so the four keys before it neither left the menu nor
  // moved the bar.
  screen().Type("{Esc}{Esc}{Esc}{Ctrl-Enter}{Enter}");
  screen().Type(kQuit);
  MAIN_MENU(p());
  EXPECT_EQ(calls_, (std::vector<std::string>{"CLIENT"}));
}

TEST_F(MainMenuTest, F2OpensTheCalendarKeepingActionAndTheBar) {
  p().ACTION = 3;
  screen().Type("{Down}{F2}{Enter}");
  screen().Type(kQuit);
  MAIN_MENU(p());
  EXPECT_EQ(calls_, (std::vector<std::string>{"POPCAL", "COMPANY"}));
  EXPECT_EQ(actions_[0], 3);
}

TEST_F(MainMenuTest, F1ShowsTheMenusHelp) {
  p().screen.SetHelpFile(Program::kHelpFile);
  screen().Type("{F1}");
  EXPECT_THROW(MAIN_MENU(p()), screen::KeyScriptExhausted);
  EXPECT_NE(screen().Text().find("THE MAIN MENU"), std::string::npos) << screen().Text();
}

TEST_F(MainMenuTest, ItemNotBuiltYetSaysSo) {
  screen().Type("{Down}{Down}{Enter}");  // Other Contacts
  // The test stops while the message waits for its key.
  EXPECT_THROW(MAIN_MENU(p()), screen::KeyScriptExhausted);
  EXPECT_NE(screen().Row(25).find("This function is not available yet"), std::string::npos);
}

TEST_F(MainMenuTest, AfterMidnightTheNewDayIsShown) {
  p().Register(proc::CLIENT, [this](Program&) { s_.clock().today += 1; });
  screen().Type("{Enter}");
  // End without Enter only moves the bar, so the menu is still on the screen when the keys run
  // out.
  screen().Type("{End}");
  EXPECT_THROW(MAIN_MENU(p()), screen::KeyScriptExhausted);
  EXPECT_EQ(Cells(screen().Row(2), 47, 6), "Monday");
  EXPECT_EQ(Cells(screen().Row(2), 57, 17), "December 21, 2026");
}

}  // namespace
}  // namespace brinmore

namespace brinmore {
namespace {

TEST_F(MainMenuTest, F3OpensFindAndTheBarStays) {
  // F3 is pressed on the second item, and the Enter after it must run that item, COMPANY.
  screen().Type("{Down}{F3}{Enter}{End}{Enter}");
  MAIN_MENU(p());
  EXPECT_EQ(calls_, (std::vector<std::string>{"FIND", "COMPANY"}));
}

}  // namespace
}  // namespace brinmore
