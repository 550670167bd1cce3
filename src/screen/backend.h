// What the screen engine needs of a display and keyboard. Two backends
// implement it: the terminal (ncursesw for drawing, our own key decoder) and
// the headless one that tests drive with a key script.
#pragma once

#include <array>
#include <cstdint>

#include "screen/keys.h"

namespace brinmore::screen {

constexpr int kRows = 25;
constexpr int kCols = 80;

// One screen cell: a character that takes one terminal cell and a DOS colour
// attribute (low nibble foreground, high nibble background, 16 colours each).
struct Cell {
  char32_t ch = U' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Row-major, 0-based inside; the engine's operations speak 1-based rows and
// columns as the procedures do.
using Grid = std::array<std::array<Cell, kCols>, kRows>;

// The cursor's shape tells the user whether typing inserts (a thin bar) or
// goes over what is there (a block).
enum class CursorShape { kInsert, kOverwrite };

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the grid. The cursor is at row, col (1-based) when visible.
  virtual void Present(const Grid& grid, int cursor_row, int cursor_col, bool cursor_visible) = 0;
  // The shape of the cursor from the next Present on; a terminal that cannot
  // change it ignores it.
  virtual void SetCursorShape(CursorShape shape) { (void)shape; }
  // The next key; waits at most timeout_ms (negative: without limit).
  // kNoKey when none arrived in time.
  virtual KeyCode ReadKey(int timeout_ms) = 0;
  // True when a key has been typed and not yet read.
  virtual bool KeyWaiting() = 0;
  virtual void Beep() = 0;
  // Hands the terminal to a child process in its normal mode, and takes it
  // back afterwards with a full repaint at the next Present.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // True once the program has been asked to end (a signal) and will do so
  // at its next wait for a key: a long wait can give up early.
  virtual bool EndingRequested() { return false; }
};

}  // namespace brinmore::screen
