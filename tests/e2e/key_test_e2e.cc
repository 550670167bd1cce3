// The program's key test window in tmux, set up as the README tells users
// (extended-keys on): the keys that terminals confuse by default must
// arrive as their own codes, and the terminal must be given back as found.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include "support/tmux.h"

namespace {

using brinmore::testing::RunCommand;

using namespace std::chrono_literals;


bool HaveTmux() { return RunCommand({"tmux", "-V"}) == 0; }

// One tmux server of our own with one 80 x 25 pane running the key test
// under a shell that reports, once the program has ended, its exit code and
// whether the tty mode is the one it started with.
class KeyTestPane {
 public:
  KeyTestPane() {
    static int serial = 0;
    socket_ = "brinmore-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    config_ = testing::TempDir() + socket_ + ".conf";
    std::ofstream(config_) << "set -g extended-keys on\n";
    unsetenv("TMUX");
    const char* binary = std::getenv("BRINMORE_BINARY");
#ifdef BRINMORE_BUILT_BINARY
    if (binary == nullptr || *binary == '\0') binary = BRINMORE_BUILT_BINARY;
#endif
    const std::string script =
        "before=$(stty -g); \"$0\" --key-test; rc=$?; after=$(stty -g); "
        "[ \"$before\" = \"$after\" ] && tty=same || tty=changed; "
        "echo \"EXIT rc=$rc tty=$tty\"; sleep 600";
    started_ = binary != nullptr &&
               Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "keys", "-e", "LC_ALL=C.UTF-8",
                     "sh", "-c", script,
                     binary}) == 0;
  }
  ~KeyTestPane() {
    Tmux({"kill-server"});
    std::remove(config_.c_str());
  }

  int Tmux(std::vector<std::string> args, std::string* out = nullptr) const {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", config_});
    return RunCommand(args, out);
  }
  std::string Screen() const {
    std::string text;
    Tmux({"capture-pane", "-p", "-t", "keys"}, &text);
    return text;
  }
  // Waits until the screen matches; the last screen seen either way.
  std::optional<std::smatch> WaitFor(const std::regex& re, std::string& screen,
                                     std::chrono::milliseconds limit = 30s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      screen = Screen();
      std::smatch m;
      if (std::regex_search(screen, m, re)) return m;
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(30ms);
    }
  }
  bool started() const { return started_; }

  // The key test's process: the child of the pane's shell.
  pid_t ProgramPid() const {
    std::string shell;
    Tmux({"display-message", "-p", "-t", "keys", "#{pane_pid}"}, &shell);
    const long shell_pid = std::atol(shell.c_str());
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = readdir(proc)) {
      const long pid = std::atol(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close_paren = line.rfind(')');
      if (close_paren == std::string::npos) continue;
      char state;
      long ppid = 0;
      if (std::sscanf(line.c_str() + close_paren + 1, " %c %ld", &state, &ppid) == 2 &&
          ppid == shell_pid) {
        std::ifstream cmd("/proc/" + std::string(e->d_name) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (cmdline.find("--key-test") != std::string::npos) found = static_cast<pid_t>(pid);
      }
    }
    closedir(proc);
    return found;
  }

 private:
  std::string socket_;
  std::string config_;
  bool started_ = false;
};

const std::regex kTitle("Brinmore key test");
const std::regex kEnded(R"(EXIT rc=(\d+) tty=(\w+))");

// Starts the pane and waits for the key test; skips only when tmux is
// missing (a program without the key test fails).
#define START_KEY_TEST(pane)                                                          \
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";                            \
  KeyTestPane pane;                                                                    \
  ASSERT_TRUE(pane.started()) << "tmux could not start the program";                  \
  {                                                                                    \
    std::string screen;                                                                \
    if (!pane.WaitFor(std::regex("Brinmore key test|EXIT rc="), screen)) {             \
      FAIL() << "the key test did not start:\n" << screen;                             \
    }                                                                                  \
    if (screen.find("Brinmore key test") == std::string::npos) {                       \
      FAIL() << "the program does not know --key-test:\n" << screen;                  \
    }                                                                                  \
  }

TEST(KeyTestInTmux, KeysArriveAsTheirOwnCodes) {
  START_KEY_TEST(pane);
  struct Case {
    std::vector<std::string> send;  // send-keys arguments
    int code;
    const char* name;
  };
  const std::vector<Case> cases{
      {{"C-Enter"}, 280, "Ctrl-Enter"},
      {{"C-Escape"}, 279, "Ctrl-Esc"},
      {{"BTab"}, 276, "Shift-Tab"},
      {{"C-PgUp"}, 284, "Ctrl-PgUp"},
      {{"F1"}, 2049, "F1"},
      {{"Enter"}, 257, "Enter"},
      {{"C-c"}, 579, "Ctrl-C"},  // a key, not an interrupt
      {{"C-Home"}, 283, "Ctrl-Home"},
      {{"C-Right"}, 286, "Ctrl-Right"},
      // The fallback bindings.
      {{"C-j"}, 280, "Ctrl-Enter"},
      {{"M-Enter"}, 280, "Ctrl-Enter"},
      {{"C-]"}, 279, "Ctrl-Esc"},
      {{"F12"}, 279, "Ctrl-Esc"},
      {{"M-m"}, 589, "Ctrl-M"},
      // Other terminals' bytes: kitty Ctrl-Enter, xterm modifyOtherKeys
      // Ctrl-Esc, the Linux console's F1.
      {{"-H", "1b", "5b", "31", "33", "3b", "35", "75"}, 280, "Ctrl-Enter"},
      {{"-H", "1b", "5b", "32", "37", "3b", "35", "3b", "32", "37", "7e"}, 279, "Ctrl-Esc"},
      {{"-H", "1b", "5b", "5b", "41"}, 2049, "F1"},
  };
  int read = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.send));
    std::vector<std::string> args{"send-keys", "-t", "keys"};
    args.insert(args.end(), c.send.begin(), c.send.end());
    ASSERT_EQ(pane.Tmux(args), 0);
    ++read;
    // Ctrl-Esc twice ends the test, so something else comes between.
    std::string screen;
    auto m = pane.WaitFor(std::regex("Keys read: " + std::to_string(read) + "\\b"), screen);
    ASSERT_TRUE(m) << screen;
    auto line = pane.WaitFor(std::regex("\\b" + std::to_string(read) + R"(  KEY (\d+) (\S+))"), screen);
    ASSERT_TRUE(line) << screen;
    EXPECT_EQ(std::stoi((*line)[1]), c.code) << screen;
    EXPECT_EQ((*line)[2], c.name);
    if (c.code == 279) {
      ASSERT_EQ(pane.Tmux({"send-keys", "-t", "keys", "x"}), 0);
      ++read;
      ASSERT_TRUE(pane.WaitFor(std::regex("Keys read: " + std::to_string(read) + "\\b"), screen));
    }
  }

  // Ctrl-Esc twice: the program ends and the terminal is as it was.
  ASSERT_EQ(pane.Tmux({"send-keys", "-t", "keys", "C-Escape"}), 0);
  ASSERT_EQ(pane.Tmux({"send-keys", "-t", "keys", "C-Escape"}), 0);
  std::string screen;
  auto ended = pane.WaitFor(kEnded, screen);
  ASSERT_TRUE(ended) << screen;
  EXPECT_EQ((*ended)[1], "0");
  EXPECT_EQ((*ended)[2], "same");
  EXPECT_FALSE(std::regex_search(screen, kTitle)) << "still on the program's screen:\n" << screen;
}

TEST(KeyTestInTmux, TerminationBySignalGivesTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    START_KEY_TEST(pane);
    const pid_t pid = pane.ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    std::string screen;
    auto ended = pane.WaitFor(kEnded, screen);
    ASSERT_TRUE(ended) << screen;
    EXPECT_EQ((*ended)[1], std::to_string(128 + sig));
    EXPECT_EQ((*ended)[2], "same");
    EXPECT_FALSE(std::regex_search(screen, kTitle)) << screen;
  }
}

// The pane's shell runs the program without job control, so its process
// group is orphaned and the system discards a stop (the pty tests stop a
// program for real). Either way the program must come out of a stop and a
// continue with its screen, its keys and the terminal as they were.
TEST(KeyTestInTmux, StopAndContinueKeepTheProgramWorking) {
  START_KEY_TEST(pane);
  const pid_t pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  std::string screen;
  ASSERT_TRUE(pane.WaitFor(kTitle, screen)) << screen;
  ASSERT_EQ(pane.Tmux({"send-keys", "-t", "keys", "C-Enter"}), 0);
  ASSERT_TRUE(pane.WaitFor(std::regex(R"(\b1  KEY 280 Ctrl-Enter)"), screen)) << screen;
  ASSERT_EQ(pane.Tmux({"send-keys", "-t", "keys", "C-Escape"}), 0);
  ASSERT_EQ(pane.Tmux({"send-keys", "-t", "keys", "C-Escape"}), 0);
  auto ended = pane.WaitFor(kEnded, screen);
  ASSERT_TRUE(ended) << screen;
  EXPECT_EQ((*ended)[2], "same");
}

}  // namespace
