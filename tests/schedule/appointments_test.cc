#include "schedule/appointments.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "text/dates.h"
#include "screen/help.h"
#include "text/text.h"
#include "schedule/appointment_calendar.h"
#include "schedule/appointment_time.h"
#include "schedule/register.h"
#include "support/help.h"
#include "support/station.h"

namespace brinmore {
namespace {

using dates::FromCivil;
using dates::TimeOf;
using schedule::ShowTime;
using schedule::StoreTime;
using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- Twelve-hour times -------------------------------------------------------

TEST(AppointmentTimeTest, ShownAndStoredAsTheFormTakesThem) {
  struct Case {
    int32_t stored;
    int32_t shown;
    const char32_t* half;
  };
  const Case shown[] = {
      {0, 0, U"A"},                                // no time
      {TimeOf(0, 0), TimeOf(12, 0), U"A"},         // just after midnight
      {TimeOf(0, 59), TimeOf(12, 59), U"A"},
      {TimeOf(1, 0), TimeOf(1, 0), U"A"},
      {TimeOf(11, 59), TimeOf(11, 59), U"A"},
      {TimeOf(12, 0), TimeOf(12, 0), U"P"},
      {TimeOf(12, 59), TimeOf(12, 59), U"P"},
      {TimeOf(13, 0), TimeOf(1, 0), U"P"},
      {TimeOf(21, 30), TimeOf(9, 30), U"P"},
      {TimeOf(23, 59), TimeOf(11, 59), U"P"},
  };
  for (const Case& c : shown) {
    const schedule::TwelveHourTime t = ShowTime(c.stored);
    EXPECT_EQ(t.time, c.shown) << dates::FormatTime24(c.stored);
    EXPECT_EQ(t.half, c.half) << dates::FormatTime24(c.stored);
  }

  struct Typed {
    int32_t typed;
    const char32_t* half;
    int32_t stored;
  };
  const Typed typed[] = {
      {TimeOf(9, 30), U"P", TimeOf(21, 30)},
      {TimeOf(12, 15), U"A", TimeOf(0, 15)},
      {TimeOf(12, 15), U"P", TimeOf(12, 15)},
      {TimeOf(9, 30), U"A", TimeOf(9, 30)},
      {TimeOf(21, 30), U"P", TimeOf(21, 30)},  // a 24-hour time is kept with "P"
      {TimeOf(21, 30), U"A", TimeOf(9, 30)},   // and moved back with "A"
      {TimeOf(0, 30), U"A", TimeOf(0, 30)},
      {TimeOf(0, 30), U"P", TimeOf(0, 30)},
      {0, U"A", 0},
      {0, U"P", 0},
  };
  for (const Typed& c : typed)
    EXPECT_EQ(StoreTime(c.typed, c.half), c.stored) << dates::FormatTime24(c.typed) << ToUtf8(c.half);

  // Every minute of the day comes back as it was when the form is left alone.
  for (int h = 0; h < 24; ++h) {
    for (int m = 0; m < 60; ++m) {
      const schedule::TwelveHourTime t = ShowTime(TimeOf(h, m));
      ASSERT_EQ(StoreTime(t.time, t.half), TimeOf(h, m)) << h << ":" << m;
    }
  }
}

// ---- Forms and day lists -----------------------------------------------------

class AppointmentsTest : public ::testing::Test {
 protected:
  AppointmentsTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterSchedule(p());
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void AddAppointment(int32_t date, int32_t time, const char* name = "Harlow, Edith") {
    p().APP.Clear();
    p().APP.DATE = date;
    p().APP.TIME = time;
    p().APP.NAME = name;
    p().APP.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0) << p().engine.Error();
  }

  // A contact in the COMPANY buffer, as the contact form leaves it.
  void TheContact() {
    files::CompanyFile& c = p().COM;
    c.Clear();
    c.NUMBER = 7;
    c.LASTNAME = "Okafor";
    c.FIRSTNAME = "Ngozi";
    c.COMPANY = "Lakeside Tools";
    c.STREET = "14 Mill Road";
    c.CITY = "Fairview";
    c.STATE = "OR";
    c.ZIP = "97024";
    c.PHONE1 = "503-555-0101";
    c.PHONE2 = "503-555-0199";
    c.EXT2 = "12";
  }

  struct Stored {
    int32_t date, time, number;
    std::string name, comment;
  };
  std::vector<Stored> Appointments() {
    std::vector<Stored> all;
    files::AppointFile& a = p().APP;
    a.Set(a.DATETIMEKEY);
    for (a.Next(); p().engine.ErrorCode() == 0; a.Next())
      all.push_back({a.DATE, a.TIME, a.COMNUMBER, a.NAME.str(), TrimRight(ToUtf8(a.COMMENT.view()))});
    p().engine.ClearError();
    return all;
  }
  std::vector<std::string> History() {
    std::vector<std::string> all;
    files::HistoryFile& h = p().HIS;
    h.Set();
    for (h.Next(); p().engine.ErrorCode() == 0; h.Next()) {
      EXPECT_EQ(h.ACTIVITY.str(), "Appoint");
      EXPECT_EQ(h.DATE, p().Today());
      all.push_back(std::to_string(h.COMNUMBER) + "|" + h.NAME.str() + "|" + h.ACTION.str());
    }
    p().engine.ClearError();
    return all;
  }
  void Form(ProcName name, int16_t action, int32_t date, int32_t time = 0) {
    p().APP.Clear();
    p().APP.DATE = date;
    p().APP.TIME = time;
    p().ACTION = action;
    p().Call(name);
  }

  const int32_t day_ = FromCivil(2026, 12, 22);  // a Tuesday
  TempDir dir_;
  Station s_;
};

TEST_F(AppointmentsTest, TheFormStoresTheTypedTimeWithItsHalfOfTheDay) {
  // The half-day choice stands at 36 ("A") and 38 ("P"), the chosen one
  // shown at 33 before "M".
  screen().Type("{Enter}9:30{Enter}P{Enter}{Ctrl-Enter}");
  Form(proc::APPT_FRM2, 1, day_);
  EXPECT_EQ(p().ACTION, 0);
  ASSERT_EQ(Appointments().size(), 1u);
  EXPECT_EQ(Appointments()[0].time, TimeOf(21, 30));

  // Reopened, it shows 9:30 PM; choosing "A" moves it to the morning.
  p().APP.Get(p().APP.DATETIMEKEY);
  p().ACTION = 2;
  screen().Type("{Enter}{Enter}{Pause}");
  EXPECT_THROW(p().Call(proc::APPT_FRM2), screen::KeyScriptExhausted);
  const std::string row = screen().Row(8);  // window row 5
  EXPECT_TRUE(Contains(row, "Date:Tue 12/22/26  Time: 9:30 PM A P")) << row;
}

TEST_F(AppointmentsTest, TheTimeShownIsSavedWhenTheHalfOfTheDayIsNeverVisited) {
  struct Case {
    int32_t stored;  // 0: a new appointment
    const char* keys;
    int32_t saved;
  };
  const Case cases[] = {
      // Typed, then back to the date and completed from there.
      {0, "{Enter}9:30{Up}{Ctrl-Enter}", TimeOf(9, 30)},
      // Completed from the time entry: the half shown (PM) stays.
      {TimeOf(21, 30), "{Enter}{Ctrl-Y}10:00{Ctrl-Enter}", TimeOf(22, 0)},
      // Completed from the date: the stored time is kept as it was.
      {TimeOf(0, 15), "{Ctrl-Enter}", TimeOf(0, 15)},
  };
  for (const Case& c : cases) {
    p().APP.Set();
    for (p().APP.Next(); p().engine.ErrorCode() == 0; p().APP.Next()) p().APP.Delete();
    p().engine.ClearError();
    int16_t action = 1;
    if (c.stored != 0) {
      AddAppointment(day_, c.stored);
      action = 2;
    }
    screen().Type(c.keys);
    if (action == 2) {
      p().APP.Get(p().APP.DATETIMEKEY);
      p().ACTION = 2;
      p().Call(proc::APPT_FRM2);
    } else {
      Form(proc::APPT_FRM2, 1, day_);
    }
    EXPECT_EQ(p().ACTION, 0) << c.keys;
    ASSERT_EQ(Appointments().size(), 1u) << c.keys;
    EXPECT_EQ(Appointments()[0].time, c.saved) << c.keys;
  }
}

TEST_F(AppointmentsTest, ChangingTheHalfOfTheDayRewritesTheTime) {
  AddAppointment(day_, TimeOf(21, 30));
  p().APP.Get(p().APP.DATETIMEKEY);
  p().ACTION = 2;
  screen().Type("{Enter}{Enter}A{Enter}{Ctrl-Enter}");
  p().Call(proc::APPT_FRM2);
  EXPECT_EQ(p().ACTION, 0);
  ASSERT_EQ(Appointments().size(), 1u);
  EXPECT_EQ(Appointments()[0].time, TimeOf(9, 30));
}

// Screen columns of the form's date and time entries (window column 16).
constexpr int kDateCol = 27;
constexpr int kTimeCol = 42;

// A clash is checked once the date, the time and its half of the day are
// known, whichever of them is left; the time can always be reached to
// resolve it.
TEST_F(AppointmentsTest, AClashIsSaidAndTheTimeCanAlwaysBeReached) {
  AddAppointment(day_, TimeOf(10, 0));
  AddAppointment(day_, TimeOf(21, 30));
  struct Case {
    const char* keys;  // on a copy of the 10:00 AM appointment (date and time taken)
    int32_t time;      // the copy as it opens
    int col;           // where the cursor waits
    int beeps;
  };
  const Case cases[] = {
      {"{Enter}{Pause}", TimeOf(10, 0), kTimeCol, 1},       // leaving the date goes on to the time
      {"{Down}{Pause}", TimeOf(10, 0), kTimeCol, 1},
      {"{Ctrl-Enter}{Pause}", TimeOf(10, 0), kTimeCol, 1},  // the pass stops at the time, once
      {"{Enter}{Enter}{Enter}{Pause}", TimeOf(10, 0), kTimeCol, 3},  // the half of the day sends it back
      // A clash that only the half of the day makes.
      {"{Enter}9:30{Enter}P{Enter}{Pause}", 0, kTimeCol, 1},
      // A time typed and taken back to the date is the one checked.
      {"{Enter}10:00{Shift-Tab}{Enter}{Pause}", 0, kTimeCol, 1},
  };
  for (const Case& c : cases) {
    const int beeps = screen().beeps();
    screen().Type(c.keys);
    EXPECT_THROW(Form(proc::APPT_FRM2, 1, day_, c.time), screen::KeyScriptExhausted) << c.keys;
    EXPECT_TRUE(Contains(screen().Row(6), "Creates Duplicate Entry!")) << c.keys << "\n" << screen().Text();
    EXPECT_EQ(screen().cursor_row(), 8) << c.keys;
    EXPECT_EQ(screen().cursor_col(), c.col) << c.keys;
    EXPECT_EQ(screen().beeps(), beeps + c.beeps) << c.keys;
    EXPECT_EQ(Appointments().size(), 2u) << c.keys;
  }

  // The copy's time changed, it is saved on the same day.
  screen().Type("{Enter}4:00{Enter}P{Enter}{Ctrl-Enter}");
  Form(proc::APPT_FRM2, 1, day_, TimeOf(10, 0));
  EXPECT_EQ(p().ACTION, 0);
  ASSERT_EQ(Appointments().size(), 3u);
  EXPECT_EQ(Appointments()[1].time, TimeOf(16, 0));

  // No date: the cursor stays in it, nothing is written.
  screen().Type("{Ctrl-Y}{Ctrl-Enter}{Pause}");
  EXPECT_THROW(Form(proc::APPT_FRM2, 1, day_, TimeOf(11, 0)), screen::KeyScriptExhausted);
  EXPECT_EQ(screen().cursor_row(), 8);
  EXPECT_EQ(screen().cursor_col(), kDateCol);
  EXPECT_EQ(Appointments().size(), 3u);
}

TEST_F(AppointmentsTest, EachPassOverTheCommentFilesAHistoryRecord) {
  TheContact();
  AddAppointment(day_, TimeOf(21, 30), "Booked, Evening");
  // Left with Tab, and passed through by Ctrl-Enter from the comment.
  screen().Type("{Enter}9:30{Enter}{Enter}Lunch{Tab}");
  Form(proc::APPOINT_FRM, 1, day_);
  EXPECT_EQ(p().ACTION, 0);
  screen().Type("12/23/26{Enter}2:00{Enter}P{Enter}Call{Ctrl-Enter}");
  Form(proc::APPOINT_FRM, 1, day_);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(Appointments().size(), 3u);
  EXPECT_EQ(History(), (std::vector<std::string>{"7|Okafor, Ngozi|12/22/26  9:30AM Lunch",
                                                 "7|Okafor, Ngozi|12/23/26  2:00PM Call"}));
}

// A headless screen on which something happens (another station acts, a
// test looks) just before the key read when so many keys remain.
class WatchedBackend : public screen::HeadlessBackend {
 public:
  std::map<int, std::function<void()>> before;  // keys left -> what happens
  screen::KeyCode ReadKey(int timeout_ms) override {
    if (auto it = before.find(keys_left()); it != before.end()) {
      auto f = std::move(it->second);
      before.erase(it);
      f();
    }
    return HeadlessBackend::ReadKey(timeout_ms);
  }
};

// Another station books the time while the comment is typed: the save meets
// the duplicate and the cursor goes to the time; the pass over the comment
// filed a history record, which leaving the form without saving keeps.
TEST(AppointmentsRaceTest, ASaveThatMeetsADuplicateGoesToTheTimeAndLeavingKeepsTheHistory) {
  TempDir dir;
  testing::CreateFiles(dir.path());
  WatchedBackend screen;
  testing::FixedClock clock;
  Program p(record::Store{dir.path(), {}, {}}, screen, clock.AsClock());
  p.exit_by_exception = true;
  Station other(dir.path());
  for (Program* s : {&p, &other.p()}) {
    s->multi_user = 'M';
    for (record::File* f : s->files.order) f->Share();
  }
  RegisterSchedule(p);
  const int32_t day = FromCivil(2026, 12, 22);
  p.COM.Clear();
  p.COM.NUMBER = 7;
  p.COM.LASTNAME = "Okafor";
  p.COM.FIRSTNAME = "Ngozi";
  screen.Type("{Enter}9:30{Enter}{Enter}Lunch{Tab}{Ctrl-Esc}{Ctrl-Esc}");
  screen.before[3] = [&] {  // before the Tab that leaves the comment
    files::AppointFile& a = other.p().APP;
    a.Clear();
    a.DATE = day;
    a.TIME = TimeOf(9, 30);
    a.NAME = "Booked, Elsewhere";
    a.Add();
    EXPECT_EQ(other.p().engine.ErrorCode(), 0);
  };
  std::string message;
  int row = 0, col = 0;
  screen.before[2] = [&] {  // after the save, before leaving
    message = screen.Row(6);
    row = screen.cursor_row();
    col = screen.cursor_col();
  };
  p.APP.Clear();
  p.APP.DATE = day;
  p.ACTION = 1;
  p.Call(proc::APPOINT_FRM);
  EXPECT_TRUE(Contains(message, "CREATES DUPLICATE KEY")) << message;
  EXPECT_EQ(row, 8);
  EXPECT_EQ(col, kTimeCol);
  EXPECT_NE(p.ACTION, 0);
  EXPECT_EQ(other.p().APP.Records(), 1);
  other.p().HIS.Set();
  other.p().HIS.Next();
  ASSERT_EQ(other.p().engine.ErrorCode(), 0);
  EXPECT_EQ(other.p().HIS.ACTION.str(), "12/22/26  9:30AM Lunch");
  EXPECT_EQ(other.p().HIS.Records(), 1);
}

TEST_F(AppointmentsTest, TheContactsAppointmentCarriesTheContact) {
  TheContact();
  screen().Type("{Enter}10:15{Enter}{Enter}See the new lathe{Pause}");
  EXPECT_THROW(Form(proc::APPOINT_FRM, 1, day_), screen::KeyScriptExhausted);
  const std::string text = screen().Text();
  EXPECT_TRUE(Contains(text, "Name          :Okafor, Ngozi")) << text;
  EXPECT_TRUE(Contains(text, "City/State/Zip:Fairview,OR 97024")) << text;
  EXPECT_TRUE(Contains(text, "Com/Con Phone :503-555-0101    503-555-0199 [12  ]")) << text;

  screen().Type("{Ctrl-Enter}");
  Form(proc::APPOINT_FRM, 1, day_);
  ASSERT_EQ(Appointments().size(), 1u);
  const Stored a = Appointments()[0];
  EXPECT_EQ(a.number, 7);
  EXPECT_EQ(a.name, "Okafor, Ngozi");
  EXPECT_EQ(a.time, 0);  // this second form was completed at once
  EXPECT_EQ(p().APP.CITYSTATEZIP.str(), "Fairview,OR 97024");
}

TEST_F(AppointmentsTest, AContactKnownByItsCompanyOnlyIsNamedByItInTheHistory) {
  TheContact();
  p().COM.LASTNAME = "";
  p().COM.FIRSTNAME = "";
  screen().Type("{Enter}10:15{Enter}{Enter}Site visit{Tab}");
  Form(proc::APPOINT_FRM, 1, day_);
  ASSERT_EQ(Appointments().size(), 1u);
  EXPECT_EQ(Appointments()[0].name, "");
  EXPECT_EQ(History(), (std::vector<std::string>{"7|Lakeside Tools|12/22/26 10:15AM Site visit"}));
}

TEST_F(AppointmentsTest, AnEmptyDayOpensTheAddFormFromTheCalendar) {
  TheContact();
  // Today (20 December) has no appointment: Enter on it opens the form at
  // once; after the save the list shows the new appointment.
  screen().Type("{Enter}{Enter}2:05{Enter}P{Enter}Demo{Ctrl-Enter}{Pause}");
  EXPECT_THROW(p().Call(proc::APT_CALNDR), screen::KeyScriptExhausted);
  const std::string list = screen().Text();
  EXPECT_TRUE(Contains(list, "Sunday    12/20/26")) << list;
  EXPECT_TRUE(Contains(list, " 2:05PM Okafor, Ngozi")) << list;
  ASSERT_EQ(Appointments().size(), 1u);
  EXPECT_EQ(Appointments()[0].time, TimeOf(14, 5));
}

TEST_F(AppointmentsTest, TheCalendarMarksADayOnceItsListAddedATimedAppointment) {
  TheContact();
  // 20 December 2026 is the Sunday of the fourth week: its marker on
  // screen row 3 + 2 + 3 * 3 + 1, from column 15 + 2.
  screen().Type("{Enter}{Enter}9:00{Ctrl-Enter}{Esc}{Pause}");
  EXPECT_THROW(p().Call(proc::APT_CALNDR), screen::KeyScriptExhausted);
  EXPECT_EQ(FromUtf8(screen().Row(15)).substr(16, 4), U"APPT") << screen().Text();
  EXPECT_EQ(FromUtf8(screen().Row(15)).substr(24, 4), U"    ");
}

TEST_F(AppointmentsTest, CtrlMAddsAppointmentsUntilAFormIsAbandoned) {
  TheContact();
  AddAppointment(day_, TimeOf(8, 0));
  p().APP.Clear();
  p().APP.DATE = day_;
  screen().Type(
      "{Ctrl-M}"
      "{Enter}9:00{Ctrl-Enter}"
      "{Enter}10:00{Ctrl-Enter}"
      "{Ctrl-Esc}"
      "{Pause}");
  EXPECT_THROW(p().Call(proc::APPOINT_TBL), screen::KeyScriptExhausted);
  const std::vector<Stored> all = Appointments();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].time, TimeOf(9, 0));
  EXPECT_EQ(all[2].time, TimeOf(10, 0));
  EXPECT_EQ(all[2].number, 7);
  const std::string text = screen().Text();
  EXPECT_TRUE(Contains(text, " 8:00AM")) << text;
  EXPECT_TRUE(Contains(text, " 9:00AM")) << text;
  EXPECT_TRUE(Contains(text, "10:00AM")) << text;
  EXPECT_FALSE(Contains(text, "Appointments")) << text;  // no form left open
}

TEST_F(AppointmentsTest, CtrlCAddsACopyOfTheHighlightedAppointment) {
  TheContact();
  AddAppointment(day_, TimeOf(15, 0));
  p().APP.Get(p().APP.DATETIMEKEY);
  p().APP.COMMENT = "Bring the samples";
  p().APP.Put();
  p().APP.Clear();
  p().APP.DATE = day_;
  // The copy stands at the same date and time: a date changed resolves it.
  screen().Type("{Ctrl-C}12/29/26{Ctrl-Enter}{Esc}");
  p().Call(proc::APPOINT_TBL);
  const std::vector<Stored> all = Appointments();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].date, FromCivil(2026, 12, 29));
  EXPECT_EQ(all[1].time, TimeOf(15, 0));
  EXPECT_EQ(all[1].comment, "Bring the samples");
}

TEST_F(AppointmentsTest, TheMainCalendarsListShowsNoTimeForAnAppointmentWithoutAndNoCalendarOnF2) {
  AddAppointment(day_, 0, "Untimed, Una");
  AddAppointment(day_, TimeOf(14, 5), "Timed, Tom");
  p().APP.Clear();
  p().APP.DATE = day_;
  // F2 opens no calendar over the list the calendar opened.
  screen().Type("{F2}{Pause}");
  EXPECT_THROW(p().Call(proc::APPT_TBL2), screen::KeyScriptExhausted);
  EXPECT_FALSE(Contains(screen().Text(), "Sun Mon Tue")) << screen().Text();
  // Window at screen row 9, column 8: its row 2 is screen row 10, the list
  // from screen row 12, the time at column 10, the name at 18.
  EXPECT_EQ(FromUtf8(screen().Row(10)).substr(32, 18), U"Tuesday   12/22/26");
  EXPECT_EQ(FromUtf8(screen().Row(12)).substr(8, 30), U"         Untimed, Una         ");
  EXPECT_EQ(FromUtf8(screen().Row(13)).substr(9, 20), U" 2:05PM Timed, Tom  ");
}

TEST_F(AppointmentsTest, DelAndEnterGoThroughTheSecondForm) {
  AddAppointment(day_, TimeOf(9, 0), "First, Fay");
  AddAppointment(day_, TimeOf(11, 0), "Second, Sam");
  p().APP.Clear();
  p().APP.DATE = day_;
  // Enter changes the first one's name; Del on the second deletes it.
  screen().Type("{Enter}{Enter}{Enter}{Enter}{Ctrl-Y}Renamed, Rae{Ctrl-Enter}{Down}{Del}{Enter}{Esc}");
  p().Call(proc::APPT_TBL2);
  const std::vector<Stored> all = Appointments();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Renamed, Rae");
  EXPECT_EQ(all[0].time, TimeOf(9, 0));
}

TEST(AppointmentsHelp, EveryHelpNameHasItsTextAndItsLinesFitTheHelpWindow) {
  testing::ExpectHelpTexts({"T18", "T11", "APPOINT_FRM", "APPT_FRM2", "APP7", "M16", "APPAMPM", "APPCOMMENT", "APP1",
                            "APP2", "APP3", "APP4", "APP5", "APP6", "APP10"}, 4);
}

}  // namespace
}  // namespace brinmore
