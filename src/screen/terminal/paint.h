// How a cell of the model looks on a curses terminal: the colour pair and
// attributes of a DOS colour attribute, and the glyph actually written. Pure,
// so the mapping is tested without a terminal.
#pragma once

#include <cstdint>

namespace brinmore::screen {

// What the terminal can show: no colour, 8 colours (bright foregrounds by
// bold), or 16 colours with enough pairs for every foreground and background.
enum class ColourMode { kMono, kEight, kSixteen };

// The pairs a mode uses, numbered 0..PairCount-1. Pair 0 is light grey on
// black, the colours the terminal is told to assume as its default.
int PairCount(ColourMode mode);

struct CellStyle {
  short pair = 0;
  bool bold = false;
  bool reverse = false;
};
CellStyle StyleOf(uint8_t attr, ColourMode mode);

// The curses colour numbers (foreground, background) of a pair, for
// init_pair. Pair 0 is light grey on black.
struct PairColours {
  short fg;
  short bg;
};
PairColours ColoursOfPair(short pair, ColourMode mode);

// The character written for a cell. With ascii_frames, box-drawing lines,
// blocks and arrows become - = | + # < > ^ v, for fonts and settings where
// they are missing or take two cells. A character that does not take
// exactly one cell becomes '?', so the columns after it stay in place.
char32_t Glyph(char32_t c, bool ascii_frames);

}  // namespace brinmore::screen
