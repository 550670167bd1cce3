#include "screen/terminal/terminal.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/terminal/terminfo.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

// Pushes the kitty protocol and modifyOtherKeys, and asks which kitty flags
// are on (a terminal without the protocol ignores the question).
constexpr char kPushProtocols[] = "\x1b[>1u\x1b[>4;2m\x1b[?u";
constexpr char kPopProtocols[] = "\x1b[<u\x1b[>4;0m";

// What the signal handlers need. The tty and the signal dispositions are the
// process's, not a backend's, and a handler can reach nothing else; it is
// written only while no handler can run (before they are installed and after
// they are removed), apart from the sig_atomic_t flags.
struct TtyState {
  int in_fd = -1;
  int out_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  termios saved{};  // the mode the terminal was found in
  termios raw{};    // ours
  char leave[256] = {};  // pop the protocols, plain attributes, cursor on, main screen
  std::size_t leave_len = 0;
  char enter[128] = {};  // alternate screen, push the protocols
  std::size_t enter_len = 0;
  volatile sig_atomic_t active = 0;     // a backend holds the terminal
  volatile sig_atomic_t suspended = 0;  // a child process holds it
  volatile sig_atomic_t stopped = 0;    // left for SIGTSTP, to be put back on SIGCONT
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t repaint = 0;
  // SIGTERM, SIGHUP or SIGINT received while the program can tidy up before
  // it ends (the backend has an ending hook): the signal, handled at the
  // next wait for a key. A second one ends the program at once.
  volatile sig_atomic_t ending = 0;
  volatile sig_atomic_t tidy_set = 0;
  TerminalBackend* backend = nullptr;  // for the exit handler
};
TtyState g_tty;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction g_previous[NSIG];

void WriteAll(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

void Wake() {
  if (g_tty.wake_write >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(g_tty.wake_write, &b, 1);
  }
}

// Async-signal-safe: only write and tcsetattr.
void LeaveFromSignal() {
  if (!g_tty.active || g_tty.suspended || g_tty.stopped) return;
  WriteAll(g_tty.out_fd, g_tty.leave, g_tty.leave_len);
  tcsetattr(g_tty.in_fd, TCSANOW, &g_tty.saved);
}

void OnEndingSignal(int sig) {
  if (g_tty.tidy_set && !g_tty.ending && (sig == SIGTERM || sig == SIGHUP || sig == SIGINT)) {
    const int saved_errno = errno;
    g_tty.ending = sig;
    Wake();
    errno = saved_errno;
    return;
  }
  LeaveFromSignal();
  g_tty.active = 0;
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);  // delivered, by the previous disposition, when this returns
}

void OnFault(int sig) {
  LeaveFromSignal();
  g_tty.active = 0;
  // Returning runs the faulting instruction again, now under the previous
  // handler, which sees the real fault.
  sigaction(sig, &g_previous[sig], nullptr);
}

void OnContinue(int);

void OnStop(int) {
  const int saved_errno = errno;
  if (g_tty.active && !g_tty.suspended && !g_tty.stopped) {
    WriteAll(g_tty.out_fd, g_tty.leave, g_tty.leave_len);
    tcsetattr(g_tty.in_fd, TCSANOW, &g_tty.saved);
    g_tty.stopped = 1;
  }
  struct sigaction ours {}, dfl {};
  sigaction(SIGTSTP, nullptr, &ours);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
  sigaction(SIGTSTP, &ours, nullptr);
  // In an orphaned process group the system discards the stop: the process
  // goes on at once, without a SIGCONT, and must take the terminal back.
  if (g_tty.stopped) OnContinue(SIGCONT);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (g_tty.active && !g_tty.suspended) {
    // The shell may have changed the mode while we were stopped.
    tcsetattr(g_tty.in_fd, TCSANOW, &g_tty.raw);
    if (g_tty.stopped) WriteAll(g_tty.out_fd, g_tty.enter, g_tty.enter_len);
    g_tty.stopped = 0;
    g_tty.repaint = 1;
    Wake();
  }
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  g_tty.resized = 1;
  Wake();
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, &g_previous[sig]);
}

void InstallHandlers() {
  for (int sig : kEndingSignals) Install(sig, OnEndingSignal);
  for (int sig : kFaultSignals) Install(sig, OnFault);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
}

void RemoveHandlers() {
  for (int sig : kEndingSignals) sigaction(sig, &g_previous[sig], nullptr);
  for (int sig : kFaultSignals) sigaction(sig, &g_previous[sig], nullptr);
  for (int sig : kOtherSignals) sigaction(sig, &g_previous[sig], nullptr);
}

void CloseAtExit() {
  if (g_tty.backend != nullptr) g_tty.backend->Close();
}

// Appends a terminfo string capability (if the terminal has it) to buf.
void AppendCap(char* buf, std::size_t size, std::size_t& len, const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (len + n >= size) return;
  std::memcpy(buf + len, s, n);
  len += n;
}

// Writes a terminfo string capability (if the terminal has it) to fd.
void AppendCapTo(int fd, const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  WriteAll(fd, s, std::strlen(s));
}

void Append(char* buf, std::size_t size, std::size_t& len, const char* s) {
  std::size_t n = std::strlen(s);
  if (len + n >= size) return;
  std::memcpy(buf + len, s, n);
  len += n;
}

bool ColourWanted() {
  const char* env = std::getenv("NO_COLOR");
  return env == nullptr || *env == '\0';
}

bool AsciiFramesWanted() {
  const char* env = std::getenv("BRINMORE_ASCII");
  if (env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0) return true;
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
}

// The terminal's real size; curses' own idea only changes when we tell it.
bool TerminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

int MsUntil(std::chrono::steady_clock::time_point t) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

int EscDelayMs(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kDefaultEscDelayMs;
  long ms = 0;
  for (const char* c = escdelay; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultEscDelayMs;
    ms = ms * 10 + (*c - '0');
    if (ms > 10000) return kDefaultEscDelayMs;
  }
  return static_cast<int>(ms);
}

std::unique_ptr<TerminalBackend> TerminalBackend::Open(const TerminalOptions& options,
                                                       std::string* error) {
  auto fail = [error](const char* why) -> std::unique_ptr<TerminalBackend> {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (g_tty.active || g_tty.backend != nullptr) return fail("the terminal is already in use");
  if (!isatty(options.in_fd) || !isatty(options.out_fd)) {
    return fail("Brinmore needs a terminal: its input and output must be a terminal");
  }
  std::unique_ptr<TerminalBackend> t(new TerminalBackend());
  t->options_ = options;
  t->esc_delay_ms_ = options.esc_delay_ms.value_or(EscDelayMs(std::getenv("ESCDELAY")));
  if (tcgetattr(options.in_fd, &g_tty.saved) != 0) return fail("cannot read the terminal's settings");

  // ncursesw needs the user's character set to write UTF-8.
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0) {
    std::setlocale(LC_CTYPE, "");
  }
  t->ascii_frames_ = options.ascii_frames.value_or(AsciiFramesWanted());

  const std::string term = !options.term.empty() ? options.term
                           : std::getenv("TERM") != nullptr ? std::getenv("TERM")
                                                            : "";
  if (term.empty() || term == "dumb") return fail("the terminal type (TERM) is not set or cannot draw screens");

  // Looked up on its own first: a failed newterm leaves curses' memory behind.
  if (!TerminalTypeKnown(term.c_str(), options.out_fd)) {
    if (error != nullptr) *error = "unknown terminal type \"" + term + "\"";
    return nullptr;
  }

  int wake[2];
  if (pipe(wake) != 0) return fail("cannot create the wake-up pipe");
  for (int fd : wake) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  int out_dup = dup(options.out_fd);
  int in_dup = dup(options.in_fd);
  FILE* out = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
  FILE* in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
  if (out == nullptr || in == nullptr) {
    if (out != nullptr) fclose(out); else if (out_dup >= 0) close(out_dup);
    if (in != nullptr) fclose(in); else if (in_dup >= 0) close(in_dup);
    close(wake[0]);
    close(wake[1]);
    return fail("cannot open the terminal for drawing");
  }

  g_tty.in_fd = options.in_fd;
  g_tty.out_fd = options.out_fd;
  g_tty.wake_read = wake[0];
  g_tty.wake_write = wake[1];
  g_tty.stopped = 0;
  g_tty.suspended = 0;
  g_tty.resized = 0;
  g_tty.repaint = 0;
  // Ours before curses starts, so that curses leaves these signals to us.
  InstallHandlers();

  SCREEN* screen = newterm(term.c_str(), out, in);
  if (screen == nullptr) {
    RemoveHandlers();
    fclose(out);
    fclose(in);
    close(wake[0]);
    close(wake[1]);
    g_tty.wake_read = g_tty.wake_write = -1;
    if (error != nullptr) *error = "unknown terminal type \"" + term + "\"";
    return nullptr;
  }
  t->screen_ = screen;
  t->out_file_ = out;
  t->in_file_ = in;
  set_term(screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are ours to decode

  // Raw input exactly: no CR/LF translation, no signals or flow control from
  // keys, 8-bit bytes, one byte is enough for read.
  termios mode{};
  tcgetattr(options.in_fd, &mode);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                         PARMRK | INPCK);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(options.in_fd, TCSANOW, &mode);
  def_prog_mode();  // curses puts back this mode, not its own, after endwin
  g_tty.raw = mode;

  if (options.colour.value_or(ColourWanted()) && has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    t->colour_mode_ = COLORS >= 16 && COLOR_PAIRS >= 256 ? ColourMode::kSixteen : ColourMode::kEight;
    if (t->colour_mode_ == ColourMode::kEight && COLOR_PAIRS < 64) t->colour_mode_ = ColourMode::kMono;
    for (short p = 1; p < PairCount(t->colour_mode_); ++p) {
      PairColours c = ColoursOfPair(p, t->colour_mode_);
      init_pair(p, c.fg, c.bg);
    }
  }

  // The Linux console has neither protocol and would read the requests as
  // other commands.
  t->protocols_ = term.rfind("linux", 0) != 0;
  g_tty.leave_len = g_tty.enter_len = 0;
  if (t->protocols_) Append(g_tty.leave, sizeof g_tty.leave, g_tty.leave_len, kPopProtocols);
  AppendCap(g_tty.leave, sizeof g_tty.leave, g_tty.leave_len, "sgr0");
  // The cursor's shape, where the terminal can set it (Ss), and its own
  // shape back on the way out (Se).
  t->shape_insert_ = CursorStyle(6);     // a steady bar: typing inserts
  t->shape_overwrite_ = CursorStyle(2);  // a steady block: typing goes over
  if (!t->shape_insert_.empty()) AppendCap(g_tty.leave, sizeof g_tty.leave, g_tty.leave_len, "Se");
  AppendCap(g_tty.leave, sizeof g_tty.leave, g_tty.leave_len, "cnorm");
  const char* rmcup = tigetstr("rmcup");
  if (rmcup == nullptr || rmcup == reinterpret_cast<const char*>(-1)) {
    AppendCap(g_tty.leave, sizeof g_tty.leave, g_tty.leave_len, "clear");
  } else {
    AppendCap(g_tty.leave, sizeof g_tty.leave, g_tty.leave_len, "rmcup");
  }
  AppendCap(g_tty.enter, sizeof g_tty.enter, g_tty.enter_len, "smcup");
  if (t->protocols_) Append(g_tty.enter, sizeof g_tty.enter, g_tty.enter_len, kPushProtocols);

  curs_set(0);
  refresh();  // enters the alternate screen and flushes curses' output
  if (t->protocols_) WriteAll(options.out_fd, kPushProtocols, sizeof kPushProtocols - 1);

  t->lines_ = LINES;
  t->cols_ = COLS;
  int rows = 0, cols = 0;
  if (TerminalSize(options.out_fd, rows, cols) && (rows != LINES || cols != COLS)) {
    resizeterm(rows, cols);
    t->lines_ = rows;
    t->cols_ = cols;
  }

  static bool exit_handler = false;
  if (!exit_handler) {
    std::atexit(CloseAtExit);
    exit_handler = true;
  }
  t->open_ = true;
  g_tty.backend = t.get();
  g_tty.active = 1;
  return t;
}

TerminalBackend::~TerminalBackend() { Close(); }

void TerminalBackend::Close() {
  if (!open_) return;
  open_ = false;
  if (!suspended_ && !g_tty.stopped) {
    if (protocols_) WriteAll(options_.out_fd, kPopProtocols, sizeof kPopProtocols - 1);
    ResetCursorShape();
    curs_set(1);
    endwin();
  }
  g_tty.active = 0;
  RemoveHandlers();
  tcsetattr(options_.in_fd, TCSANOW, &g_tty.saved);
  delscreen(static_cast<SCREEN*>(screen_));
  fclose(static_cast<FILE*>(out_file_));
  fclose(static_cast<FILE*>(in_file_));
  close(g_tty.wake_read);
  close(g_tty.wake_write);
  g_tty.wake_read = g_tty.wake_write = -1;
  g_tty.backend = nullptr;
}

bool TerminalBackend::TooSmall() const { return lines_ < kRows || cols_ < kCols; }

void TerminalBackend::RepaintAll() {
  int rows = 0, cols = 0;
  if (TerminalSize(options_.out_fd, rows, cols) && (rows != lines_ || cols != cols_)) {
    resizeterm(rows, cols);
    lines_ = rows;
    cols_ = cols;
  }
  full_repaint_ = true;
  if (have_grid_) Present(grid_, cursor_row_, cursor_col_, cursor_visible_);
}

void TerminalBackend::SetOnEnding(std::function<void()> tidy) {
  on_ending_ = std::move(tidy);
  g_tty.tidy_set = on_ending_ ? 1 : 0;
}

bool TerminalBackend::EndingRequested() { return g_tty.ending != 0; }

void TerminalBackend::EndIfAsked() {
  const int sig = g_tty.ending;
  if (sig == 0 || tidying_) return;
  tidying_ = true;
  if (on_ending_) on_ending_();
  Close();  // the terminal back as it was, the previous dispositions back
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);  // a signal the parent told us to ignore ends us all the same
}

void TerminalBackend::HandleSignals() {
  if (!open_ || suspended_) return;
  if (!g_tty.resized && !g_tty.repaint) return;
  g_tty.resized = 0;
  g_tty.repaint = 0;
  RepaintAll();
}

void TerminalBackend::Present(const Grid& grid, int cursor_row, int cursor_col, bool cursor_visible) {
  if (!open_) return;
  grid_ = grid;
  have_grid_ = true;
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
  if (suspended_ || g_tty.stopped) return;  // painted on resume
  HandleSignals();
  if (TooSmall()) PaintTooSmall();
  else Paint();
}

void TerminalBackend::Paint() {
  const bool full = full_repaint_;
  if (full) {
    erase();
    clearok(curscr, TRUE);
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = grid_[r][c];
      if (!full && cell == shown_[r][c]) continue;
      const CellStyle style = StyleOf(cell.attr, colour_mode_);
      attr_t attrs = A_NORMAL;
      if (style.bold) attrs |= A_BOLD;
      if (style.reverse) attrs |= A_REVERSE;
      wchar_t text[2] = {static_cast<wchar_t>(Glyph(cell.ch, ascii_frames_)), L'\0'};
      cchar_t cc;
      setcchar(&cc, text, attrs, style.pair, nullptr);
      mvadd_wch(r, c, &cc);
    }
  }
  shown_ = grid_;
  full_repaint_ = false;
  if (cursor_visible_ && cursor_row_ >= 1 && cursor_row_ <= kRows && cursor_col_ >= 1 &&
      cursor_col_ <= kCols) {
    if (full) shape_sent_.reset();
    SendCursorShape();
    move(cursor_row_ - 1, cursor_col_ - 1);
    if (full) curs_set(0);  // curses believes what it last set; make it send it again
    curs_set(1);
  } else {
    if (full) curs_set(1);
    curs_set(0);
  }
  refresh();
}

void TerminalBackend::ResetCursorShape() {
  if (!shape_sent_) return;
  AppendCapTo(options_.out_fd, "Se");
  shape_sent_.reset();
}

void TerminalBackend::SendCursorShape() {
  if (shape_insert_.empty() || shape_sent_ == cursor_shape_) return;
  // Straight to the terminal, as curses does not know the capability; what
  // curses still holds goes first so that the order stays.
  refresh();
  const std::string& s = cursor_shape_ == CursorShape::kInsert ? shape_insert_ : shape_overwrite_;
  WriteAll(options_.out_fd, s.data(), s.size());
  shape_sent_ = cursor_shape_;
}

void TerminalBackend::PaintTooSmall() {
  erase();
  attrset(A_NORMAL);
  const std::string lines[] = {
      "Brinmore needs a screen of 80 x 25.",
      "This one is " + std::to_string(cols_) + " x " + std::to_string(lines_) + ".",
      "Please make the window larger.",
  };
  const int top = std::max(0, lines_ / 2 - 1);
  for (int i = 0; i < 3 && top + i < lines_; ++i) {
    std::string text = Fit(Center(lines[i], static_cast<std::size_t>(std::max(cols_, 1))),
                           static_cast<std::size_t>(std::max(cols_, 1)));
    mvaddnstr(top + i, 0, text.c_str(), cols_);
  }
  curs_set(0);
  clearok(curscr, TRUE);
  refresh();
  full_repaint_ = true;  // the model comes back whole once the window is large enough
}

void TerminalBackend::Queue(const std::vector<KeyCode>& keys) {
  for (KeyCode k : keys) {
    if (k == kRefusedKey || TooSmall()) {
      Beep();
      continue;
    }
    keys_.push_back(k);
  }
}

bool TerminalBackend::Fill(int wait_ms) {
  pollfd fds[2] = {{options_.in_fd, POLLIN, 0}, {g_tty.wake_read, POLLIN, 0}};
  int n = poll(fds, 2, wait_ms);
  if (n < 0) return false;  // EINTR: the caller looks at the signals and loops
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(g_tty.wake_read, drain, sizeof drain) > 0) {
    }
  }
  std::vector<KeyCode> keys;
  bool got = false;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[512];
    ssize_t r = read(options_.in_fd, buf, sizeof buf);
    if (r > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(r)), keys);
      last_byte_ = Clock::now();
      got = true;
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal is gone: nobody can answer any more, as after a hangup.
      raise(SIGHUP);
    }
  }
  if (EscExpired()) decoder_.Expire(keys);
  Queue(keys);
  return got;
}

KeyCode TerminalBackend::ReadKey(int timeout_ms) {
  if (!open_) return kNoKey;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    HandleSignals();
    // Only a wait for the user's next key is a moment to tidy up and end:
    // a look at the keyboard (timeout 0) may come from inside an operation.
    if (timeout_ms < 0 && !suspended_) EndIfAsked();
    if (keys_.empty() && timeout_ms >= 0 && Clock::now() >= deadline) Fill(0);
    if (!keys_.empty()) {
      KeyCode k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (timeout_ms >= 0 && Clock::now() >= deadline) return kNoKey;
    int wait = timeout_ms < 0 ? -1 : MsUntil(deadline);
    if (decoder_.Pending() && !decoder_.kitty_keys()) {
      const int esc = MsUntilEscExpires();
      wait = wait < 0 ? esc : std::min(wait, esc);
    }
    Fill(wait);
  }
}

bool TerminalBackend::EscExpired() const {
  return decoder_.Pending() && !decoder_.kitty_keys() &&
         Clock::now() - last_byte_ >= std::chrono::milliseconds(esc_delay_ms_);
}

int TerminalBackend::MsUntilEscExpires() const {
  return MsUntil(last_byte_ + std::chrono::milliseconds(esc_delay_ms_));
}

bool TerminalBackend::KeyWaiting() {
  if (!open_) return false;
  HandleSignals();
  while (keys_.empty() && Fill(0)) {
  }
  return !keys_.empty();
}

void TerminalBackend::Beep() {
  if (open_ && !suspended_) WriteAll(options_.out_fd, "\a", 1);
}

void TerminalBackend::Suspend() {
  if (!open_ || suspended_) return;
  if (protocols_) WriteAll(options_.out_fd, kPopProtocols, sizeof kPopProtocols - 1);
  ResetCursorShape();
  curs_set(1);
  endwin();
  tcsetattr(options_.in_fd, TCSANOW, &g_tty.saved);
  suspended_ = true;
  g_tty.suspended = 1;
}

void TerminalBackend::Resume() {
  if (!open_ || !suspended_) return;
  suspended_ = false;
  g_tty.suspended = 0;
  tcsetattr(options_.in_fd, TCSANOW, &g_tty.raw);
  refresh();  // back to the alternate screen and our mode
  if (protocols_) WriteAll(options_.out_fd, kPushProtocols, sizeof kPushProtocols - 1);
  // Whatever the child typed ahead is not meant for us.
  tcflush(options_.in_fd, TCIFLUSH);
  decoder_ = KeyDecoder();
  keys_.clear();
  RepaintAll();
}

}  // namespace brinmore::screen
