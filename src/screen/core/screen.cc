/*
 * Keeps the picture of the terminal in memory as a grid of cells with a cursor, and reads keys for
 * the program. Drawing calls change only the grid; nothing reaches the backend until Refresh
 * presents it, which ReadRaw does before it waits. Keys come from the backend through ReadRaw to
 * WaitKey, which answers F1 with help. PeekKey may park one key in pending_, and ReadRaw takes
 * that one first.
 */
#include "screen/screen.h"

#include <algorithm>
#include <ctime>

#include "text/dates.h"
#include "screen/help.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

// Gives 0 when the local time cannot be worked out. tm_year counts from 1900 and tm_mon from 0,
// hence the two additions.
int32_t ClockToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Each grid cell must fill exactly one terminal column, or the rest of its row would shift.
char32_t Shown(char32_t c) { return IsOneCell(c) ? c : U'?'; }

}  // namespace

Screen::Screen(Backend& backend) : backend_(backend), today_(ClockToday()) {}

Screen::~Screen() = default;

void Screen::SetToday(int32_t day) { today_ = day; }

int Screen::CurrentYear() const {
  const int year = dates::Year(today_);
  // A year of 0 from the date code is replaced, so date entry always has a year to work from.
  return year ? year : 2000;
}

void Screen::SetHelpFile(std::string_view dos_name) { help_name_ = std::string(dos_name); }

void Screen::SetHelpDirectory(std::string directory) {
  help_dir_ = std::move(directory);
  // The flag is separate from the string, so even an empty directory counts as set and replaces
  // BinaryDirectory().
  help_dir_set_ = true;
}

std::string Screen::HelpPath() const {
  if (help_name_.empty()) return {};
  return ResolveDosName(help_name_, help_dir_set_ ? help_dir_ : BinaryDirectory());
}

// A file that loads wins over the built-in text. Without a help name neither is used, because the
// empty path returns first.
std::optional<HelpText> Screen::LoadHelp() const {
  const std::string path = HelpPath();
  if (path.empty()) return std::nullopt;
  if (auto file = HelpText::Load(path)) return file;
  if (built_in_help_.empty()) return std::nullopt;
  return HelpText::Parse(built_in_help_);
}

// Rows and columns count from 1. Text that starts left of the screen loses its first characters
// but keeps its place: "ABCD" at column -1 puts 'C' in column 1.
void Screen::WriteAt(int row, int col, std::u32string_view text, uint8_t attr) {
  if (row < 1 || row > kRows) return;
  auto& cells = grid_[row - 1];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (c < 1) continue;
    if (c > kCols) break;
    cells[c - 1] = Cell{Shown(text[i]), attr};
  }
}

void Screen::Blank(int top, int left, int bottom, int right, uint8_t attr) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kRows);
  right = std::min(right, kCols);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) grid_[r - 1][c - 1] = Cell{U' ', attr};
}

// Positive lines move the content up, negative ones down, and the rows set free are blanked with
// attr.
void Screen::Scroll(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kRows);
  right = std::min(right, kCols);
  if (top > bottom || left > right || lines == 0) return;
  const int height = bottom - top + 1;
  // Nothing would survive such a move, and the copy loops below rely on a smaller distance.
  if (lines >= height || -lines >= height) {
    Blank(top, left, bottom, right, attr);
    return;
  }
  auto copy_row = [&](int to, int from) {
    for (int c = left; c <= right; ++c) grid_[to - 1][c - 1] = grid_[from - 1][c - 1];
  };
  if (lines > 0) {
    // Going down from the top reads each row before it is overwritten. For rows 1 to 5 and 2
    // lines, 3 goes to 1, 4 to 2 and 5 to 3, then 4 and 5 are blanked.
    for (int r = top; r <= bottom - lines; ++r) copy_row(r, r + lines);
    Blank(bottom - lines + 1, left, bottom, right, attr);
  } else {
    const int n = -lines;
    // Moving down needs the reverse order, for the same reason.
    for (int r = bottom; r >= top + n; --r) copy_row(r, r - n);
    Blank(top, left, top + n - 1, right, attr);
  }
}

char32_t Screen::CharAt(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return U' ';
  return grid_[row - 1][col - 1].ch;
}

uint8_t Screen::AttrAt(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return 0;
  return grid_[row - 1][col - 1].attr;
}

// The background is the upper half of the attribute byte: 0x1f gives 1.
int Screen::BackgroundAt(int row, int col) const { return AttrAt(row, col) >> 4; }

void Screen::ShowCursor(int row, int col, CursorShape shape) {
  cursor_visible_ = true;
  cursor_shape_ = shape;
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_col_ = std::clamp(col, 1, kCols);
}

void Screen::HideCursor() { cursor_visible_ = false; }

void Screen::Refresh() {
  backend_.SetCursorShape(cursor_shape_);
  backend_.Present(grid_, cursor_row_, cursor_col_, cursor_visible_);
}

void Screen::Beep() { backend_.Beep(); }

void Screen::Suspend() { backend_.Suspend(); }

void Screen::Resume() {
  backend_.Resume();
  Refresh();
}

// A character the screen cannot show in one cell (double width, an emoji,
// a combining mark, a control character) is refused with a beep wherever it
// would go, as the terminal's decoder refuses it.
bool Screen::Refused(KeyCode k) {
  if (!IsPrintable(k) || IsOneCell(CharOfKey(k))) return false;
  Beep();
  return true;
}

KeyCode Screen::ReadRaw() {
  KeyCode k = pending_;
  // Cleared at once, so a parked key is delivered only once.
  pending_ = kNoKey;
  if (k == kNoKey || Refused(k)) {
    Refresh();
    do k = backend_.ReadKey(-1);
    while (k == kNoKey || Refused(k));
  }
  // Ctrl-J is the fallback for terminals that send Ctrl-Enter as Enter.
  if (k == CtrlKey('J')) k = kCtrlEnter;
  return k;
}

KeyCode Screen::WaitKey() {
  for (;;) {
    const KeyCode k = ReadRaw();
    Window* win = top();
    // A window that has alerted F1 gets the key itself. Otherwise help runs and the loop waits for
    // another key, so the caller never sees that F1.
    if (k == kF1 && (win == nullptr || !win->alerted(kF1))) {
      HelpFor(win, {});
      continue;
    }
    return k;
  }
}

// A key parked by PeekKey counts, though the backend has already handed it over.
bool Screen::KeyWaiting() { return pending_ != kNoKey || backend_.KeyWaiting(); }

// Reads past refused keys until a usable one is found or nothing is waiting. The key stays in
// pending_, so repeated peeks and the next read agree on it; Ctrl-J is therefore translated here
// as well.
KeyCode Screen::PeekKey() {
  while (pending_ == kNoKey && backend_.KeyWaiting()) {
    pending_ = backend_.ReadKey(0);
    if (Refused(pending_)) pending_ = kNoKey;
    if (pending_ == CtrlKey('J')) pending_ = kCtrlEnter;
  }
  return pending_;
}

}  // namespace brinmore::screen
