/*
 * Drives the date range prompt with typed keys and checks the range it stores, the ACTION it
 * leaves and the lines it draws. Control runs from the starting date to the ending date and then
 * to a pause prompt; Enter goes forward and Esc goes back one step, or out from the first. Only
 * confirming at the pause prompt sets ACTION to 0, while the range fields are written along the
 * way.
 */
#include "schedule/date_input.h"

#include <gtest/gtest.h>

#include "calendar_screen.h"
#include "text/dates.h"
#include "schedule/register.h"
#include "support/station.h"

namespace brinmore {
namespace {

using dates::FromCivil;
using testing::CellsAt;
using testing::Station;
using testing::TempDir;

// The prompt's window is at screen row 10, column 12: the starting date is
// on screen row 13 (entry at column 36, weekday at 48, long date at 52), the
// ending date on row 14, the pause prompt on row 16 from column 21.
class DateInputTest : public ::testing::Test {
 protected:
  DateInputTest() : s_(dir_.path()) {
    RegisterSchedule(p());
    // A value other than 0, so that a finished prompt can be told from one that was left, which
    // keeps it.
    p().ACTION = 4;
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }
  // The 27 columns take in the whole line: the weekday starts 12 after the entry, the long date 4
  // after that, and the long date is 11 wide.
  std::u32string StartLine() { return CellsAt(screen(), 13, 36, 27); }
  std::u32string EndLine() { return CellsAt(screen(), 14, 36, 27); }

  const int32_t today_ = FromCivil(2026, 12, 20);
  TempDir dir_;
  Station s_;
};

TEST_F(DateInputTest, OffersTodayAndAWeekOnOnEveryCall) {
  screen().Type("01/05/27{Enter}01/09/27{Enter}{Enter}");
  DATEINPUT(p());
  EXPECT_EQ(p().RANGE_FROM, FromCivil(2027, 1, 5));
  EXPECT_EQ(p().RANGE_TO, FromCivil(2027, 1, 9));
  EXPECT_EQ(p().ACTION, 0);

  // The first call set this to 0, so it must be put back for the second check to mean anything.
  p().ACTION = 4;
  screen().Type("{Enter}{Enter}{Ctrl-Enter}");
  DATEINPUT(p());
  EXPECT_EQ(p().RANGE_FROM, today_);
  EXPECT_EQ(p().RANGE_TO, today_ + 7);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_NE(CellsAt(screen(), 10, 12, 55).find(U"Input Date Range"), std::u32string::npos);
  EXPECT_EQ(CellsAt(screen(), 13, 15, 21), U"Input Starting Date :");
  EXPECT_EQ(CellsAt(screen(), 14, 15, 21), U"Input Ending Date   :");
  EXPECT_EQ(StartLine(), U"12/20/26    SUN Dec 20,2026");
  EXPECT_EQ(EndLine(), U"12/27/26    SUN Dec 27,2026");
  EXPECT_EQ(CellsAt(screen(), 16, 21, 37), U"\"ENTER\" to Continue - \"ESC\" to Backup");
}

TEST_F(DateInputTest, LeavingKeepsActionAndACompletedDate) {
  struct Case {
    const char* what;
    const char* keys;
    int32_t from;
    int32_t to;
  };
  // The cases share one program with no reset between them, so each also shows that the call
  // starts again from today and a week on. A date counts once Enter completes it: in the first row
  // 01/05/27 is typed but dropped, in the third the unfinished 01/09 is.
  const Case cases[] = {
      {"Esc in the first date", "01/05/27{Esc}", today_, today_ + 7},
      {"Esc backs up to the first date", "01/05/27{Enter}{Esc}{Esc}", FromCivil(2027, 1, 5), today_ + 7},
      {"Ctrl-Esc in the second date", "01/05/27{Enter}01/09{Ctrl-Esc}", FromCivil(2027, 1, 5), today_ + 7},
      {"Ctrl-Esc at the prompt", "{Enter}01/09/27{Enter}{Ctrl-Esc}", today_, FromCivil(2027, 1, 9)},
  };
  for (const Case& c : cases) {
    screen().Type(c.keys);
    DATEINPUT(p());
    EXPECT_EQ(p().ACTION, 4) << c.what;
    EXPECT_EQ(p().RANGE_FROM, c.from) << c.what;
    EXPECT_EQ(p().RANGE_TO, c.to) << c.what;
  }
}

TEST_F(DateInputTest, AnEndBeforeTheStartIsAccepted) {
  screen().Type("12/24/26{Enter}12/01/26{Enter}{Enter}");
  DATEINPUT(p());
  EXPECT_EQ(p().RANGE_FROM, FromCivil(2026, 12, 24));
  EXPECT_EQ(p().RANGE_TO, FromCivil(2026, 12, 1));
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(StartLine(), U"12/24/26    THR Dec 24,2026");
  EXPECT_EQ(EndLine(), U"12/01/26    TUE Dec  1,2026");
}

TEST_F(DateInputTest, ThePromptBeepsAtOtherKeysAndBacksUp) {
  // The x and the Tab at the pause prompt give the two beeps. Up returns to the ending date, which
  // becomes 01/10/27; two Escs then go back to the starting date, and the Enter after 01/02/27
  // keeps the ending date as it stands.
  screen().Type("{Enter}{Enter}x{Tab}{Up}01/10/27{Enter}{Esc}{Esc}01/02/27{Enter}{Enter}{Enter}");
  DATEINPUT(p());
  EXPECT_EQ(screen().beeps(), 2);
  EXPECT_EQ(p().RANGE_FROM, FromCivil(2027, 1, 2));
  EXPECT_EQ(p().RANGE_TO, FromCivil(2027, 1, 10));
  EXPECT_EQ(p().ACTION, 0);
}

TEST_F(DateInputTest, TabPicksTheDateInTheFinder) {
  // Tab on the starting date opens the finder on today; Right and Enter
  // pick Monday the 21st. On the ending date the finder opens on the date
  // typed so far.
  screen().Type("{Tab}{Right}{Enter}{Enter}01/04/27{Tab}{Down}{Enter}{Enter}{Enter}");
  DATEINPUT(p());
  EXPECT_EQ(p().RANGE_FROM, FromCivil(2026, 12, 21));
  EXPECT_EQ(p().RANGE_TO, FromCivil(2027, 1, 11));
  EXPECT_EQ(StartLine(), U"12/21/26    MON Dec 21,2026");
  EXPECT_EQ(p().ACTION, 0);
}

TEST_F(DateInputTest, ADateThatDoesNotReadIsRefused) {
  // Enter and Ctrl-Enter are each refused with a beep and stay in the field, so a single Esc
  // leaves the prompt with today still stored.
  screen().Type("02/30/27{Enter}{Ctrl-Enter}{Esc}");
  DATEINPUT(p());
  EXPECT_EQ(screen().beeps(), 2);
  EXPECT_EQ(p().RANGE_FROM, today_);
  EXPECT_EQ(p().ACTION, 4);
}

}  // namespace
}  // namespace brinmore
