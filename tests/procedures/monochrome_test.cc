// Without colour (NO_COLOR, or a terminal that has none) every kind of screen
// still shows where the user is: the style the terminal gives the focused
// item (a menu's or a list's bar, a calendar's day, a choice) differs from
// the style of the items beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "contacts/client.h"
#include "contacts/register.h"
#include "files/demo.h"
#include "home/main_menu.h"
#include "letters/getdevice.h"
#include "letters/register.h"
#include "letters/view.h"
#include "personal/register.h"
#include "schedule/date_finder.h"
#include "schedule/register.h"
#include "screen/terminal/paint.h"
#include "selection/register.h"
#include "shell/startup.h"
#include "support/station.h"
#include "utilities/utilities_menu.h"

namespace brinmore {
namespace {

using screen::CellStyle;
using screen::ColourMode;
using screen::StyleOf;

struct Cell {
  int row, col;
};

std::string Describe(const CellStyle& s) {
  return std::string(s.reverse ? "reverse" : "plain") + (s.bold ? "+bold" : "");
}

TEST(Monochrome, EveryKindOfScreenShowsItsFocusWithoutColour) {
  uint8_t flag = 0;
  const struct {
    const char* kind;
    std::function<void(Program&)> run;
    const char* keys;
    Cell focus;
    Cell beside;
  } cases[] = {
      {"menu: the main menu's bar", [](Program& p) { MAIN_MENU(p); }, "", {7, 6}, {8, 6}},
      {"list: the contact list's bar", [](Program& p) { CLIENT(p); }, "", {8, 6}, {9, 6}},
      {"form: the contact form's Y/N choice", [](Program& p) { CLIENT(p); }, "{Down}{Enter}", {15, 19}, {15, 22}},
      {"dialog: the destination's bar", [&flag](Program& p) { p.ACTION = 2; letters::GETDEVICE_(p, flag); }, "",
       {11, 42}, {11, 50}},
      {"dialog: the destination's choice, the focus gone", [&flag](Program& p) { p.ACTION = 2; letters::GETDEVICE_(p, flag); },
       "{Enter}", {11, 42}, {11, 50}},
      // On a cyan window: the 20th against the 21st.
      {"calendar dialog: the date finder's day", [](Program& p) { DATEFINDER(p, 0); }, "", {15, 27}, {15, 31}},
      {"viewer: its status line over the text", [](Program& p) { letters::VIEW_(p, U"REPORT.TXT"); }, "", {1, 5},
       {2, 5}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    ASSERT_TRUE(files::CreateDemoFiles(dir.path(), 20, dates::FromCivil(2026, 12, 20)));
    std::ofstream(dir.path() / "REPORT.TXT") << "first line\r\nsecond line\r\nthird line\r\n";
    testing::Station s(dir.path());
    Program& p = s.p();
    G_OPENFILES(p);
    RegisterHome(p);
    RegisterSchedule(p);
    RegisterLetters(p);
    RegisterContacts(p);
    RegisterSelection(p);
    RegisterPersonal(p);
    RegisterUtilities(p);
    s.screen().Type(c.keys);
    EXPECT_THROW(c.run(p), screen::KeyScriptExhausted) << c.kind;
    const CellStyle focus = StyleOf(s.screen().AttrAt(c.focus.row, c.focus.col), ColourMode::kMono);
    const CellStyle beside = StyleOf(s.screen().AttrAt(c.beside.row, c.beside.col), ColourMode::kMono);
    EXPECT_TRUE(focus.reverse != beside.reverse || focus.bold != beside.bold)
        << c.kind << ": both " << Describe(focus) << "\n"
        << s.screen().Text() << s.screen().Attributes();
  }
}

}  // namespace
}  // namespace brinmore
