// The backend for a real terminal: ncursesw draws the 80 x 25 model, keys are
// read from the tty by us and decoded by KeyDecoder.
//
// While it is open the tty is in raw mode with CR/LF translation, signals
// from keys and flow control off, so Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z and
// Enter versus Ctrl-J all arrive as keys. The program runs on the alternate
// screen and asks for the kitty keyboard protocol (CSI > 1 u) and xterm
// modifyOtherKeys (CSI > 4 ; 2 m), which let Ctrl-Enter and Ctrl-Esc through.
//
// The terminal is given back in the state it was found in on every way out:
// the destructor, std::exit (an atexit handler), SIGTERM, SIGHUP, SIGINT and
// SIGQUIT sent by another process (the process then ends by that signal),
// crashes (the previous handler, such as a sanitizer's, still runs after),
// SIGTSTP (put back again on SIGCONT, with a full repaint), and Suspend()
// for a child process. A lost terminal (end of input) is treated as a hangup.
//
// Screens larger than 80 x 25 show the model at the top left; a smaller one
// shows a notice asking for a larger window, and keys typed meanwhile are
// refused with a beep, since the user cannot see what they would do.
//
// Glyphs: box drawing and arrows are written as Unicode characters, or as
// ASCII (Glyph) when the locale is not UTF-8 or BRINMORE_ASCII is set to
// anything but "0" or "".
//
// Opening sets LC_CTYPE from the environment when the program left it at
// "C", since curses writes characters in the locale's encoding.
//
// The tty and its signals belong to the whole process, so only one backend
// may be open at a time.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screen/backend.h"
#include "screen/decoder.h"
#include "screen/terminal/paint.h"

namespace brinmore::screen {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  // Terminal type; the TERM variable when empty.
  std::string term;
  // ASCII frames; from BRINMORE_ASCII and the locale when not set.
  std::optional<bool> ascii_frames;
  // How long a lone Esc waits for the rest of a sequence; from ESCDELAY
  // when not set (EscDelayMs).
  std::optional<int> esc_delay_ms;
  // Colours where the terminal has them; from NO_COLOR when not set (set and
  // not empty: none). Without colours the screen is drawn in reverse and bold.
  std::optional<bool> colour;
};

// The Esc delay an ESCDELAY value asks for, in milliseconds (0 to 10000);
// kDefaultEscDelayMs when it is unset or not such a number.
int EscDelayMs(const char* escdelay);

class TerminalBackend final : public Backend {
 public:
  // Takes over the terminal. On failure returns nullptr and says why in
  // *error (no terminal, unknown terminal type, another backend open); the
  // terminal is then left untouched.
  static std::unique_ptr<TerminalBackend> Open(const TerminalOptions& options, std::string* error);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Present(const Grid& grid, int cursor_row, int cursor_col, bool cursor_visible) override;
  void SetCursorShape(CursorShape shape) override { cursor_shape_ = shape; }
  KeyCode ReadKey(int timeout_ms) override;
  bool KeyWaiting() override;
  void Beep() override;
  void Suspend() override;
  void Resume() override;

  // Gives the terminal back now; later calls do nothing. The destructor and
  // the exit handler call it.
  void Close();

  // With a hook set, SIGTERM, SIGHUP and SIGINT no longer end the program
  // at once: at the next wait for a key the hook runs (the program abandons
  // its open forms), then the terminal is given back and the process ends
  // by the signal. A second signal meanwhile ends it at once.
  void SetOnEnding(std::function<void()> tidy);
  bool EndingRequested() override;

  ColourMode colour_mode() const { return colour_mode_; }
  int esc_delay_ms() const { return esc_delay_ms_; }
  bool ascii_frames() const { return ascii_frames_; }

 private:
  using Clock = std::chrono::steady_clock;
  TerminalBackend() = default;

  // Reads what the tty has (waiting at most wait_ms) into the key queue.
  // False when nothing arrived.
  bool Fill(int wait_ms);
  void Queue(const std::vector<KeyCode>& keys);
  void HandleSignals();
  void EndIfAsked();
  // Takes the terminal's size afresh and paints every cell again.
  void RepaintAll();
  void Paint();
  void PaintTooSmall();
  bool TooSmall() const;
  // A lone Esc waiting this long is the Esc key (never where the kitty
  // protocol is on).
  bool EscExpired() const;
  int MsUntilEscExpires() const;
  void SendCursorShape();
  void ResetCursorShape();

  TerminalOptions options_;
  void* screen_ = nullptr;  // the curses SCREEN
  void* out_file_ = nullptr;  // FILE* for curses output
  void* in_file_ = nullptr;
  bool open_ = false;
  bool suspended_ = false;
  bool protocols_ = false;  // the keyboard protocols were asked for
  bool ascii_frames_ = false;
  ColourMode colour_mode_ = ColourMode::kMono;

  KeyDecoder decoder_;
  std::deque<KeyCode> keys_;
  Clock::time_point last_byte_{};

  Grid grid_{};
  Grid shown_{};
  bool have_grid_ = false;
  bool full_repaint_ = true;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::kInsert;
  std::optional<CursorShape> shape_sent_;  // none: the terminal's own
  std::string shape_insert_, shape_overwrite_;  // empty: the terminal cannot
  int esc_delay_ms_ = kDefaultEscDelayMs;
  int lines_ = 0, cols_ = 0;
  std::function<void()> on_ending_;
  bool tidying_ = false;
};

}  // namespace brinmore::screen
