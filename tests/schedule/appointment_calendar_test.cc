#include "schedule/appointment_calendar.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calendar_screen.h"
#include "text/dates.h"
#include "text/text.h"
#include "schedule/register.h"
#include "support/station.h"

namespace brinmore {
namespace {

using dates::FromCivil;
using testing::CellsAt;
using testing::Station;
using testing::TempDir;

class AppointmentCalendarTest : public ::testing::Test {
 protected:
  AppointmentCalendarTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterSchedule(p());
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void AddAppointment(int32_t date, int32_t time) {
    p().APP.Clear();
    p().APP.DATE = date;
    p().APP.TIME = time;
    p().APP.NAME = "Harlow, Edith";
    p().APP.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0) << p().engine.Error();
  }
  // Records the day each day list was opened on.
  void WatchDayLists() {
    for (ProcName name : {proc::APPOINT_TBL, proc::APPT_TBL2}) {
      p().Register(name, [this, name](Program& pr) { opened_.push_back({std::string(name.view()), pr.APP.DATE}); });
    }
  }

  // The main calendar (window at screen row 4): the headings on screen row
  // 5; for a month whose first day is on weekday w, day d's cell is slot
  // s = d + w - 1, its number on screen row 7 + 3 * (s / 7) from column
  // 16 + 8 * (s % 7), its marker one row lower from column 17 + 8 * (s % 7);
  // the month and year run down column 11 from row 7.
  std::u32string Number(int slot) { return CellsAt(screen(), 7 + 3 * (slot / 7), 16 + 8 * (slot % 7), 2); }
  std::u32string Marker(int slot) { return CellsAt(screen(), 8 + 3 * (slot / 7), 17 + 8 * (slot % 7), 4); }
  uint8_t SelectorAttr(int slot) { return screen().AttrAt(7 + 3 * (slot / 7), 16 + 8 * (slot % 7)); }
  std::u32string MonthColumn() {
    std::u32string text;
    for (int row = 7; row < 7 + 14; ++row) text += CellsAt(screen(), row, 11, 1);
    return text;
  }

  TempDir dir_;
  Station s_;
  std::vector<std::pair<std::string, int32_t>> opened_;
};

TEST_F(AppointmentCalendarTest, MarksTheDaysWhoseFirstAppointmentHasATime) {
  const int32_t ten = dates::TimeOf(10, 0);
  AddAppointment(FromCivil(2026, 12, 3), ten);
  // Among one day's appointments the first in record order counts.
  AddAppointment(FromCivil(2026, 12, 5), 0);
  AddAppointment(FromCivil(2026, 12, 5), ten);
  AddAppointment(FromCivil(2026, 12, 7), dates::TimeOf(14, 0));
  AddAppointment(FromCivil(2026, 12, 7), 0);
  AddAppointment(FromCivil(2026, 12, 9), 0);
  // The neighbouring months stay out of December.
  AddAppointment(FromCivil(2026, 11, 30), ten);
  AddAppointment(FromCivil(2027, 1, 1), ten);

  screen().Type("{Esc}");
  APT_CALNDRM(p());
  const std::set<int> marked{3, 7};
  const int w = 2;  // 1 December 2026 is a Tuesday
  for (int day = 1; day <= 31; ++day) {
    EXPECT_EQ(Number(day + w - 1), FromUtf8((day < 10 ? " " : "") + std::to_string(day))) << day;
    EXPECT_EQ(Marker(day + w - 1), marked.count(day) ? U"APPT" : U"    ") << day;
  }
  for (int slot : {0, 1, 33, 41}) EXPECT_EQ(Number(slot), U"  ") << slot;
  EXPECT_EQ(MonthColumn(), U"DECEMBER 2026 ");
  std::u32string headings;
  for (int wd = 0; wd < 7; ++wd) headings += CellsAt(screen(), 5, 17 + 8 * wd, 3);
  EXPECT_EQ(headings, U"SUNMONTUEWEDTHRFRISAT");
  // The selector starts on today, Sunday the 20th.
  EXPECT_EQ(SelectorAttr(20 + w - 1), screen::kBlackOnGrey);
  EXPECT_NE(SelectorAttr(21 + w - 1), screen::kBlackOnGrey);
}

TEST_F(AppointmentCalendarTest, MonthAndYearKeysKeepTheSelectorsCell) {
  // Today's cell is slot 21 (fourth week, Sunday). January 2027 starts on a
  // Friday (w = 5), so slot 21 is the 17th; December 2027 starts on a
  // Wednesday (w = 3), so it is the 19th.
  WatchDayLists();
  screen().Type("{PgDn}{Enter}{Ctrl-PgDn}{PgUp}{Enter}{Ctrl-Home}{Left}{Enter}{Esc}");
  APT_CALNDRM(p());
  const std::vector<std::pair<std::string, int32_t>> expected{
      {"APPT_TBL2", FromCivil(2027, 1, 17)},
      {"APPT_TBL2", FromCivil(2027, 12, 19)},
      {"APPT_TBL2", FromCivil(2026, 12, 19)},
  };
  EXPECT_EQ(opened_, expected);
  EXPECT_EQ(MonthColumn(), U"DECEMBER 2026 ");
}

TEST_F(AppointmentCalendarTest, AnEmptyCellOpensTheLastDayOfTheMonthBefore) {
  WatchDayLists();
  // Up three times from today's slot 21 reaches slot 0, before 1 December;
  // five Downs from there reach slot 35 in the sixth week, after the 31st,
  // and a sixth Down stays there.
  screen().Type("{Up}{Up}{Up}{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}{Esc}");
  APT_CALNDR(p());
  const std::vector<std::pair<std::string, int32_t>> expected{
      {"APPOINT_TBL", FromCivil(2026, 11, 30)},
      {"APPOINT_TBL", FromCivil(2026, 11, 30)},
  };
  EXPECT_EQ(opened_, expected);
}

TEST_F(AppointmentCalendarTest, AMonthOutsideTheCalendarsYearsBeepsAndStays) {
  struct Case {
    int32_t today;
    const char* keys;
    const char32_t* month;
    int beeps;
  };
  const Case cases[] = {
      {FromCivil(2099, 12, 15), "{PgDn}{Ctrl-PgDn}{Esc}", U"DECEMBER 2099 ", 2},
      {FromCivil(2099, 3, 15), "{Ctrl-PgDn}{PgDn}{Esc}", U"APRIL 2099    ", 1},
      {FromCivil(1801, 1, 15), "{PgUp}{Ctrl-PgUp}{Esc}", U"JANUARY 1801  ", 2},
      // A clock past the calendar's years opens on its last month.
      {dates::kLastDay + 40, "{PgDn}{Esc}", U"DECEMBER 2099 ", 1},
  };
  for (const Case& c : cases) {
    s_.clock().today = c.today;
    const int beeps = screen().beeps();
    screen().Type(c.keys);
    APT_CALNDRM(p());
    EXPECT_EQ(MonthColumn(), c.month);
    EXPECT_EQ(screen().beeps() - beeps, c.beeps) << ToUtf8(c.month);
  }
}

TEST_F(AppointmentCalendarTest, MarksAreReadAgainAfterEveryKey) {
  // A day list that books a timed appointment on the chosen day.
  p().Register(proc::APPT_TBL2, [](Program& pr) {
    const int32_t day = pr.APP.DATE;
    pr.APP.Clear();
    pr.APP.DATE = day;
    pr.APP.TIME = dates::TimeOf(9, 30);
    pr.APP.Add();
  });
  screen().Type("{Enter}{Esc}");
  APT_CALNDRM(p());
  EXPECT_EQ(Marker(21), U"APPT");
  EXPECT_EQ(p().APP.Records(), 1);
}

}  // namespace
}  // namespace brinmore
