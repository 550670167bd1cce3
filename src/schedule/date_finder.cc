#include "schedule/date_finder.h"

#include <string>

#include "text/dates.h"
#include "screen/screen.h"
#include "text/text.h"
#include "shell/program.h"

namespace brinmore {

using screen::Window;

namespace schedule {

bool InCalendarLimits(int32_t day) { return day >= dates::kFirstDay && day <= dates::kLastDay; }

std::optional<int32_t> FinderStep(screen::KeyCode key, int32_t cursor, int32_t start) {
  const int d = dates::Day(cursor);
  const int m = dates::Month(cursor);
  const int y = dates::Year(cursor);
  const int weekday = dates::Weekday(cursor);
  switch (key) {
    case screen::kLeft: return cursor - 1;
    case screen::kRight: return cursor + 1;
    case screen::kUp: return cursor - 7;
    case screen::kDown: return cursor + 7;
    case screen::kHome: return dates::Date(m, 1, y);
    // The month's own length, not "the day before the 1st of the next
    // month": that next month does not exist after December 2099.
    case screen::kEnd: return dates::Date(m, dates::DaysInMonth(m, y), y);
    // A day past the end of the new month counts on into the one after, as
    // Date() does: 31 January + PgDn is 3 March (2 March in a leap year).
    case screen::kPgUp: return m == 1 ? dates::Date(12, d, y - 1) : dates::Date(m - 1, d, y);
    case screen::kPgDn: return dates::Date(m + 1, d, y);
    case screen::kCtrlPgUp: return dates::Date(m, d, y - 1);
    case screen::kCtrlPgDn: return dates::Date(m, d, y + 1);
    case screen::kCtrlLeft: return cursor - weekday;
    case screen::kCtrlRight: return cursor + (6 - weekday);
    case screen::kCtrlHome: return start;
    case screen::kCtrlEnd: return dates::Date(12, 31, y);
    default: return std::nullopt;
  }
}

GridCell CellOfDay(int month, int year, int day) {
  const int w = dates::Weekday(dates::Date(month, 1, year));
  const int slot = day + w - 1;
  return {slot / 7, slot % 7};
}

}  // namespace schedule

namespace {

// Window layout (window rows and columns):
//
//   row  content
//    2   the month title, 14 wide, centred; "Out of Limits!" in its place
//    3   "Sun Mon Tue Wed Thu Fri Sat"
//   5-10 the six week rows; a day takes four columns: a blank, its number
//        (two wide) and the check mark beside the start day
constexpr int kTitleRow = 2;
constexpr int kHeadingRow = 3;
constexpr int kFirstWeekRow = 5;
constexpr int kWeeks = 6;
constexpr int kDayWidth = 4;
constexpr int kTitleWidth = 14;
constexpr char32_t kCheckMark = U'√';

struct CalendarLook {
  screen::WindowOptions window;
  int grid_left;       // window column where Sunday's four columns begin
  uint8_t check_attr;  // the check mark beside the start day
};

class MonthCalendar {
 public:
  MonthCalendar(Program& p, const CalendarLook& look, int32_t start)
      : p_(p), look_(look), win_(p.screen, look.window), start_(start), cursor_(start) {}

  // Runs until Enter, which returns the cursor day when picking (and is
  // ignored otherwise), or Esc, which returns nullopt.
  std::optional<int32_t> Run(bool picking) {
    win_.HideCursor();
    win_.Write(kHeadingRow, look_.grid_left + 1, U"Sun Mon Tue Wed Thu Fri Sat");
    for (;;) {
      Draw();
      win_.Accept();
      const screen::KeyCode key = win_.key();
      out_of_limits_ = false;
      if (key == screen::kEsc) return std::nullopt;
      if (key == screen::kEnter) {
        if (picking) return cursor_;
        continue;
      }
      const std::optional<int32_t> next = schedule::FinderStep(key, cursor_, start_);
      if (!next) continue;
      if (schedule::InCalendarLimits(*next)) {
        cursor_ = *next;
      } else {
        out_of_limits_ = true;
        p_.screen.Beep();
        cursor_ = start_;
      }
    }
  }

 private:
  int DayCol(int weekday) const { return look_.grid_left + kDayWidth * weekday; }

  void Draw() {
    const int m = dates::Month(cursor_);
    const int y = dates::Year(cursor_);
    const int title_col = 2 + (win_.cols() - 2 - kTitleWidth) / 2;
    const std::u32string title =
        out_of_limits_ ? std::u32string(U"Out of Limits!")
                       : FromUtf8(TrimRight(dates::MonthNameUpper(m)) + " " + std::to_string(y));
    win_.Write(kTitleRow, title_col, Center(title, kTitleWidth));

    // The whole grid is drawn each time: the selector and the check mark
    // move with it, and six rows cost nothing to repaint.
    win_.Blank(kFirstWeekRow, 2, kFirstWeekRow + kWeeks - 1, win_.cols() - 1);
    const bool start_month = dates::Month(start_) == m && dates::Year(start_) == y;
    const int days = dates::DaysInMonth(m, y);
    for (int k = 1; k <= days; ++k) {
      const schedule::GridCell cell = schedule::CellOfDay(m, y, k);
      const int row = kFirstWeekRow + cell.week;
      const int col = DayCol(cell.weekday);
      std::u32string number = FromUtf8((k < 10 ? "  " : " ") + std::to_string(k));
      if (k == dates::Day(cursor_)) {
        win_.Write(row, col, number, screen::kBlackOnGrey);
      } else {
        win_.Write(row, col, number);
      }
      if (start_month && k == dates::Day(start_)) {
        win_.Write(row, col + 3, std::u32string(1, kCheckMark), look_.check_attr);
      }
    }
  }

  Program& p_;
  const CalendarLook& look_;
  Window win_;
  const int32_t start_;
  int32_t cursor_;
  bool out_of_limits_ = false;
};

const CalendarLook kFinderLook{
    .window = {.row = 8, .col = 25, .rows = 11, .cols = 31, .attr = screen::kBlackOnCyan,
               .border = screen::Border::kSingle, .help = "DATEFINDER"},
    .grid_left = 2,
    .check_attr = screen::Attr(screen::kYellow, screen::kCyan),
};

const CalendarLook kPopupLook{
    .window = {.row = 1, .col = 44, .rows = 11, .cols = 33,
               .attr = screen::Attr(screen::kWhite, screen::kBrown),
               .border = screen::Border::kSingle, .shadow = true, .shadow_below = false,
               .help = "POPCAL"},
    .grid_left = 3,
    .check_attr = screen::Attr(screen::kYellow, screen::kBrown),
};

// The clock of a machine set past the calendar's range must not open the
// calendar on a day it cannot show.
int32_t ClampToLimits(int32_t day) {
  if (day < dates::kFirstDay) return dates::kFirstDay;
  if (day > dates::kLastDay) return dates::kLastDay;
  return day;
}

}  // namespace

int32_t DATEFINDER(Program& p, int32_t given) {
  const int32_t today = p.Today();
  int32_t start = given < today ? today : given;
  if (!schedule::InCalendarLimits(start)) start = ClampToLimits(today);
  MonthCalendar calendar(p, kFinderLook, start);
  return calendar.Run(/*picking=*/true).value_or(given);
}

void POPCAL(Program& p) {
  MonthCalendar calendar(p, kPopupLook, ClampToLimits(p.Today()));
  calendar.Run(/*picking=*/false);
}

}  // namespace brinmore
