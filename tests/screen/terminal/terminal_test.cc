// The terminal backend on a pseudo-terminal: what it sends to the terminal,
// the tty modes it sets and puts back, and the keys it reads.
#include "screen/terminal/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace brinmore::screen {
namespace {

const std::string kEnterAlternate = "\x1b[?1049h";
const std::string kLeaveAlternate = "\x1b[?1049l";
const std::string kPush = "\x1b[>1u\x1b[>4;2m";
const std::string kPop = "\x1b[<u\x1b[>4;0m";

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    ASSERT_TRUE(original_.c_lflag & ICANON);
  }
  void TearDown() override {
    backend_.reset();
    close(slave_);
    close(master_);
  }

  void Open() {
    std::string error;
    backend_ = TerminalBackend::Open(
        {.in_fd = slave_, .out_fd = slave_, .term = "xterm-256color", .ascii_frames = false}, &error);
    ASSERT_NE(backend_, nullptr) << error;
  }

  // Everything the program wrote, until it has been quiet for a while.
  std::string Output(int quiet_ms = 60) {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) return out;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios Mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void ExpectOriginalMode() const {
    termios t = Mode();
    EXPECT_EQ(t.c_iflag, original_.c_iflag);
    EXPECT_EQ(t.c_oflag, original_.c_oflag);
    EXPECT_EQ(t.c_lflag, original_.c_lflag);
    EXPECT_EQ(t.c_cflag, original_.c_cflag);
  }
  static void ExpectRawMode(const termios& t) {
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IXON));
  }
  static Grid Sample() {
    Grid g;
    const std::u32string text = U"HELLOWORLD ╔═╗";
    for (std::size_t i = 0; i < text.size(); ++i) g[0][i] = Cell{text[i], 0x1e};
    return g;
  }

  int master_ = -1, slave_ = -1;
  termios original_{};
  std::unique_ptr<TerminalBackend> backend_;
};

// Where a is found before b in s.
bool Before(const std::string& s, const std::string& a, const std::string& b) {
  auto i = s.find(a);
  auto j = s.find(b, i == std::string::npos ? 0 : i);
  return i != std::string::npos && j != std::string::npos;
}

TEST_F(TerminalTest, TakesTheTerminalRawAndGivesItBackAsFound) {
  Open();
  EXPECT_TRUE(Before(Output(), kEnterAlternate, kPush));
  ExpectRawMode(Mode());
  EXPECT_EQ(backend_->colour_mode(), ColourMode::kSixteen);

  backend_->Close();
  EXPECT_TRUE(Before(Output(), kPop, kLeaveAlternate));
  ExpectOriginalMode();
  backend_->Close();  // a second time does nothing
  EXPECT_EQ(Output(20), "");
}

TEST_F(TerminalTest, OnlyOneBackendAtATime) {
  Open();
  std::string error;
  EXPECT_EQ(TerminalBackend::Open({.in_fd = slave_, .out_fd = slave_, .term = "xterm", .ascii_frames = false}, &error),
            nullptr);
  EXPECT_EQ(error, "the terminal is already in use");
}

TEST(TerminalOpen, RefusesWhatIsNotATerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string error;
  EXPECT_EQ(TerminalBackend::Open({.in_fd = p[0], .out_fd = p[1], .term = "xterm", .ascii_frames = false}, &error), nullptr);
  EXPECT_NE(error.find("needs a terminal"), std::string::npos);
  close(p[0]);
  close(p[1]);
}

TEST_F(TerminalTest, UnknownTerminalTypeLeavesTheTerminalAlone) {
  std::string error;
  EXPECT_EQ(TerminalBackend::Open({.in_fd = slave_, .out_fd = slave_, .term = "no-such-terminal-xyz", .ascii_frames = false},
                                  &error),
            nullptr);
  EXPECT_EQ(error, "unknown terminal type \"no-such-terminal-xyz\"");
  ExpectOriginalMode();
  // And a backend can still be opened afterwards.
  Open();
}

TEST_F(TerminalTest, KeysArriveAsTheirCodes) {
  Open();
  Output();
  // Control keys are bytes, not signals or flow control, and CR is not LF.
  struct Case {
    std::string bytes;
    KeyCode key;
  };
  const Case cases[] = {
      {"\x03", CtrlKey('C')}, {"\x13", CtrlKey('S')}, {"\x11", CtrlKey('Q')},
      {"\x1a", CtrlKey('Z')}, {"\x0f", CtrlKey('O')}, {"\r", kEnter},
      {"\n", kCtrlEnter},     {"\x1b[13;5u", kCtrlEnter}, {"\x1b[27;5u", kCtrlEsc},
      {"\x1b[5;5~", kCtrlPgUp}, {"\xc3\xa9", 233},
  };
  for (const Case& c : cases) {
    Type(c.bytes);
    EXPECT_EQ(backend_->ReadKey(1000), c.key) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(backend_->ReadKey(20), kNoKey);

  Type("\x1b");  // a lone Esc, after the short wait
  EXPECT_EQ(backend_->ReadKey(-1), kEsc);

  EXPECT_FALSE(backend_->KeyWaiting());
  Type("ab");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(backend_->KeyWaiting());
  EXPECT_EQ(backend_->ReadKey(0), 'a');
  EXPECT_EQ(backend_->ReadKey(0), 'b');
  EXPECT_FALSE(backend_->KeyWaiting());

  // A double-width character is refused with a beep, never returned.
  Type("\xe4\xb8\xad");
  EXPECT_EQ(backend_->ReadKey(100), kNoKey);
  EXPECT_NE(Output().find('\a'), std::string::npos);
}

TEST(EscDelay, FromTheEscdelayVariable) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 100}, {"", 100}, {"250", 250}, {"0", 0}, {"10000", 10000},
      {"10001", 100}, {"-5", 100}, {"40ms", 100}, {" 40", 100},
  };
  for (const auto& [value, ms] : cases) EXPECT_EQ(EscDelayMs(value), ms) << (value ? value : "unset");
}

// A sequence split by a slow link still arrives as its key; a lone Esc is
// the Esc key once the Esc delay has passed, and never where the terminal
// said the kitty protocol is on (it then sends the Esc key as CSI 27 u).
TEST_F(TerminalTest, AnEscWaitsForTheRestOfItsSequence) {
  struct Case {
    std::optional<int> delay;
    const char* escdelay;  // the environment's ESCDELAY
    std::string answer;    // the terminal's answer to the kitty query
    std::vector<KeyCode> keys;
  };
  const std::vector<Case> cases = {
      {std::nullopt, nullptr, "", {kLeft}},  // 100 ms by default
      {std::nullopt, "20", "", {kEsc, '[', 'D'}},
      {20, nullptr, "", {kEsc, '[', 'D'}},
      {std::nullopt, "20", "\x1b[?1u", {kLeft}},
      {std::nullopt, "20", "\x1b[?0u", {kEsc, '[', 'D'}},  // the protocol is off
  };
  for (const Case& c : cases) {
    if (c.escdelay != nullptr) setenv("ESCDELAY", c.escdelay, 1);
    else unsetenv("ESCDELAY");
    std::string error;
    backend_ = TerminalBackend::Open({.in_fd = slave_, .out_fd = slave_, .term = "xterm-256color",
                                      .ascii_frames = false, .esc_delay_ms = c.delay},
                                     &error);
    unsetenv("ESCDELAY");
    ASSERT_NE(backend_, nullptr) << error;
    Output();
    if (!c.answer.empty()) {
      Type(c.answer);
      EXPECT_EQ(backend_->ReadKey(50), kNoKey);  // an answer is no key
    }
    // The rest of the sequence 60 ms after its Esc, the program waiting.
    Type("\x1b");
    std::vector<KeyCode> got;
    if (const KeyCode first = backend_->ReadKey(60); first != kNoKey) got.push_back(first);
    Type("[D");
    for (KeyCode k; (k = backend_->ReadKey(300)) != kNoKey;) got.push_back(k);
    EXPECT_EQ(got, c.keys) << (c.escdelay ? c.escdelay : "-") << " " << testing::PrintToString(c.answer);
    backend_.reset();
    Output();
  }
  // The kitty flags are asked for with the protocols.
  Open();
  EXPECT_NE(Output().find("\x1b[?u"), std::string::npos);
}

TEST_F(TerminalTest, TheCursorShapeShowsInsertOrOverwrite) {
  Open();
  Output();
  Grid g{};
  backend_->SetCursorShape(CursorShape::kOverwrite);
  backend_->Present(g, 5, 5, true);
  EXPECT_NE(Output().find("\x1b[2 q"), std::string::npos);  // a block
  backend_->SetCursorShape(CursorShape::kInsert);
  backend_->Present(g, 5, 6, true);
  EXPECT_NE(Output().find("\x1b[6 q"), std::string::npos);  // a bar
  backend_->Present(g, 5, 7, true);
  EXPECT_EQ(Output().find(" q"), std::string::npos);  // unchanged: not sent again
  backend_->Close();
  EXPECT_NE(Output().find("\x1b[2 q"), std::string::npos);  // the terminal's own again
}

TEST_F(TerminalTest, PresentSendsOnlyChangedCells) {
  Open();
  Output();
  Grid g = Sample();
  backend_->Present(g, 1, 1, false);
  const std::string first = Output();
  EXPECT_NE(first.find("HELLOWORLD"), std::string::npos);
  EXPECT_NE(first.find("╔═╗"), std::string::npos);

  g[10][10].ch = U'Z';
  backend_->Present(g, 1, 1, false);
  const std::string second = Output();
  EXPECT_NE(second.find('Z'), std::string::npos);
  EXPECT_EQ(second.find("HELLO"), std::string::npos);
  EXPECT_LT(second.size(), 40u);

  backend_->Present(g, 1, 1, false);
  EXPECT_LT(Output().size(), 8u);  // nothing changed: nothing but a flush
}

TEST_F(TerminalTest, SmallTerminalShowsANoticeUntilResized) {
  winsize small{};
  small.ws_row = 20;
  small.ws_col = 60;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
  Open();
  backend_->Present(Sample(), 1, 1, false);
  std::string out = Output();
  EXPECT_NE(out.find("Please make the window larger."), std::string::npos);
  EXPECT_NE(out.find("60 x 20"), std::string::npos);
  EXPECT_EQ(out.find("HELLOWORLD"), std::string::npos);

  Type("x");  // the user cannot see what a key would do: refused
  EXPECT_EQ(backend_->ReadKey(100), kNoKey);
  EXPECT_NE(Output().find('\a'), std::string::npos);

  winsize large{};
  large.ws_row = 30;
  large.ws_col = 100;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &large), 0);
  raise(SIGWINCH);  // the pty is not our controlling terminal, so send it ourselves
  EXPECT_EQ(backend_->ReadKey(50), kNoKey);
  EXPECT_NE(Output().find("HELLOWORLD"), std::string::npos);
  Type("x");
  EXPECT_EQ(backend_->ReadKey(1000), 'x');
}

TEST_F(TerminalTest, SuspendHandsTheTerminalOverAndResumeTakesItBack) {
  Open();
  backend_->Present(Sample(), 1, 1, false);
  Output();
  backend_->Suspend();
  EXPECT_TRUE(Before(Output(), kPop, kLeaveAlternate));
  ExpectOriginalMode();

  backend_->Resume();
  const std::string out = Output();
  EXPECT_TRUE(Before(out, kEnterAlternate, kPush));
  EXPECT_NE(out.find("HELLOWORLD"), std::string::npos);  // repainted whole
  ExpectRawMode(Mode());
}

// The ways a process can end with the terminal open, each in a child.
TEST_F(TerminalTest, EveryWayOutGivesTheTerminalBack) {
  enum class Way { kExit, kTerm, kHangup, kStopThenTerm };
  for (Way way : {Way::kExit, Way::kTerm, Way::kHangup, Way::kStopThenTerm}) {
    SCOPED_TRACE(static_cast<int>(way));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A group of its own whose parent is in this session, so that a stop
      // really stops it even when the tests run in an orphaned group.
      setpgid(0, 0);
      close(ready[0]);
      std::string error;
      auto t = TerminalBackend::Open({.in_fd = slave_, .out_fd = slave_, .term = "xterm-256color", .ascii_frames = false}, &error);
      if (!t) _exit(99);
      t->Present(Sample(), 1, 1, false);
      [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
      if (way == Way::kExit) std::exit(1);  // as the fatal-error path ends
      for (;;) t->ReadKey(-1);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::string seen = Output();
    ASSERT_NE(seen.find("HELLOWORLD"), std::string::npos);
    int status = 0;
    if (way == Way::kStopThenTerm) {
      kill(pid, SIGTSTP);
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      if (!WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "SIGTSTP did not stop the program";
      }
      EXPECT_TRUE(Before(Output(), kPop, kLeaveAlternate));
      ExpectOriginalMode();
      kill(pid, SIGCONT);
      const std::string back = Output(200);
      EXPECT_TRUE(Before(back, kEnterAlternate, kPush));
      EXPECT_NE(back.find("HELLOWORLD"), std::string::npos);
      ExpectRawMode(Mode());
      seen.clear();
    }
    if (way == Way::kTerm || way == Way::kStopThenTerm) kill(pid, SIGTERM);
    if (way == Way::kHangup) kill(pid, SIGHUP);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (way == Way::kExit) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), way == Way::kHangup ? SIGHUP : SIGTERM);
    }
    seen += Output();
    EXPECT_TRUE(Before(seen, kPop, kLeaveAlternate));
    ExpectOriginalMode();
  }
}

}  // namespace
}  // namespace brinmore::screen
