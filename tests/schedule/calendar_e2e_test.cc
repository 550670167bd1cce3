// The real program in tmux: F2 on the main menu shows this month's calendar
// with today checked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "text/dates.h"
#include "support/station.h"
#include "support/tmux.h"

namespace {

using brinmore::testing::RunCommand;

using namespace std::chrono_literals;


// Runs the built program inside a private tmux server and checks what a user would see on the
// terminal. Keys go in through send-keys, and the pane's text comes back through capture-pane.
// Since the program draws in its own time, the test polls against a deadline after each key rather
// than reading the screen once. The server is ended when the Pane goes out of scope, also when an
// assertion leaves the test early.
class Pane {
 public:
  explicit Pane(std::string socket) : socket_(std::move(socket)) {}
  ~Pane() { Tmux({"kill-server"}); }
  int Tmux(std::vector<std::string> args, std::string* out = nullptr) const {
    // Callers pass only the subcommand; the private socket and the empty configuration put in
    // front keep a user's own tmux sessions and settings out of the test.
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return RunCommand(args, out);
  }
  std::string Screen() const {
    std::string text;
    Tmux({"capture-pane", "-p", "-t", "cal"}, &text);
    return text;
  }
  // Waits until the screen shows every one of texts; false after limit.
  bool WaitFor(const std::vector<std::string>& texts, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::string screen = Screen();
      bool all = true;
      for (const std::string& t : texts) all = all && screen.find(t) != std::string::npos;
      if (all) return true;
      // The deadline is checked after the screen, so even a zero limit gets one look.
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  std::string socket_;
};

TEST(CalendarInTerminal, F2OnTheMainMenuShowsThisMonthWithTodayChecked) {
  if (RunCommand({"tmux", "-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = brinmore::testing::ProgramPath();
  ASSERT_FALSE(binary.empty()) << "BRINMORE_BINARY is not set";

  brinmore::testing::TempDir dir;
  std::string out;
  ASSERT_EQ(RunCommand({binary, "--init", dir.path().string()}, &out), 0) << out;

  Pane pane("brinmore-cal-" + std::to_string(getpid()));
  unsetenv("TMUX");
  ASSERT_EQ(pane.Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "cal", "-e", "LC_ALL=C.UTF-8",
                       "-c", dir.path().string(), binary}),
            0);
  ASSERT_TRUE(pane.WaitFor({"Hit F1 for HELP Anywhere"}, 5s)) << "the main menu did not appear:\n"
                                                              << pane.Screen();

  // Today as the program sees it: the local date.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int month = local.tm_mon + 1;
  const int year = local.tm_year + 1900;
  const std::string title = brinmore::dates::MonthNameUpper(month) + " " + std::to_string(year);
  const std::string day = std::to_string(local.tm_mday);

  pane.Tmux({"send-keys", "-t", "cal", "F2"});
  EXPECT_TRUE(pane.WaitFor({"Sun Mon Tue Wed Thu Fri Sat", title, day + "√"}, 5s)) << pane.Screen();
  pane.Tmux({"send-keys", "-t", "cal", "Escape"});
  EXPECT_TRUE(pane.WaitFor({"Hit F1 for HELP Anywhere"}, 5s)) << pane.Screen();
  // The wait above ends as soon as the menu's text is found, which can be while the calendar is
  // still up beside it; the pause gives the closing time to be drawn.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pane.Screen().find("Sun Mon Tue Wed Thu Fri Sat"), std::string::npos) << pane.Screen();
}

}  // namespace
