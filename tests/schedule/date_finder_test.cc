/*
 * Checks the calendar's date arithmetic on its own, then the same moves through the finder's
 * window and the pop-up calendar. The window tests queue their keys first, because the call that
 * follows runs until those keys have closed it. They then read the last frame presented, which
 * stays readable after the call returns. Dates are day numbers, with 0 for no date, and the tests
 * that leave the clock alone count on the station's today being 20 December 2026.
 */
#include "schedule/date_finder.h"

#include <gtest/gtest.h>

#include <string>

#include "calendar_screen.h"
#include "text/dates.h"
#include "screen/help.h"
#include "text/text.h"
#include "schedule/register.h"
#include "support/help.h"
#include "support/station.h"

namespace brinmore {
namespace {

using dates::FromCivil;
using testing::CellsAt;
using testing::Station;
using testing::TempDir;
namespace k = screen;

struct StepCase {
  const char* what;
  k::KeyCode key;
  int32_t from;
  int32_t expected;  // 0: out of the calendar's range
};

TEST(FinderStep, KeysMoveTheCursorAsTheCalendarDoes) {
  const int32_t start = FromCivil(2026, 12, 20);
  // A month or year move keeps the day number and lets the excess run into the next month: 31
  // January 2027 plus a month is 31 February, three days past the 28th, so 3 March. In 2028
  // February has 29 days and the result is 2 March. Clamping to the month's end would fail these
  // rows.
  const StepCase cases[] = {
      {"Left across a month", k::kLeft, FromCivil(2027, 3, 1), FromCivil(2027, 2, 28)},
      {"Right across a year", k::kRight, FromCivil(2026, 12, 31), FromCivil(2027, 1, 1)},
      {"Up", k::kUp, FromCivil(2026, 12, 3), FromCivil(2026, 11, 26)},
      {"Down across a year", k::kDown, FromCivil(2026, 12, 28), FromCivil(2027, 1, 4)},
      {"Home", k::kHome, FromCivil(2026, 12, 20), FromCivil(2026, 12, 1)},
      {"End", k::kEnd, FromCivil(2026, 12, 20), FromCivil(2026, 12, 31)},
      {"End of a leap February", k::kEnd, FromCivil(2028, 2, 3), FromCivil(2028, 2, 29)},
      {"End of the last month", k::kEnd, FromCivil(2099, 12, 2), FromCivil(2099, 12, 31)},
      {"PgDn from 31 January", k::kPgDn, FromCivil(2027, 1, 31), FromCivil(2027, 3, 3)},
      {"PgDn from 31 January, leap year", k::kPgDn, FromCivil(2028, 1, 31), FromCivil(2028, 3, 2)},
      {"PgDn from December", k::kPgDn, FromCivil(2026, 12, 20), FromCivil(2027, 1, 20)},
      {"PgUp from January", k::kPgUp, FromCivil(2027, 1, 15), FromCivil(2026, 12, 15)},
      {"PgUp from 31 March", k::kPgUp, FromCivil(2027, 3, 31), FromCivil(2027, 3, 3)},
      {"Ctrl-PgUp from 29 February", k::kCtrlPgUp, FromCivil(2028, 2, 29), FromCivil(2027, 3, 1)},
      {"Ctrl-PgDn from 29 February", k::kCtrlPgDn, FromCivil(2028, 2, 29), FromCivil(2029, 3, 1)},
      {"Ctrl-Left from a Wednesday", k::kCtrlLeft, FromCivil(2026, 12, 23), FromCivil(2026, 12, 20)},
      {"Ctrl-Left on a Sunday", k::kCtrlLeft, FromCivil(2026, 12, 20), FromCivil(2026, 12, 20)},
      {"Ctrl-Right from a Wednesday", k::kCtrlRight, FromCivil(2026, 12, 30), FromCivil(2027, 1, 2)},
      {"Ctrl-Home", k::kCtrlHome, FromCivil(2031, 5, 5), start},
      {"Ctrl-End", k::kCtrlEnd, FromCivil(2027, 3, 5), FromCivil(2027, 12, 31)},
      {"PgDn from December 2099", k::kPgDn, FromCivil(2099, 12, 15), 0},
      {"Ctrl-PgDn from 2099", k::kCtrlPgDn, FromCivil(2099, 6, 1), 0},
      {"PgUp from January 1801", k::kPgUp, FromCivil(1801, 1, 20), 0},
      {"Left from 1 January 1801", k::kLeft, FromCivil(1801, 1, 1), 0},
      {"Right from 31 December 2099", k::kRight, FromCivil(2099, 12, 31), 0},
      {"Ctrl-Left from 1 January 1801", k::kCtrlLeft, FromCivil(1801, 1, 1), 0},
  };
  for (const StepCase& c : cases) {
    const std::optional<int32_t> to = schedule::FinderStep(c.key, c.from, start);
    // A move out of range still yields a date; the limits are a separate check, which the caller
    // has to make. An empty result means that the key is not a move at all.
    ASSERT_TRUE(to.has_value()) << c.what;
    if (c.expected == 0) {
      EXPECT_FALSE(schedule::InCalendarLimits(*to)) << c.what << ": " << *to;
    } else {
      EXPECT_EQ(*to, c.expected) << c.what << ": " << dates::FormatDate(*to);
    }
  }
  for (k::KeyCode other : {k::kEnter, k::kEsc, k::kTab, k::KeyCode('x'), k::kF2}) {
    EXPECT_FALSE(schedule::FinderStep(other, start, start).has_value()) << other;
  }
}

// Both indexes count from 0, with Sunday as weekday 0. With six blank cells before 1 January 2028,
// the 31st is cell 30 + 6 = 36, which is week 36 / 7 = 5 and weekday 36 % 7 = 1.
TEST(CellOfDay, AMonthStartingOnSaturdayReachesTheSixthWeek) {
  // January 2028 starts on a Saturday and has 31 days.
  EXPECT_EQ(schedule::CellOfDay(1, 2028, 1).week, 0);
  EXPECT_EQ(schedule::CellOfDay(1, 2028, 1).weekday, 6);
  EXPECT_EQ(schedule::CellOfDay(1, 2028, 31).week, 5);
  EXPECT_EQ(schedule::CellOfDay(1, 2028, 31).weekday, 1);
  // February 2026 starts on a Sunday: four rows exactly.
  EXPECT_EQ(schedule::CellOfDay(2, 2026, 28).week, 3);
  EXPECT_EQ(schedule::CellOfDay(2, 2026, 28).weekday, 6);
}

// The finder's window is at screen row 8, column 25: its title is screen row
// 9 from column 33, the headings row 10 from column 27, and the day d of
// weekday w in week row r has its number at screen row 12 + r, columns
// 27 + 4w and 28 + 4w, with the check mark at column 29 + 4w.
class DateFinderTest : public ::testing::Test {
 protected:
  DateFinderTest() : s_(dir_.path()) {}
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }
  std::u32string Title() { return CellsAt(screen(), 9, 33, 14); }
  static int NumberRow(int week) { return 12 + week; }
  static int NumberCol(int weekday) { return 27 + 4 * weekday; }

  // The directory must be declared before the station: the station is built from its path and is
  // destroyed before it.
  TempDir dir_;
  Station s_;
};

// A given date earlier than today is not shown, yet Esc hands it back unchanged, so the caller's
// value survives a cancelled search. Right is typed first to show that moving the selector does
// not alter that.
TEST_F(DateFinderTest, OpensOnTodayForNoDateOrAPastOneAndEscReturnsTheGivenDate) {
  for (int32_t given : {0, FromCivil(2026, 3, 14)}) {
    screen().Type("{Right}{Esc}");
    EXPECT_EQ(DATEFINDER(p(), given), given);
    EXPECT_EQ(Title(), U"DECEMBER 2026 ");
    EXPECT_EQ(CellsAt(screen(), 10, 27, 27), U"Sun Mon Tue Wed Thu Fri Sat");
    // 20 December 2026, a Sunday in the fourth week row, checked; the
    // selector on 21 December after Right.
    EXPECT_EQ(CellsAt(screen(), NumberRow(3), NumberCol(0), 3), U"20√");
    EXPECT_EQ(screen().AttrAt(NumberRow(3), NumberCol(0) + 2), 0x3e);
    // Right took the selector off the 20th, so the two day numbers differ in colour: grey under
    // the selector, cyan for the checked day.
    EXPECT_EQ(screen().AttrAt(NumberRow(3), NumberCol(1)), screen::kBlackOnGrey);
    EXPECT_EQ(screen().AttrAt(NumberRow(3), NumberCol(0)), screen::kBlackOnCyan);
  }
}

TEST_F(DateFinderTest, EnterReturnsTheDayUnderTheSelector) {
  const int32_t given = FromCivil(2027, 1, 31);
  // PgDn takes 31 January to 3 March, as in the step table, and Left then gives the 2nd.
  screen().Type("{PgDn}{Left}{Enter}");
  EXPECT_EQ(DATEFINDER(p(), given), FromCivil(2027, 3, 2));
  EXPECT_EQ(Title(), U"  MARCH 2027  ");
  // The start day is in January: no check mark in March.
  EXPECT_EQ(screen().Text().find("√"), std::string::npos);
}

// Paging away and back redraws the month, so the check mark has to be drawn from the start day
// each time and not just once on opening.
TEST_F(DateFinderTest, TheCheckMarkComesBackWithTheStartMonth) {
  screen().Type("{PgDn}{PgUp}{Esc}");
  DATEFINDER(p(), 0);
  EXPECT_EQ(CellsAt(screen(), NumberRow(3), NumberCol(0), 3), U"20√");
}

TEST_F(DateFinderTest, LeavingTheRangeSaysSoAndGoesBackToTheStartDay) {
  struct Case {
    const char* what;
    int32_t today;
    int32_t given;
    const char* keys;
    int32_t start;
  };
  const Case cases[] = {
      {"before 1 January 1801", FromCivil(1801, 1, 2), 0, "{Left}{Left}", FromCivil(1801, 1, 2)},
      {"after December 2099", FromCivil(2026, 12, 20), FromCivil(2099, 11, 10), "{PgDn}{PgDn}",
       FromCivil(2099, 11, 10)},
  };
  for (const Case& c : cases) {
    s_.clock().today = c.today;
    // The count runs on from case to case, so each case compares with its value beforehand.
    const int beeps = screen().beeps();
    screen().Type(c.keys);
    screen().Type("{Enter}");
    // Enter gives the start day, not the last day in range, so the failed move also put the
    // selector back. The message is still in the title because no further move redrew it.
    EXPECT_EQ(DATEFINDER(p(), c.given), c.start) << c.what;
    EXPECT_EQ(screen().beeps(), beeps + 1) << c.what;
    EXPECT_EQ(Title(), U"Out of Limits!") << c.what;
  }
}

TEST_F(DateFinderTest, TheMessageLastsUntilTheNextKey) {
  s_.clock().today = FromCivil(1801, 1, 1);
  // Left fails and puts up the message; Right then moves to 2 January and brings the month's title
  // back.
  screen().Type("{Left}{Right}{Esc}");
  DATEFINDER(p(), 0);
  EXPECT_EQ(Title(), U" JANUARY 1801 ");
}

TEST_F(DateFinderTest, AMonthStartingOnSaturdayUsesTheSixthWeekRow) {
  screen().Type("{Esc}");
  DATEFINDER(p(), FromCivil(2028, 1, 1));
  EXPECT_EQ(CellsAt(screen(), NumberRow(0), NumberCol(6), 3), U" 1√");
  EXPECT_EQ(CellsAt(screen(), NumberRow(4), NumberCol(0), 8), U"23  24  ");
  EXPECT_EQ(CellsAt(screen(), NumberRow(5), NumberCol(0), 8), U"30  31  ");
  // The five cells after the 31st, Tuesday to Saturday at four columns each, must be blank.
  EXPECT_EQ(CellsAt(screen(), NumberRow(5), NumberCol(2), 20), std::u32string(20, U' '));
}

TEST_F(DateFinderTest, IsTheProgramsDateFinderOnceRegistered) {
  RegisterSchedule(p());
  // Down adds a week to the 20th. The call goes through the program's own entry, which reaches
  // this finder after RegisterSchedule.
  screen().Type("{Down}{Enter}");
  EXPECT_EQ(p().DATEFINDER(0), FromCivil(2026, 12, 27));
}

// The pop-up calendar: 11 x 33 at row 1, column 44, with its shadow; days
// from column 47 (the grid starts one column further in).
TEST_F(DateFinderTest, PopupCalendarShowsTodayAndOnlyEscClosesIt) {
  RegisterSchedule(p());
  // Enter would close the finder, so the Right after it proves that the pop-up stayed open and
  // kept taking keys.
  screen().Type("{Enter}{Right}{Esc}");
  p().Call(proc::POPCAL);
  EXPECT_EQ(CellsAt(screen(), 2, 53, 14), U"DECEMBER 2026 ");
  EXPECT_EQ(CellsAt(screen(), 3, 47, 27), U"Sun Mon Tue Wed Thu Fri Sat");
  EXPECT_EQ(CellsAt(screen(), 8, 47, 3), U"20√");
  EXPECT_EQ(screen().AttrAt(8, 49), 0x6e);
  // Enter did nothing; Right moved the selector.
  EXPECT_EQ(screen().AttrAt(8, 51), screen::kBlackOnGrey);
  // The shadow: two columns on the right, rows 2 to 11, and no row below.
  for (int r = 1; r <= 12; ++r) {
    const bool shaded = r >= 2 && r <= 11;
    for (int c : {77, 78}) EXPECT_EQ(screen().AttrAt(r, c) == screen::kShadowAttr, shaded) << r << "," << c;
  }
  for (int c = 44; c <= 78; ++c) EXPECT_EQ(screen().AttrAt(12, c), 0x07) << c;
  // Closed: the screen beneath is back.
  p().screen.Refresh();
  // The 35 columns are the window's 33 and the shadow's two; the Refresh before this is needed
  // because the calendar's last frame is still the one presented.
  EXPECT_EQ(CellsAt(screen(), 2, 44, 35), std::u32string(35, U' '));
  EXPECT_EQ(screen().AttrAt(12, 50), 0x07);
}

TEST_F(DateFinderTest, F1ShowsTheFindersHelp) {
  p().screen.SetHelpFile(Program::kHelpFile);  // as the start-up does
  // The test stops while the help waits for its key.
  screen().Type("{F1}");
  // Running out of keys throws out of the help's wait, which leaves the help text on the screen
  // for the next check.
  EXPECT_THROW(DATEFINDER(p(), 0), screen::KeyScriptExhausted);
  EXPECT_NE(screen().Text().find("THE DATE FINDER"), std::string::npos);
}

TEST(ScheduleHelp, EveryHelpNameHasItsTextAndItsLinesFitTheHelpWindow) {
  testing::ExpectHelpTexts({"DATEFINDER", "POPCAL", "DATEINPUT", "M1", "M2", "CAL1"}, 4);
}

}  // namespace
}  // namespace brinmore
