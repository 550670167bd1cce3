#include "screen/terminal/paint.h"

#include "screen/palette.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the curses one (black, red, green, yellow, blue, magenta, cyan, white).
constexpr short kCursesOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ColourCount(ColourMode mode) { return mode == ColourMode::kSixteen ? 16 : 8; }

short CursesColour(int dos) {
  return static_cast<short>(kCursesOfDos[dos & 7] + (dos & 8));
}

}  // namespace

int PairCount(ColourMode mode) {
  if (mode == ColourMode::kMono) return 1;
  const int n = ColourCount(mode);
  return n * n;
}

// Pair number = background * n + (foreground XOR 7): a bijection onto
// 0..n*n-1 that puts light grey on black (0x07) at pair 0.
CellStyle StyleOf(uint8_t attr, ColourMode mode) {
  int fg = attr & 0x0f;
  int bg = (attr >> 4) & 0x0f;
  CellStyle s;
  if (mode == ColourMode::kMono) {
    // Without colour, dark text on a light background (the selector bars
    // and the status line, 0x70) is the terminal's reverse; everything on a
    // dark or middle background (the blue windows, the red warnings, the
    // cyan dialogs) is plain, so that a bar shows in a dialog too, and its
    // bright light text (yellow, white) is bold.
    s.reverse = IsLight(static_cast<uint8_t>(bg)) && !IsLight(static_cast<uint8_t>(fg));
    s.bold = !s.reverse && fg >= 8 && IsLight(static_cast<uint8_t>(fg));
    return s;
  }
  if (mode == ColourMode::kEight) {
    s.bold = fg >= 8;
    fg &= 7;
    bg &= 7;  // no bright backgrounds on 8 colours
  }
  const int n = ColourCount(mode);
  s.pair = static_cast<short>(bg * n + (fg ^ 7));
  return s;
}

PairColours ColoursOfPair(short pair, ColourMode mode) {
  if (mode == ColourMode::kMono) return {7, 0};
  const int n = ColourCount(mode);
  const int bg = pair / n;
  const int fg = (pair % n) ^ 7;
  return {CursesColour(fg), CursesColour(bg)};
}

char32_t Glyph(char32_t c, bool ascii_frames) {
  if (ascii_frames) {
    if (c >= 0x2500 && c <= 0x257f) {
      switch (c) {
        case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509:
        case 0x254c: case 0x254d: case 0x2574: case 0x2576: case 0x2578: case 0x257a:
          return U'-';
        case 0x2550:
          return U'=';
        case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250a: case 0x250b:
        case 0x254e: case 0x254f: case 0x2551: case 0x2575: case 0x2577: case 0x2579:
        case 0x257b:
          return U'|';
        default:
          return U'+';
      }
    }
    if (c >= 0x2580 && c <= 0x259f) return U'#';
    switch (c) {
      case 0x2190: case 0x25c4: case 0x25c0: return U'<';
      case 0x2192: case 0x25ba: case 0x25b6: return U'>';
      case 0x2191: case 0x25b2: return U'^';
      case 0x2193: case 0x25bc: return U'v';
      case 0x25a0: return U'#';
      default: break;
    }
  }
  return IsOneCell(c) ? c : U'?';
}

}  // namespace brinmore::screen
