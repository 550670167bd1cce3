// The memo editor behind a text field: a memo of `lines` x `width`
// characters edited in a box of `box_rows` rows on screen, scrolling when the
// memo has more lines than the box (a letter of 84 lines in a box of 20).
//
// The memo is one run of lines * width characters, line after line, each line
// blank-padded to the width: exactly the form a memo has in a record. The
// editor is pure: it keeps the text, the cursor and the first line shown, it
// paints into a Grid on request and it never reads keys or beeps itself. The
// text field hands it each key and acts on the answer.
//
// Positions are 1-based as the procedures speak them. The cursor's column runs
// from 1 to width, and to width + 1 ("after the last column") only right after
// a character was typed into the last column or End was pressed on a full
// line; the next printable key there wraps. The field shows the cursor at
// cursor_row(), cursor_col() inside the box, so at width + 1 it stands on the
// cell just right of the text area.
//
// Editing rules (a "line's text" is the line without its trailing blanks):
//   printable   inserted at the cursor (insert mode, the default) or written
//               over the character there (overwrite mode); Ins toggles. A
//               character that does not take exactly one cell is refused.
//   word wrap   when a line would grow past the width, the word being pushed
//               out (the one crossing the width; a word as long as the line is
//               broken at the width) moves to a new line below and the
//               following lines move down one; the cursor stays with the
//               character it was after. Refused when the last line holds text
//               or the cursor is on the last line: nothing is ever pushed off.
//   Enter       splits the line at the cursor; the rest moves to a new line
//               below, the following lines move down, the cursor goes to its
//               start. Refused under the same two conditions as a wrap.
//   Backspace   deletes the character left of the cursor. At column 1 it joins
//               the line to the end of the previous line's text (as Del there).
//   Del         deletes the character under the cursor. At or past the end of
//               the line's text it joins the next line at the cursor: the whole
//               next line when it fits, else as many of its leading words as
//               fit (the rest stays on its line). Refused when not one word
//               fits. A blank next line is simply removed.
//   Left/Right  one column; Left at column 1 goes to the end of the previous
//               line's text, Right at the last column to the next line.
//   Up/Down     one line, same column (at most width). Up on the first line
//               and Down on the last are handed back to the field.
//   Home/End    start of the line / after its text.
//   Ctrl-Home   line 1, column 1. Ctrl-End: after the text of the last line
//               that has text (line 1, column 1 in an empty memo).
//   PgUp/PgDn   the cursor and the box move by box_rows lines, within the memo
//               (column at most width).
//   Ctrl-Left   to the start of this word or of the previous one, across lines.
//   Ctrl-Right  to the start of the next word, across lines; after the last
//               word, to the end of the memo's text.
//   any other key is not the editor's: Esc, Tab, Shift-Tab, Ctrl-Enter,
//               Ctrl-Esc, Ctrl-PgUp, Ctrl-PgDn, F-keys, Ctrl with a letter.
// A refused key changes nothing: text, cursor and mode are as they were. A key
// with nothing to do (Left or Backspace at line 1 column 1, Del at the end of
// the last line, PgDn on the last page) is handled and changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "screen/backend.h"
#include "screen/keys.h"

namespace brinmore::screen {

class TextEditor {
 public:
  enum class KeyResult {
    kHandled,  // the key did its work (possibly nothing, e.g. Left at line 1 column 1)
    kBeep,     // the key was the editor's but was refused; nothing changed
    kNotMine,  // not an editing key here: the field decides (move field, end edit)
  };

  // An empty (all blank) memo, cursor at line 1 column 1, insert mode.
  // REQUIRES: lines, width, box_rows >= 1 (smaller values are taken as 1).
  TextEditor(int lines, int width, int box_rows);

  // Replaces the memo with text: lines * width characters as stored. Shorter
  // text is padded with blanks. Returns false when text is longer than the
  // memo; the part beyond lines * width is then not kept. The cursor goes to
  // line 1 column 1, the box to line 1, the changed flag is cleared; the
  // insert/overwrite mode stays as the user left it.
  bool Load(std::u32string_view text);
  // The memo as stored: exactly lines * width characters.
  std::u32string Store() const { return text_; }
  // Line n (1..lines) with its padding: width characters; empty for an n
  // outside the memo.
  std::u32string_view Line(int n) const;

  // Applies one key as the rules above say.
  KeyResult HandleKey(KeyCode key);

  // Puts the cursor at line, column (each clamped into the memo: line 1..lines,
  // column 1..width) and scrolls the box to show it.
  void MoveTo(int line, int column);

  // Paints the box: box_rows rows of width cells from grid row top_row and
  // column left_col (1-based, as the screen engine speaks), memo lines
  // top_line() onwards, every cell in attr. Rows past the last memo line are
  // blank. Cells that fall outside the grid are skipped. A character in the
  // memo that does not take one cell (a control character from damaged data)
  // is shown as U+FFFD; the memo itself keeps it.
  void Draw(Grid& grid, int top_row, int left_col, uint8_t attr) const;

  int lines() const { return lines_; }
  int width() const { return width_; }
  int box_rows() const { return box_rows_; }
  // Cursor in the memo: line 1..lines, column 1..width + 1.
  int line() const { return line_ + 1; }
  int column() const { return col_ + 1; }
  // First memo line shown in the box (1..lines).
  int top_line() const { return top_ + 1; }
  // Cursor inside the box: row 1..box_rows, column 1..width + 1.
  int cursor_row() const { return line_ - top_ + 1; }
  int cursor_col() const { return col_ + 1; }
  bool insert_mode() const { return insert_; }
  // True once a key has changed the text since construction or Load.
  bool changed() const { return changed_; }

 private:
  // Internally 0-based: line_ in [0, lines_), col_ in [0, width_].
  char32_t& At(int line, int col) { return text_[static_cast<size_t>(line) * width_ + col]; }
  char32_t At(int line, int col) const { return text_[static_cast<size_t>(line) * width_ + col]; }
  std::u32string LineText(int line) const;  // without trailing blanks
  int TextLength(int line) const;
  bool LineBlank(int line) const { return TextLength(line) == 0; }
  void SetLine(int line, std::u32string_view text);  // cut / padded to width
  // Opens a blank line after `line`, moving the following lines down.
  // REQUIRES: CanOpenLineAfter(line).
  void OpenLineAfter(int line);
  bool CanOpenLineAfter(int line) const { return line + 1 < lines_ && LineBlank(lines_ - 1); }
  // Removes line `line`, moving the following lines up; the last line is blank.
  void RemoveLine(int line);

  KeyResult Type(char32_t c);
  KeyResult Split();
  KeyResult Backspace();
  KeyResult Delete();
  // Joins line + 1 onto line at column col; false when not one word fits.
  bool Join(int line, int col);
  void WordLeft();
  void WordRight();
  void EndOfMemo();
  void KeepCursorInBox();

  int lines_;
  int width_;
  int box_rows_;
  std::u32string text_;
  int line_ = 0;
  int col_ = 0;
  int top_ = 0;
  bool insert_ = true;
  bool changed_ = false;
};

}  // namespace brinmore::screen
