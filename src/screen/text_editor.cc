#include "screen/text_editor.h"

#include <algorithm>

#include "text/text.h"

namespace brinmore::screen {

TextEditor::TextEditor(int lines, int width, int box_rows)
    : lines_(std::max(lines, 1)),
      width_(std::max(width, 1)),
      box_rows_(std::max(box_rows, 1)),
      text_(static_cast<size_t>(lines_) * width_, U' ') {}

bool TextEditor::Load(std::u32string_view text) {
  const size_t size = text_.size();
  text_.assign(text.substr(0, size));
  text_.resize(size, U' ');
  line_ = col_ = top_ = 0;
  changed_ = false;
  return text.size() <= size;
}

std::u32string_view TextEditor::Line(int n) const {
  if (n < 1 || n > lines_) return {};
  return std::u32string_view(text_).substr(static_cast<size_t>(n - 1) * width_, width_);
}

std::u32string TextEditor::LineText(int line) const { return TrimRight(Line(line + 1)); }

int TextEditor::TextLength(int line) const {
  int n = width_;
  while (n > 0 && At(line, n - 1) == U' ') --n;
  return n;
}

void TextEditor::SetLine(int line, std::u32string_view text) {
  std::u32string fitted = Fit(text, width_);
  std::copy(fitted.begin(), fitted.end(), text_.begin() + static_cast<size_t>(line) * width_);
}

void TextEditor::OpenLineAfter(int line) {
  // The last line is blank (CanOpenLineAfter), so cutting the run back to its
  // size drops only blanks.
  const size_t size = text_.size();
  text_.insert(static_cast<size_t>(line + 1) * width_, width_, U' ');
  text_.resize(size);
}

void TextEditor::RemoveLine(int line) {
  text_.erase(static_cast<size_t>(line) * width_, width_);
  text_.append(width_, U' ');
}

TextEditor::KeyResult TextEditor::HandleKey(KeyCode key) {
  if (IsPrintable(key)) return Type(CharOfKey(key));
  switch (key) {
    case kEnter:
      return Split();
    case kBackspace:
      return Backspace();
    case kDel:
      return Delete();
    case kIns:
      insert_ = !insert_;
      return KeyResult::kHandled;
    case kLeft:
      if (col_ > 0) {
        --col_;
      } else if (line_ > 0) {
        --line_;
        col_ = TextLength(line_);
      }
      break;
    case kRight:
      if (col_ < width_ - 1) {
        ++col_;
      } else if (line_ < lines_ - 1) {
        ++line_;
        col_ = 0;
      }
      break;
    case kUp:
      if (line_ == 0) return KeyResult::kNotMine;
      --line_;
      col_ = std::min(col_, width_ - 1);
      break;
    case kDown:
      if (line_ == lines_ - 1) return KeyResult::kNotMine;
      ++line_;
      col_ = std::min(col_, width_ - 1);
      break;
    case kHome:
      col_ = 0;
      break;
    case kEnd:
      col_ = TextLength(line_);
      break;
    case kCtrlHome:
      line_ = col_ = 0;
      break;
    case kCtrlEnd:
      EndOfMemo();
      break;
    case kPgUp:
      // The box and the cursor move together, so the cursor keeps its row in
      // the box unless the memo's start stops the box.
      line_ = std::max(0, line_ - box_rows_);
      top_ = std::max(0, top_ - box_rows_);
      col_ = std::min(col_, width_ - 1);
      break;
    case kPgDn:
      line_ = std::min(lines_ - 1, line_ + box_rows_);
      top_ = std::min(std::max(0, lines_ - box_rows_), top_ + box_rows_);
      col_ = std::min(col_, width_ - 1);
      break;
    case kCtrlLeft:
      WordLeft();
      break;
    case kCtrlRight:
      WordRight();
      break;
    default:
      return KeyResult::kNotMine;
  }
  KeepCursorInBox();
  return KeyResult::kHandled;
}

TextEditor::KeyResult TextEditor::Type(char32_t c) {
  // A control character, a combining mark or a wide character would break
  // the fixed cell layout of the memo on screen and in print.
  if (!IsOneCell(c)) return KeyResult::kBeep;
  std::u32string s(Line(line_ + 1));
  const int p = col_ + 1;  // where the cursor goes, counted in s
  if (col_ < width_ && (!insert_ || s[width_ - 1] == U' ')) {
    if (insert_) {
      s.insert(s.begin() + col_, c);
      s.pop_back();
    } else {
      s[col_] = c;
    }
    SetLine(line_, s);
    col_ = p;  // may be width_: after the last column, the next key wraps
    changed_ = true;
    return KeyResult::kHandled;
  }

  // The line grows to width + 1: the word crossing the width moves to a new
  // line below.
  if (!CanOpenLineAfter(line_)) return KeyResult::kBeep;
  if (col_ < width_) {
    s.insert(s.begin() + col_, c);
  } else {
    s.push_back(c);
  }
  int b = width_;
  if (s[width_] != U' ') {
    while (b > 0 && s[b - 1] != U' ') --b;
    if (b == 0) b = width_;  // one word fills the line: break it at the width
  }
  std::u32string tail = s.substr(b);
  const size_t lead = std::min(tail.find_first_not_of(U' '), tail.size());
  tail.erase(0, lead);
  SetLine(line_, std::u32string_view(s).substr(0, b));
  OpenLineAfter(line_);
  SetLine(line_ + 1, tail);
  if (p > b || p >= width_) {
    // The cursor was inside the moved text, or right before it at the width:
    // it follows the text so that the next character lands in front of it.
    ++line_;
    col_ = std::max(0, p - b - static_cast<int>(lead));
  } else {
    col_ = p;
  }
  changed_ = true;
  KeepCursorInBox();
  return KeyResult::kHandled;
}

TextEditor::KeyResult TextEditor::Split() {
  if (!CanOpenLineAfter(line_)) return KeyResult::kBeep;
  std::u32string s(Line(line_ + 1));
  SetLine(line_, std::u32string_view(s).substr(0, col_));
  OpenLineAfter(line_);
  SetLine(line_ + 1, std::u32string_view(s).substr(col_));
  ++line_;
  col_ = 0;
  changed_ = true;
  KeepCursorInBox();
  return KeyResult::kHandled;
}

TextEditor::KeyResult TextEditor::Backspace() {
  if (col_ > 0) {
    std::u32string s(Line(line_ + 1));
    s.erase(col_ - 1, 1);
    SetLine(line_, s);
    --col_;
    changed_ = true;
    return KeyResult::kHandled;
  }
  if (line_ == 0) return KeyResult::kHandled;
  const int end = TextLength(line_ - 1);
  if (!Join(line_ - 1, end)) return KeyResult::kBeep;
  --line_;
  col_ = end;
  KeepCursorInBox();
  return KeyResult::kHandled;
}

TextEditor::KeyResult TextEditor::Delete() {
  if (col_ < TextLength(line_)) {
    std::u32string s(Line(line_ + 1));
    s.erase(col_, 1);
    SetLine(line_, s);
    changed_ = true;
    return KeyResult::kHandled;
  }
  if (line_ == lines_ - 1) return KeyResult::kHandled;
  return Join(line_, col_) ? KeyResult::kHandled : KeyResult::kBeep;
}

bool TextEditor::Join(int line, int col) {
  const std::u32string next = LineText(line + 1);
  const int n = static_cast<int>(next.size());
  std::u32string joined(Line(line + 1).substr(0, col));
  if (n == 0) {
    RemoveLine(line + 1);
  } else if (n <= width_ - col) {
    SetLine(line, joined + next);
    RemoveLine(line + 1);
  } else {
    // Only whole words come up; j is the end of the longest run of leading
    // words that fits.
    int j = std::min(width_ - col, n - 1);
    while (j >= 1 && !(next[j] == U' ' && next[j - 1] != U' ')) --j;
    if (j < 1) return false;
    std::u32string_view rest = std::u32string_view(next).substr(j);
    rest.remove_prefix(std::min(rest.find_first_not_of(U' '), rest.size()));
    SetLine(line, joined + next.substr(0, j));
    SetLine(line + 1, rest);
  }
  changed_ = true;
  return true;
}

void TextEditor::WordLeft() {
  int l = line_, c = col_;
  // Back over blanks and line ends to the last character of a word...
  for (;;) {
    if (c == 0) {
      if (l == 0) {
        line_ = col_ = 0;
        return;
      }
      --l;
      c = width_;
      continue;
    }
    --c;
    if (At(l, c) != U' ') break;
  }
  // ...then to that word's start; a line start ends a word.
  while (c > 0 && At(l, c - 1) != U' ') --c;
  line_ = l;
  col_ = c;
}

void TextEditor::WordRight() {
  int l = line_, c = col_;
  while (c < width_ && At(l, c) != U' ') ++c;
  for (;;) {
    while (c < width_ && At(l, c) == U' ') ++c;
    if (c < width_) {
      line_ = l;
      col_ = c;
      return;
    }
    if (++l == lines_) break;
    c = 0;
  }
  // No word follows: go to the end of the text, unless that is behind us.
  const int old_line = line_, old_col = col_;
  EndOfMemo();
  if (line_ < old_line || (line_ == old_line && col_ < old_col)) {
    line_ = old_line;
    col_ = old_col;
  }
}

void TextEditor::EndOfMemo() {
  int l = lines_ - 1;
  while (l > 0 && LineBlank(l)) --l;
  line_ = l;
  col_ = TextLength(l);
}

void TextEditor::MoveTo(int line, int column) {
  line_ = std::clamp(line, 1, lines_) - 1;
  col_ = std::clamp(column, 1, width_) - 1;
  KeepCursorInBox();
}

void TextEditor::KeepCursorInBox() {
  if (line_ < top_) top_ = line_;
  if (line_ >= top_ + box_rows_) top_ = line_ - box_rows_ + 1;
  top_ = std::clamp(top_, 0, std::max(0, lines_ - box_rows_));
}

void TextEditor::Draw(Grid& grid, int top_row, int left_col, uint8_t attr) const {
  for (int r = 0; r < box_rows_; ++r) {
    const int row = top_row - 1 + r;
    if (row < 0 || row >= kRows) continue;
    const int line = top_ + r;
    for (int c = 0; c < width_; ++c) {
      const int col = left_col - 1 + c;
      if (col < 0 || col >= kCols) continue;
      char32_t ch = line < lines_ ? At(line, c) : U' ';
      if (!IsOneCell(ch)) ch = U'\uFFFD';
      grid[row][col] = Cell{ch, attr};
    }
  }
}

}  // namespace brinmore::screen
