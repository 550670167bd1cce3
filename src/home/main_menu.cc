#include "home/main_menu.h"

#include "home/find_screen.h"

#include <string>

#include "text/dates.h"
#include "text/text.h"
#include "files/joined_write.h"
#include "machinery/menu/menu.h"
#include "common/weekday.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using menu::KeyUse;
using screen::Border;

namespace {

void DrawFrame(menu::Menu& m) {
  screen::Window& win = m.window();
  win.Box(1, 1, 3, 80, Border::kSingle);
  win.Write(2, 29, FromUtf8(Program::kVersion));
  win.Box(4, 1, 6, 32, Border::kDouble);
  win.Write(5, 2, Center(U"Brinmore", 30));
  // The menu box hangs from the title box: its top border is the title
  // box's bottom one.
  win.Box(6, 1, 19, 32, Border::kDouble);
  win.Write(6, 1, U"╠");
  win.Write(6, 32, U"╣");
  win.Write(21, 5, U"Hit F1 for HELP Anywhere");
  win.Write(22, 5, U"within the Program");
}

// Day and date are read afresh before every key, so a menu left open past
// midnight shows the new day as soon as the user comes back to it.
void ShowToday(menu::Menu& m) {
  Program& p = m.p();
  // What an import killed meanwhile on another station left half written
  // is undone here (unless its importer still runs), so a station that was
  // running before it never goes on seeing the half.
  if (!files::FinishJoinedWrites(p.files)) CHKERR(p, BRINMORE_HERE);
  const int32_t today = p.Today();
  p.screen.SetToday(today);
  m.window().Write(2, 48, Fit(common::WeekdayName(today, common::WeekdayStyle::kLong), 9));
  m.window().Write(2, 58, Fit(FromUtf8(dates::FormatLongDate(today)), 21));
}

}  // namespace

void MAIN_MENU(Program& p) {
  menu::RunMenu(p, {
      .window = {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = screen::kYellowOnBlue, .help = "MAIN"},
      // Two fields that only catch keys, out of sight at the end of row 2.
      .hidden = {{2, 79}, {2, 79}},
      .at = {7, 6},
      .menu = {.width = 22},
      .items = {{.text = U"Contact / Last Name", .procedure = proc::CLIENT},
                {.text = U"Contact / Company", .procedure = proc::COMPANY},
                {.text = U"Other Contacts", .procedure = proc::CONTACT_TABL},
                {.text = U"Hot List", .procedure = proc::HOT_MENU},
                {.text = U"Next Contact Date", .procedure = proc::CLIENTDATE},
                {.text = U"History by Activity", .procedure = proc::HIS_BY_ACT},
                {.text = U"Selection Menu", .procedure = proc::SELECT_MENU},
                {.text = U"Calendar", .procedure = proc::APT_CALNDRM},
                {.text = U"Reports and Letters", .procedure = proc::RPT_MENU},
                {.text = U"Personal Records", .procedure = proc::PER_RECORDS},
                {.text = U"Utilities", .procedure = proc::UT_MENU},
                {.text = U"Quit", .leaves = true}},
      // The home screen has nothing to go back to: Esc and Ctrl-Esc are
      // dropped, and only "Quit" ends the program.
      .keys = {{screen::kF2, KeyUse::kCalendar},
               {screen::kF3, KeyUse::kCall, proc::FIND},
               {screen::kTab, KeyUse::kChoose},
               {screen::kShiftTab, KeyUse::kChooseAndBack},
               {screen::kCtrlEnter, KeyUse::kStay}},
      .esc_leaves = false,
      .paint = DrawFrame,
      .before_key = ShowToday,
  });
}

void RegisterHome(Program& p) {
  p.Register(proc::MAIN_MENU, MAIN_MENU);
  p.Register(proc::FIND, FIND);
}

}  // namespace brinmore
