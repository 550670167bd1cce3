#include "schedule/date_input.h"

#include <string>

#include "data/dates.h"
#include "data/screen/screen.h"
#include "data/text.h"
#include "shell/program.h"

namespace brinmore {

using screen::Binding;
using screen::Picture;
using screen::Window;

namespace {

// The weekday beside a date entry; blank while the entry holds no date.
std::u32string WeekdayOf(int32_t date) {
  return date == 0 ? std::u32string(3, U' ') : FromUtf8(dates::DayNameUpper3(dates::Weekday(date)));
}

}  // namespace

void DATEINPUT(Program& p) {
  p.RANGE_FROM = p.Today();
  p.RANGE_TO = p.Today() + 7;
  std::u32string from_weekday;
  std::u32string to_weekday;

  Window win(p.screen, {.row = 10, .col = 12, .rows = 8, .cols = 55, .attr = screen::kYellowOnBlue,
                        .border = screen::Border::kDouble, .title = U"Input Date Range",
                        .help = "DATEINPUT"});
  win.Write(4, 4, U"Input Starting Date :");
  win.Write(5, 4, U"Input Ending Date   :");
  const int first = win.AddHidden(4, 4);
  const int from = win.AddEntry(4, 25, Picture::Date(), Binding(p.RANGE_FROM), {.help = "M1"});
  win.AddDisplay(4, 37, Picture::String(3), Binding(from_weekday, 3));
  win.AddDisplay(4, 41, Picture::AbbrevDate(), Binding(p.RANGE_FROM));
  const int to = win.AddEntry(5, 25, Picture::Date(), Binding(p.RANGE_TO), {.help = "M2"});
  win.AddDisplay(5, 37, Picture::String(3), Binding(to_weekday, 3));
  win.AddDisplay(5, 41, Picture::AbbrevDate(), Binding(p.RANGE_TO));
  const int pause = win.AddPause(7, 10, U"\"ENTER\" to Continue - \"ESC\" to Backup");

  auto date_of = [&](int field) -> int32_t& { return field == from ? p.RANGE_FROM : p.RANGE_TO; };
  win.Select(from);
  for (;;) {
    from_weekday = WeekdayOf(p.RANGE_FROM);
    to_weekday = WeekdayOf(p.RANGE_TO);
    win.Display();
    win.ClearAlerts();
    win.Alert({screen::kTab, screen::kCtrlEsc, screen::kCtrlEnter});
    win.Accept();
    const int field = win.field();
    const screen::KeyCode key = win.key();

    if (key == screen::kCtrlEsc) return;
    if (key == screen::kTab) {
      if (field == from || field == to) {
        // A date typed but not completed yet is where the finder opens;
        // one that does not read leaves the stored date to open on.
        win.Update(field, field);
        date_of(field) = p.DATEFINDER(date_of(field));
      } else {
        p.screen.Beep();
      }
      win.Select(screen::kCurrentField);
      continue;
    }
    if (key == screen::kCtrlEnter) {
      // Ctrl-Enter completes the prompt from any field, as it completes a
      // form, once the date being typed reads.
      if (field == pause || win.Update(field, field)) {
        p.ACTION = 0;
        return;
      }
      p.screen.Beep();
      win.Select(screen::kCurrentField);
      continue;
    }

    if (field == first) {
      if (key == screen::kEsc) return;
      win.Select(from);  // Up or Shift-Tab in the first date goes nowhere
      continue;
    }
    if (field == pause) {
      if (key == screen::kEnter) {
        p.ACTION = 0;
        return;
      }
      if (key == screen::kEsc || key == screen::kUp || key == screen::kShiftTab) {
        win.Select(to);
      } else {
        p.screen.Beep();
        win.Select(pause);
      }
      continue;
    }
    // A date completed forward: the engine moves on to the next field.
  }
}

}  // namespace brinmore
