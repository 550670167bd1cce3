#include "schedule/appointment_calendar.h"

#include <string>

#include "text/dates.h"
#include "record/record.h"
#include "screen/screen.h"
#include "text/text.h"
#include "common/weekday.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using screen::Window;

namespace {

// Layout, in window rows and columns from the calendar's top row `top`:
//
//   row        content
//   top        the day headings "SUN" .. "SAT", one over each cell
//   top+1      the grid's top line
//   top+2 ..   six week rows of cells, 3 rows each: the day number (two
//   top+19     wide) on the first, the marker on the second, the cell's
//              bottom line on the third
//
// Columns: the month name, a blank and the year run downwards in column 11;
// the grid's left line is column 14 and each cell is 8 columns, 7 inside
// and its right line.
constexpr int kWeeks = 6;
constexpr int kCellRows = 3;
constexpr int kCellCols = 8;
constexpr int kNameCol = 11;
constexpr int kGridLeft = 14;
constexpr int kCells = kWeeks * 7;
constexpr uint8_t kNumberAttr = screen::Attr(screen::kWhite, screen::kBlue);
constexpr uint8_t kMarkerAttr = screen::Attr(screen::kLightCyan, screen::kBlue);

struct CalendarSetup {
  screen::WindowOptions window;
  int top;                // window row of the headings
  ProcName day_list;      // the procedure Enter runs
};

class AppointmentCalendar {
 public:
  AppointmentCalendar(Program& p, const CalendarSetup& setup)
      : p_(p), setup_(setup), win_(p.screen, setup.window) {}

  void Run() {
    win_.HideCursor();
    DrawFrame();
    GoToToday();
    for (;;) {
      DrawMonth();
      win_.Accept();
      switch (win_.key()) {
        case screen::kEsc: return;
        case screen::kLeft: Move(-1); break;
        case screen::kRight: Move(+1); break;
        case screen::kUp: Move(-7); break;
        case screen::kDown: Move(+7); break;
        case screen::kPgUp: ShowMonth(month_ - 1, year_); break;
        case screen::kPgDn: ShowMonth(month_ + 1, year_); break;
        case screen::kCtrlPgUp: ShowMonth(month_, year_ - 1); break;
        case screen::kCtrlPgDn: ShowMonth(month_, year_ + 1); break;
        case screen::kCtrlHome: GoToToday(); break;
        case screen::kEnter: OpenDay(); break;
        default: break;
      }
    }
  }

 private:
  int FirstWeekday() const { return dates::Weekday(dates::Date(month_, 1, year_)); }
  // Day of the month in a cell; 0 for a cell outside the month.
  int DayInCell(int cell) const {
    const int day = cell - FirstWeekday() + 1;
    return day >= 1 && day <= dates::DaysInMonth(month_, year_) ? day : 0;
  }
  int CellRow(int cell) const { return setup_.top + 2 + kCellRows * (cell / 7); }
  int CellCol(int cell) const { return kGridLeft + 1 + kCellCols * (cell % 7); }

  void GoToToday() {
    // A clock outside the calendar's years opens on the nearest day it has.
    int32_t today = p_.Today();
    if (today < dates::kFirstDay) today = dates::kFirstDay;
    if (today > dates::kLastDay) today = dates::kLastDay;
    month_ = dates::Month(today);
    year_ = dates::Year(today);
    cell_ = FirstWeekday() + dates::Day(today) - 1;
  }

  // A month outside 1801-2099 has no days to show: the key beeps and the
  // calendar stays where it is.
  void ShowMonth(int month, int year) {
    if (month < 1) {
      month = 12;
      --year;
    } else if (month > 12) {
      month = 1;
      ++year;
    }
    if (year < dates::kFirstYear || year > dates::kLastYear) {
      p_.screen.Beep();
      return;
    }
    month_ = month;
    year_ = year;
  }

  void Move(int cells) {
    const int to = cell_ + cells;
    if (to >= 0 && to < kCells) cell_ = to;
  }

  // An empty cell stands for day 0, the last day of the month before.
  void OpenDay() {
    const int32_t day = dates::Date(month_, DayInCell(cell_), year_);
    if (day == 0) {  // the day before 1 January 1801
      p_.screen.Beep();
      return;
    }
    p_.APP.Clear();
    p_.APP.DATE = day;
    p_.Call(setup_.day_list);
  }

  void DrawFrame() {
    const int top = setup_.top;
    for (int wd = 0; wd < 7; ++wd)
      win_.Write(top, kGridLeft + kCellCols * wd + 3, common::WeekdayNameOf(wd, common::WeekdayStyle::kUpper3));
    const int right = kGridLeft + kCellCols * 7;
    for (int week = 0; week <= kWeeks; ++week) {
      const int row = top + 1 + kCellRows * week;
      const bool first = week == 0;
      const bool last = week == kWeeks;
      for (int c = kGridLeft; c <= right; ++c) {
        const bool joint = (c - kGridLeft) % kCellCols == 0;
        char32_t ch = U'─';
        if (joint) {
          if (c == kGridLeft) ch = first ? U'┌' : last ? U'└' : U'├';
          else if (c == right) ch = first ? U'┐' : last ? U'┘' : U'┤';
          else ch = first ? U'┬' : last ? U'┴' : U'┼';
        }
        win_.Write(row, c, std::u32string(1, ch));
      }
      if (last) break;
      for (int r = row + 1; r < row + kCellRows; ++r)
        for (int c = kGridLeft; c <= right; c += kCellCols) win_.Write(r, c, U"│");
    }
  }

  // Whether the day's first appointment in APP:DATEKEY order has a time.
  bool HasTimedAppointment(int32_t day) {
    p_.APP.DATE = day;
    p_.APP.Get(p_.APP.DATEKEY);
    if (p_.engine.ErrorCode() == record::kRecordNotFound) return false;
    CHKERR(p_, BRINMORE_HERE);
    return p_.APP.TIME != 0;
  }

  void DrawMonth() {
    // The month name and year downwards, left of the grid.
    const std::u32string name =
        FromUtf8(TrimRight(dates::MonthNameUpper(month_)) + " " + std::to_string(year_));
    const std::u32string column = Fit(name, 14);
    for (int i = 0; i < 14; ++i) win_.Write(setup_.top + 2 + i, kNameCol, std::u32string(1, column[i]));

    for (int cell = 0; cell < kCells; ++cell) {
      const int row = CellRow(cell);
      const int col = CellCol(cell);
      const int day = DayInCell(cell);
      std::u32string number = U"  ";
      std::u32string marker = U"    ";
      if (day != 0) {
        number = FromUtf8((day < 10 ? " " : "") + std::to_string(day));
        if (HasTimedAppointment(dates::Date(month_, day, year_))) marker = U"APPT";
      }
      const bool selected = cell == cell_;
      const uint8_t number_attr = selected ? screen::kBlackOnGrey : kNumberAttr;
      const uint8_t marker_attr = selected ? screen::kBlackOnGrey : kMarkerAttr;
      win_.Write(row, col, U" " + number + U"    ", number_attr);
      win_.Write(row + 1, col, U"  " + marker + U" ", marker_attr);
    }
  }

  Program& p_;
  const CalendarSetup& setup_;
  Window win_;
  int month_ = 1;
  int year_ = dates::kLastYear;
  int cell_ = 0;
};

const CalendarSetup kContactCalendar{
    .window = {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = screen::kYellowOnBlue,
               .border = screen::Border::kDouble, .help = "CAL1"},
    .top = 3,
    .day_list = proc::APPOINT_TBL,
};

const CalendarSetup kMainCalendar{
    .window = {.row = 4, .col = 1, .rows = 22, .cols = 80, .attr = screen::kYellowOnBlue,
               .border = screen::Border::kDouble, .help = "CAL1"},
    .top = 2,
    .day_list = proc::APPT_TBL2,
};

}  // namespace

void APT_CALNDR(Program& p) {
  AppointmentCalendar calendar(p, kContactCalendar);
  calendar.Run();
}

void APT_CALNDRM(Program& p) {
  AppointmentCalendar calendar(p, kMainCalendar);
  calendar.Run();
}

}  // namespace brinmore
