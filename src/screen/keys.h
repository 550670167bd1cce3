// Key codes as the program sees them. Printable characters 32..255 are their
// own code; a printable one-cell character above 255 is kUnicodeBase + its
// code point, outside every special key below. The other codes are fixed.
#pragma once

#include <cstdint>

namespace brinmore::screen {

using KeyCode = int32_t;

constexpr KeyCode kNoKey = 0;
constexpr KeyCode kEsc = 256;
constexpr KeyCode kEnter = 257;
constexpr KeyCode kBackspace = 258;
constexpr KeyCode kTab = 259;
constexpr KeyCode kHome = 261;
constexpr KeyCode kUp = 262;
constexpr KeyCode kPgUp = 263;
constexpr KeyCode kLeft = 265;
constexpr KeyCode kRight = 266;
constexpr KeyCode kEnd = 268;
constexpr KeyCode kDown = 269;
constexpr KeyCode kPgDn = 270;
constexpr KeyCode kIns = 271;
constexpr KeyCode kDel = 272;
constexpr KeyCode kShiftTab = 276;
constexpr KeyCode kCtrlEsc = 279;
constexpr KeyCode kCtrlEnter = 280;
constexpr KeyCode kCtrlHome = 283;
constexpr KeyCode kCtrlPgUp = 284;
constexpr KeyCode kCtrlLeft = 285;
constexpr KeyCode kCtrlRight = 286;
constexpr KeyCode kCtrlEnd = 287;
constexpr KeyCode kCtrlPgDn = 288;
constexpr KeyCode kF1 = 2049;
constexpr KeyCode kF2 = 2050;
constexpr KeyCode kF3 = 2051;
constexpr KeyCode kF4 = 2052;
constexpr KeyCode kF5 = 2053;
constexpr KeyCode kF6 = 2054;
constexpr KeyCode kF7 = 2055;
constexpr KeyCode kF8 = 2056;
constexpr KeyCode kF9 = 2057;
constexpr KeyCode kF10 = 2058;

// Ctrl with a letter: 512 + the upper-case letter (Ctrl-C 579, Ctrl-M 589).
constexpr KeyCode CtrlKey(char letter) {
  return 512 + ((letter >= 'a' && letter <= 'z') ? letter - 32 : letter);
}

constexpr KeyCode kUnicodeBase = 0x200000;

// A character typed as itself: 32..255, or one above 255 (one cell wide).
constexpr bool IsPrintable(KeyCode k) { return (k >= 32 && k <= 255) || k > kUnicodeBase; }
// Key code of a printable code point and the code point of a printable key.
constexpr KeyCode KeyOfChar(char32_t c) {
  return c <= 255 ? static_cast<KeyCode>(c) : kUnicodeBase + static_cast<KeyCode>(c);
}
constexpr char32_t CharOfKey(KeyCode k) {
  return k > kUnicodeBase ? static_cast<char32_t>(k - kUnicodeBase) : static_cast<char32_t>(k);
}

}  // namespace brinmore::screen
