// Reading the headless screen back in the calendar tests.
#pragma once

#include <string>

#include "screen/headless.h"

namespace brinmore::testing {

// n characters of the presented screen from row, col (1-based).
inline std::u32string CellsAt(const screen::HeadlessBackend& s, int row, int col, int n) {
  std::u32string text;
  for (int c = col; c < col + n; ++c) text += s.grid()[row - 1][c - 1].ch;
  return text;
}

}  // namespace brinmore::testing
