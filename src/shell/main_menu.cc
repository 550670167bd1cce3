/*
 * Draws the home screen and keeps starting the chosen procedures by name until "Quit" is picked.
 * Each pass of the loop refreshes the date, shows the window, waits for a key and acts on the
 * field it was pressed in. Two hidden fields stand before the menu and catch backward moves, so
 * that the cursor can be sent to the menu again.
 */
#include "shell/main_menu.h"

#include <array>
#include <string>

#include "data/dates.h"
#include "data/text.h"
#include "shell/program.h"

namespace brinmore {

using screen::Border;
using screen::Window;

namespace {

struct MenuItem {
  std::u32string_view text;
  const char* procedure;  // nullptr: "Quit"
};

// The order is the order on screen, and the choice number minus one is the index here. Text and
// procedure name therefore move together when a line is added or moved.
constexpr std::array<MenuItem, 12> kItems{{
    {U"Contact / Last Name", "CLIENT"},
    {U"Contact / Company", "COMPANY"},
    {U"Other Contacts", "CONTACT_TABL"},
    {U"Hot List", "HOT_MENU"},
    {U"Next Contact Date", "CLIENTDATE"},
    {U"History by Activity", "HIS_BY_ACT"},
    {U"Selection Menu", "SELECT_MENU"},
    {U"Calendar", "APT_CALNDRM"},
    {U"Reports and Letters", "RPT_MENU"},
    {U"Personal Records", "PER_RECORDS"},
    {U"Utilities", "UT_MENU"},
    {U"Quit", nullptr},
}};

// Counts the two hidden fields added ahead of the menu; adding or removing one changes this
// number.
constexpr int kMenuField = 3;

void DrawFrame(Window& win) {
  win.Box(1, 1, 3, 80, Border::kSingle);
  win.Write(2, 29, U"R1.8");
  win.Box(4, 1, 6, 32, Border::kDouble);
  win.Write(5, 2, Center(U"Brinmore", 30));
  // The menu box hangs from the title box: its top border is the title
  // box's bottom one.
  win.Box(6, 1, 19, 32, Border::kDouble);
  // These joints replace the corners of the lower box, so they have to be written after it.
  win.Write(6, 1, U"╠");
  win.Write(6, 32, U"╣");
  win.Write(21, 5, U"Hit F1 for HELP Anywhere");
  win.Write(22, 5, U"within the Program");
}

}  // namespace

void MAIN_MENU(Program& p) {
  Window win(p.screen, {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = screen::kYellowOnBlue,
                        .help = "MAIN"});
  DrawFrame(win);
  std::u32string day_name;
  std::u32string long_date;
  std::u32string chosen;
  win.AddHidden(2, 79);
  win.AddHidden(2, 79);
  std::vector<std::u32string> items;
  for (const MenuItem& item : kItems) items.emplace_back(item.text);
  // Twelve items from row 7 on end at row 18, just above the bottom border at row 19. One more
  // item would need a taller box.
  win.AddMenu(7, 6, items, screen::Binding(chosen), {.width = 22});
  // A nine-letter name such as "Wednesday" fills columns 48 to 56, leaving one blank before the
  // date.
  win.AddDisplay(2, 48, screen::Picture::String(9), screen::Binding(day_name, 9));
  win.AddDisplay(2, 58, screen::Picture::String(21), screen::Binding(long_date, 21));
  win.HideCursor();
  win.Select(kMenuField);

  for (;;) {
    // Read anew on every pass, so a program left running past midnight shows the new day after the
    // next key.
    int32_t today = p.Today();
    p.screen.SetToday(today);
    day_name = FromUtf8(dates::DayNameLong(dates::Weekday(today)));
    long_date = FromUtf8(dates::FormatLongDate(today));
    win.Display();

    win.ClearAlerts();
    win.Alert({screen::kCtrlEnter, screen::kTab, screen::kShiftTab, screen::kF2});
    win.Accept();

    int field = win.field();
    switch (win.key()) {
      case screen::kF2: {
        // The calendar may change ACTION, so the value is put back before the menu goes on.
        int16_t saved = p.ACTION;
        p.Call("POPCAL");
        p.ACTION = saved;
        win.Select(screen::kCurrentField);
        continue;
      }
      case screen::kTab:
        win.Update(field, field);
        break;
      case screen::kShiftTab:
        if (field != 1) {
          win.Update(field, field);
          win.Select(screen::kPreviousField);
        }
        break;
      case screen::kCtrlEnter:
        win.Update();
        win.Select(screen::kCurrentField);
        continue;
      default:
        break;
    }

    if (field == 1) {
      // Esc never leaves the main menu: the key is dropped.
      win.Select(kMenuField);
      continue;
    }
    if (field == 2) {
      // Esc moves on to field 1, which sends the cursor back to the menu; other keys return there
      // directly.
      win.Select(win.key() == screen::kEsc ? 1 : kMenuField);
      continue;
    }
    if (field == kMenuField) {
      int item = win.choice(kMenuField);
      // Guards the index below: 1 gives element 0 and 12 gives element 11, while anything else
      // shows the menu again.
      if (item < 1 || item > static_cast<int>(kItems.size())) continue;
      const MenuItem& chosen_item = kItems[static_cast<std::size_t>(item - 1)];
      if (chosen_item.procedure == nullptr) return;
      p.Call(chosen_item.procedure);
      // After Shift-Tab the move to the previous field, selected above, is left standing.
      if (win.key() != screen::kShiftTab) win.Select(kMenuField);
    }
  }
}

}  // namespace brinmore
