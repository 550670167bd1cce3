/*
 * Draws windows straight into the screen's grid and puts back what they covered when they close.
 * The constructor saves the cells and the cursor, paints background, border and shadow, then joins
 * the screen's window list; the destructor undoes this. Since each window restores what it found
 * on opening, windows must close in the reverse order. Drawing methods take positions counted from
 * 1 at the window's own corner, clip them to the window and shift them to screen positions.
 */
#include <algorithm>
#include <memory>

#include "screen/core/field.h"
#include "text/text.h"

namespace brinmore::screen {

namespace {

struct Glyphs {
  char32_t tl, tr, bl, br, h, v;
};
constexpr Glyphs kSingle{U'┌', U'┐', U'└', U'┘', U'─', U'│'};
constexpr Glyphs kDouble{U'╔', U'╗', U'╚', U'╝', U'═', U'║'};

// Keeps the wanted position if the whole window fits there and centers it otherwise: position 0,
// size 10 and limit 80 give 36. The size must not exceed the limit, so the constructor clamps it
// first.
int Place(int pos, int size, int limit) {
  if (pos >= 1 && pos + size - 1 <= limit) return pos;
  return (limit - size) / 2 + 1;
}

}  // namespace

// ---- Opening and closing -------------------------------------------------

Window::Window(Screen& screen, const WindowOptions& options)
    : screen_(screen), options_(options), color_(options.attr) {
  rows_ = std::clamp(options.rows, 1, kRows);
  cols_ = std::clamp(options.cols, 1, kCols);
  row_ = Place(options.row, rows_, kRows);
  col_ = Place(options.col, cols_, kCols);

  save_top_ = row_;
  save_left_ = col_;
  const bool below = options.shadow && options.shadow_below;
  // The saved area includes the shadow, one row below and two columns to the right, but stops at
  // the screen's edge so that the copy stays inside the grid.
  save_rows_ = std::min(rows_ + (below ? 1 : 0), kRows - row_ + 1);
  save_cols_ = std::min(cols_ + (options.shadow ? 2 : 0), kCols - col_ + 1);
  saved_.reserve(static_cast<std::size_t>(save_rows_ * save_cols_));
  for (int r = 0; r < save_rows_; ++r)
    for (int c = 0; c < save_cols_; ++c) saved_.push_back(screen_.grid_[save_top_ - 1 + r][save_left_ - 1 + c]);
  saved_cursor_visible_ = screen_.cursor_visible_;
  saved_cursor_row_ = screen_.cursor_row_;
  saved_cursor_col_ = screen_.cursor_col_;
  saved_cursor_shape_ = screen_.cursor_shape_;

  // Painting starts only now that the old cells are saved; any earlier and the window would
  // restore its own picture.
  screen_.Blank(row_, col_, row_ + rows_ - 1, col_ + cols_ - 1, options.attr);
  if (options.border != Border::kNone) {
    // Box draws in color_, so the border's attribute is put there for the call and the text color
    // is set back afterwards.
    const uint8_t keep = color_;
    color_ = options.border_attr.value_or(options.attr);
    Box(1, 1, rows_, cols_, options.border, options.title);
    color_ = keep;
  }
  if (options.shadow) {
    // Only the attribute changes, so the characters under the shadow stay readable.
    auto shade = [&](int r, int c) {
      if (r >= 1 && r <= kRows && c >= 1 && c <= kCols) screen_.grid_[r - 1][c - 1].attr = kShadowAttr;
    };
    if (below)
      for (int c = col_ + 2; c <= col_ + cols_ + 1; ++c) shade(row_ + rows_, c);
    // The side strip starts one row below the window's top. A window of 3 rows at row 5 shades
    // rows 6 and 7, and also row 8 if there is a shadow below, where the two strips meet.
    for (int r = row_ + 1; r <= row_ + rows_ - (below ? 0 : 1); ++r) {
      shade(r, col_ + cols_);
      shade(r, col_ + cols_ + 1);
    }
  }
  screen_.windows_.push_back(this);
}

// Cells go back in the row-by-row order in which they were saved, so one running index is enough.
// The terminal shows the change at the next Refresh.
Window::~Window() {
  std::size_t i = 0;
  for (int r = 0; r < save_rows_; ++r)
    for (int c = 0; c < save_cols_; ++c) screen_.grid_[save_top_ - 1 + r][save_left_ - 1 + c] = saved_[i++];
  screen_.cursor_visible_ = saved_cursor_visible_;
  screen_.cursor_row_ = saved_cursor_row_;
  screen_.cursor_col_ = saved_cursor_col_;
  screen_.cursor_shape_ = saved_cursor_shape_;
  auto& stack = screen_.windows_;
  // Removes this window by its pointer, wherever it stands in the list.
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

// ---- Drawing ---------------------------------------------------------------

void Window::Write(int row, int col, std::u32string_view text, uint8_t attr) {
  // Clipping is to the window and not to its inside: a write to row 1 of a bordered window
  // overwrites the border.
  if (row < 1 || row > rows_ || col > cols_) return;
  if (col < 1) {
    const std::size_t skip = static_cast<std::size_t>(1 - col);
    if (skip >= text.size()) return;
    text.remove_prefix(skip);
    col = 1;
  }
  const std::size_t room = static_cast<std::size_t>(cols_ - col + 1);
  screen_.WriteAt(row_ + row - 1, col_ + col - 1, text.substr(0, room), attr);
}

void Window::Write(int row, int col, std::u32string_view text) { Write(row, col, text, color_); }
// Converted before clipping, so that columns are counted in characters and not in bytes.
void Window::Write(int row, int col, std::string_view utf8) { Write(row, col, FromUtf8(utf8), color_); }
void Window::Write(int row, int col, const Picture& picture, int64_t value) {
  Write(row, col, picture.FormatNumber(value), color_);
}
void Window::Write(int row, int col, const Picture& picture, std::u32string_view text) {
  Write(row, col, picture.FormatText(text), color_);
}

void Window::Center(int row, std::u32string_view text) {
  // The border's two columns are left out: a bordered window 40 wide centers within 38 columns,
  // starting at column 2.
  const int inner = options_.border == Border::kNone ? cols_ : cols_ - 2;
  const int first = options_.border == Border::kNone ? 1 : 2;
  Write(row, first, ::brinmore::Center(text, inner));
}

void Window::Box(int top, int left, int bottom, int right, Border border, std::u32string_view title) {
  if (border == Border::kNone || bottom < top || right < left) return;
  const Glyphs& g = border == Border::kDouble ? kDouble : kSingle;
  const int inner = right - left - 1;
  std::u32string line(static_cast<std::size_t>(std::max(inner, 0)), g.h);
  // A title needs a space on either side and at least one character, hence more than 2 columns.
  if (!title.empty() && inner > 2) {
    std::u32string t(1, U' ');
    t.append(title.substr(0, static_cast<std::size_t>(inner - 2)));
    t.push_back(U' ');
    // The title was cut to inner - 2, so the subtraction cannot go below zero. With 20 inner
    // columns, "Help" and its spaces take 6 and start at offset 7.
    const std::size_t at = (line.size() - t.size()) / 2;
    line.replace(at, t.size(), t);
  }
  auto edge = [&](char32_t first, std::u32string_view middle, char32_t last) {
    std::u32string out;
    out.reserve(middle.size() + 2);
    out.push_back(first);
    out.append(middle);
    out.push_back(last);
    return out;
  };
  Write(top, left, edge(g.tl, line, g.tr));
  // The bottom line is built afresh because line may hold the title by now. A box of one row has
  // only its top edge.
  if (bottom > top) Write(bottom, left, edge(g.bl, std::u32string(line.size(), g.h), g.br));
  for (int r = top + 1; r < bottom; ++r) {
    Write(r, left, std::u32string(1, g.v));
    Write(r, right, std::u32string(1, g.v));
  }
}

// The end pieces must join two styles: the window's own border sets the vertical stroke and the
// argument the horizontal one. Without a window border the line runs plain to both edges.
void Window::Separator(int row, Border border) {
  const bool dline = border == Border::kDouble;
  const char32_t h = dline ? U'═' : U'─';
  std::u32string line(static_cast<std::size_t>(cols_), h);
  if (options_.border == Border::kDouble) {
    line.front() = dline ? U'╠' : U'╟';
    line.back() = dline ? U'╣' : U'╢';
  } else if (options_.border == Border::kSingle) {
    line.front() = dline ? U'╞' : U'├';
    line.back() = dline ? U'╡' : U'┤';
  }
  // Uses the border's attribute and not color_, so the line matches the frame it joins.
  Write(row, 1, line, options_.border_attr.value_or(options_.attr));
}

// Limits the area to the window before shifting it, so neighbouring cells are not touched. An area
// wholly outside ends up with its edges crossed, and nothing is painted.
void Window::Blank(int top, int left, int bottom, int right) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, rows_);
  right = std::min(right, cols_);
  screen_.Blank(row_ + top - 1, col_ + left - 1, row_ + bottom - 1, col_ + right - 1, color_);
}

// Whatever lies in the area moves, border included, so a bordered window should pass only its
// inner rows and columns.
void Window::Scroll(int top, int left, int bottom, int right, int lines) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, rows_);
  right = std::min(right, cols_);
  screen_.Scroll(row_ + top - 1, col_ + left - 1, row_ + bottom - 1, col_ + right - 1, lines, color_);
}

}  // namespace brinmore::screen
