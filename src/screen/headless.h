// The headless backend: keys come from a script, the screen is kept as text.
// Every procedure runs under test through it, without a terminal.
//
// A script is text with key names in braces: "Smith{Enter}{Ctrl-Enter}".
// Other characters are typed as themselves (UTF-8). "{{" types '{'. "{Pause}"
// marks where the user stops typing: KeyWaiting() is true inside a burst of
// keys and false at a pause, until the next key is read. Names: Esc Enter
// Backspace Tab Home Up PgUp Left Right End Down PgDn Ins Del Shift-Tab
// Ctrl-Esc Ctrl-Enter Ctrl-Home Ctrl-PgUp Ctrl-Left Ctrl-Right Ctrl-End
// Ctrl-PgDn F1..F10 Ctrl-A..Ctrl-Z Space.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "screen/backend.h"

namespace brinmore::screen {

// Thrown when a procedure waits for a key the script does not have: the test
// ends with this message instead of hanging.
class KeyScriptExhausted : public std::runtime_error {
 public:
  KeyScriptExhausted() : std::runtime_error("the key script has no more keys") {}
};

class HeadlessBackend : public Backend {
 public:
  // Appends keys. Throws std::invalid_argument for an unknown key name.
  void Type(std::string_view script);
  void Key(KeyCode key) { script_.push_back(key); }
  void Pause() { script_.push_back(kPauseMark); }
  // Keys not read yet (pause marks not counted).
  int keys_left() const;

  // The screen as last presented: 25 rows of 80 characters in UTF-8, each
  // followed by '\n'. Row(r) is row r (1-based) without trailing blanks.
  std::string Text() const;
  std::string Row(int row) const;
  // Attributes as two hex digits per cell, one line per row.
  std::string Attributes() const;
  const Grid& grid() const { return grid_; }
  uint8_t AttrAt(int row, int col) const { return grid_[row - 1][col - 1].attr; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  CursorShape cursor_shape() const { return cursor_shape_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  bool suspended() const { return suspended_; }

  // Backend.
  void Present(const Grid& grid, int cursor_row, int cursor_col, bool cursor_visible) override;
  void SetCursorShape(CursorShape shape) override { cursor_shape_ = shape; }
  KeyCode ReadKey(int timeout_ms) override;
  bool KeyWaiting() override;
  void Beep() override { ++beeps_; }
  void Suspend() override;
  void Resume() override;

 private:
  static constexpr KeyCode kPauseMark = -1;
  std::deque<KeyCode> script_;
  Grid grid_{};
  bool cursor_visible_ = false;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape cursor_shape_ = CursorShape::kInsert;
  int beeps_ = 0;
  int presents_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  bool suspended_ = false;
};

}  // namespace brinmore::screen
