/*
 * Feeds scripted keys to RunMenu on a headless screen and checks which items ran, the ACTION each
 * one saw and the state left afterwards. The fixture's constructor registers procedures that log
 * into calls_ and actions_, and the hook from Member() logs into the same two vectors, so their
 * order shows the order of the run. Keys are queued with Type before RunMenu is called, because
 * the call returns only once the menu has been left.
 */
#include "machinery/menu/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/station.h"

namespace brinmore::menu {
namespace {

using testing::Station;
using testing::TempDir;

// A pop-up of three items: "One" and "Two" call procedures of those names,
// "Hook" runs a hook of the menu's own. Every procedure notes the ACTION it
// was called with and leaves another one behind.
class MenuTest : public ::testing::Test {
 protected:
  // The lambda copies name, since the loop variable is gone by the time a procedure runs. No test
  // sets ACTION to 77, so a value not put back shows up in the next entry of actions_ or in the
  // final check.
  MenuTest() : s_(dir_.path()) {
    for (ProcName name : {proc::HOT_TBL, proc::HOTBUILD, proc::POPCAL}) {
      p().Register(name, [this, name](Program& pr) {
        calls_.push_back(std::string(name.view()));
        actions_.push_back(pr.ACTION);
        pr.ACTION = 77;
      });
    }
  }
  // The item position counts from the window's corner as 1: row 4 + 3 - 1 = 6 and column 40 + 4 -
  // 1 = 43, the cell the screen test looks at.
  MenuMember Member() {
    return {
        .window = {.row = 4, .col = 40, .rows = 7, .cols = 20, .border = screen::Border::kDouble,
                   .title = U"Test Menu"},
        .at = {3, 4},
        .items = {{.text = U"One", .procedure = proc::HOT_TBL},
                  {.text = U"Two", .procedure = proc::HOTBUILD},
                  {.text = U"Hook",
                   .run =
                       [this](Menu& m) {
                         calls_.push_back("hook");
                         actions_.push_back(m.p().ACTION);
                         m.p().ACTION = 66;
                       }}},
    };
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  TempDir dir_;
  Station s_;
  std::vector<std::string> calls_;
  std::vector<int> actions_;
};

TEST_F(MenuTest, ItemsRunInTurnWithActionKeptAndTheMenuStaysUntilLeft) {
  struct Case {
    const char* name;
    const char* keys;
    bool zero_action;
    std::vector<std::string> calls;
    std::vector<int> actions;
  };
  const std::vector<Case> cases = {
      {"Enter, Tab and Shift-Tab choose; Esc leaves", "{Enter}{Down}{Tab}{Down}{Shift-Tab}{Esc}", false,
       {"HOT_TBL", "HOTBUILD", "hook"}, {5, 5, 5}},
      {"a letter moves the bar; Ctrl-Esc leaves", "h{Enter}t{Enter}{Ctrl-Esc}", false, {"hook", "HOTBUILD"}, {5, 5}},
      {"Ctrl-Enter runs nothing", "{Down}{Ctrl-Enter}{Esc}", false, {}, {}},
      {"ACTION 0 for each item", "{Enter}{End}{Enter}{Esc}", true, {"HOT_TBL", "hook"}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the logs of the previous case have to go first.
    calls_.clear();
    actions_.clear();
    p().ACTION = 5;
    MenuMember m = Member();
    m.zero_action = c.zero_action;
    screen().Type(c.keys);
    RunMenu(p(), m);
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(actions_, c.actions);
    EXPECT_EQ(p().ACTION, 5);
  }
}

TEST_F(MenuTest, TheCalendarKeepsActionAndTheBarWhereTheUserLeftIt) {
  // POPCAL leaves 77 behind, yet the hook after it must still see 3.
  p().ACTION = 3;
  // Two chosen, the bar moved on to Hook, then the calendar: Enter runs Hook.
  screen().Type("{Down}{Enter}{Down}{F2}{Enter}{Esc}");
  RunMenu(p(), Member());
  EXPECT_EQ(calls_, (std::vector<std::string>{"HOTBUILD", "POPCAL", "hook"}));
  EXPECT_EQ(actions_, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(p().ACTION, 3);
}

TEST_F(MenuTest, AMenuThatClosesAfterAnItemOrOnALeavingItem) {
  MenuMember once = Member();
  once.stays_open = false;
  screen().Type("{Down}{Enter}");
  RunMenu(p(), once);
  EXPECT_EQ(calls_, (std::vector<std::string>{"HOTBUILD"}));

  MenuMember home = Member();
  home.items.push_back({.text = U"Quit", .leaves = true});
  home.esc_leaves = false;
  calls_.clear();
  // Both Esc keys are ignored, Enter runs One, End moves to Quit, and Enter there leaves without a
  // call.
  screen().Type("{Esc}{Esc}{Enter}{End}{Enter}");
  RunMenu(p(), home);
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"HOT_TBL"}));
}

TEST_F(MenuTest, ShowsItsWindowAndRestoresTheScreenOnLeaving) {
  screen().Type("{Esc}");
  RunMenu(p(), Member());
  // The last frame shown had the menu open with the bar on its first item.
  EXPECT_NE(screen().Row(4).find("Test Menu"), std::string::npos);
  EXPECT_NE(screen().Row(6).find("One"), std::string::npos);
  EXPECT_EQ(screen().AttrAt(6, 43), screen::kBlackOnGrey);
  // The program's own screen is blank again here, while the backend still holds the last frame.
  EXPECT_EQ(p().screen.CharAt(6, 43), U' ');
}

}  // namespace
}  // namespace brinmore::menu
