/*
 * Draws a framed window that lists the latest keys read from the terminal, with their codes and
 * names. Each pass of the loop builds a whole new grid, presents it and then blocks for a key, so
 * a key shows up on the next pass. The backend must be open before the first Present, and is
 * closed on leaving the loop.
 */
#include "screen/terminal/key_test.h"

#include <cstdio>
#include <deque>
#include <string>

#include "screen/decoder.h"
#include "screen/terminal/terminal.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

constexpr uint8_t kWindow = 0x1e;   // yellow on blue
constexpr uint8_t kText = 0x1f;     // white on blue
constexpr uint8_t kLatest = 0x70;   // the newest key, as a selector bar
constexpr int kFirstListRow = 7;    // 0-based rows of the key list
constexpr int kLastListRow = 21;

// Puts one code point in each cell and clips at the right edge only; the caller must pass a valid
// row and a non-negative column.
void Write(Grid& grid, int row, int col, std::string_view utf8, uint8_t attr) {
  for (char32_t c : FromUtf8(utf8)) {
    if (col >= kCols) break;
    grid[row][col++] = Cell{c, attr};
  }
}

void Frame(Grid& grid) {
  for (auto& row : grid) row.fill(Cell{U' ', kWindow});
  for (int c = 1; c < kCols - 1; ++c) {
    grid[0][c].ch = U'═';
    grid[kRows - 1][c].ch = U'═';
  }
  for (int r = 1; r < kRows - 1; ++r) {
    grid[r][0].ch = U'║';
    grid[r][kCols - 1].ch = U'║';
  }
  grid[0][0].ch = U'╔';
  grid[0][kCols - 1].ch = U'╗';
  grid[kRows - 1][0].ch = U'╚';
  grid[kRows - 1][kCols - 1].ch = U'╝';
  const std::string title = " Brinmore key test ";
  // The byte length serves as the width because the title is plain ASCII: 19 bytes on 80 columns
  // start at column 30.
  Write(grid, 0, (kCols - static_cast<int>(title.size())) / 2, title, kText);
}

}  // namespace

int RunKeyTest() {
  std::string error;
  auto terminal = TerminalBackend::Open({}, &error);
  if (!terminal) {
    std::fprintf(stderr, "brinmore: %s\n", error.c_str());
    return 1;
  }
  struct Seen {
    long number;
    KeyCode key;
  };
  std::deque<Seen> seen;
  long count = 0;
  KeyCode previous = kNoKey;
  for (;;) {
    Grid grid;
    Frame(grid);
    Write(grid, 2, 3, "Press a key to see the code the program reads for it.", kWindow);
    Write(grid, 3, 3, "Ctrl-Esc twice in a row ends the test.", kWindow);
    Write(grid, 5, 3, "Keys read: " + std::to_string(count), kText);
    int row = kFirstListRow;
    for (std::size_t i = 0; i < seen.size(); ++i, ++row) {
      char line[80];
      std::snprintf(line, sizeof line, "%6ld  KEY %d %s", seen[i].number, seen[i].key,
                    KeyName(seen[i].key).c_str());
      Write(grid, row, 3, Fit(std::string(line), 40),
            i + 1 == seen.size() ? kLatest : kText);
    }
    Write(grid, 22, 3, "Ctrl-J, Alt-Enter: Ctrl-Enter   Ctrl-], F12: Ctrl-Esc   Alt-M: Ctrl-M", kWindow);
    terminal->Present(grid, 1, 1, false);

    const KeyCode key = terminal->ReadKey(-1);
    if (key == kNoKey) continue;
    ++count;
    seen.push_back({count, key});
    // Rows 7 to 21 hold 15 entries; a 16th drops the oldest, keeping the list off the hint on row
    // 22.
    if (seen.size() > static_cast<std::size_t>(kLastListRow - kFirstListRow + 1)) seen.pop_front();
    // Any other key in between overwrites previous, so the pair must be adjacent.
    if (key == kCtrlEsc && previous == kCtrlEsc) break;
    previous = key;
  }
  terminal->Close();
  return 0;
}

}  // namespace brinmore::screen
