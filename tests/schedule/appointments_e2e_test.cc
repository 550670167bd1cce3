// The real program in tmux, on demo data: an appointment made from a
// contact's calendar puts "APPT" on its day.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "record/record.h"
#include "support/station.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

using testing::TempDir;
using testing::TmuxPane;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The days of the month that have any appointment on file.
std::set<int32_t> BookedDays(const TempDir& dir) {
  record::Engine engine(dir.path());
  files::DataFiles files(engine);
  // A program just ended may hold the file a moment longer.
  for (int i = 0; i < 100; ++i) {
    engine.ClearError();
    files.APP.Open();
    if (engine.ErrorCode() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(engine.ErrorCode(), 0) << engine.Error();
  std::set<int32_t> days;
  files.APP.Set(files.APP.DATEKEY);
  for (files.APP.Next(); engine.ErrorCode() == 0; files.APP.Next()) days.insert(files.APP.DATE);
  files.APP.Close();
  return days;
}

TEST(AppointmentsInTerminal, AnAppointmentMadeFromAContactsCalendarMarksItsDay) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = testing::ProgramPath();
  ASSERT_FALSE(program.empty()) << "BRINMORE_BINARY is not set";
  TempDir dir;
  ASSERT_EQ(testing::RunCommand({program, "--demo", dir.path().string(), "--contacts", "30"}), 0);

  // Today as the program sees it, and a day of this month without any
  // appointment: Enter there opens the form for a new one at once.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int month = local.tm_mon + 1, year = local.tm_year + 1900;
  const int32_t today = dates::FromCivil(year, month, local.tm_mday);
  const std::set<int32_t> booked = BookedDays(dir);
  int32_t free_day = 0;
  for (int d = 1; d <= dates::DaysInMonth(month, year) && free_day == 0; ++d)
    if (booked.count(dates::FromCivil(year, month, d)) == 0) free_day = dates::FromCivil(year, month, d);
  ASSERT_NE(free_day, 0) << "every day of the month is booked";

  {
  TmuxPane pane(dir.path(), {program});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Contact by Last Name")) << pane.Screen();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Primary Contact")) << pane.Screen();
  pane.Keys({"F10"});
  ASSERT_TRUE(pane.WaitFor("Activity")) << pane.Screen();
  pane.Keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(pane.WaitFor("SUN     MON     TUE")) << pane.Screen();
  const int marks_before = Count(pane.Screen(), "APPT");

  for (int32_t d = today; d < free_day; ++d) pane.Keys({"Right"});
  for (int32_t d = today; d > free_day; --d) pane.Keys({"Left"});
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Record will be Added")) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("Date:" + dates::DayName3(dates::Weekday(free_day)) + " " +
                           dates::FormatDate(free_day)))
      << pane.Screen();
  pane.Keys({"Enter"});
  pane.Text("10:30");
  pane.Keys({"Enter", "P", "Enter"});
  pane.Text("Demonstration");
  pane.Keys({"C-Enter"});
  ASSERT_TRUE(pane.WaitFor("10:30PM")) << pane.Screen();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("SUN     MON     TUE")) << pane.Screen();
  std::string screen;
  for (int i = 0; i < 100 && Count(screen = pane.Screen(), "APPT") != marks_before + 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(Count(screen, "APPT"), marks_before + 1) << screen;
  }
  // With the program ended, the file has it.
  EXPECT_EQ(BookedDays(dir).count(free_day), 1u);
}

}  // namespace
}  // namespace brinmore
