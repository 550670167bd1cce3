// How light each of the 16 DOS colours is on a terminal with xterm's default
// palette (blue #0000ee, brown shown as #cdcd00, light grey #e5e5e5, dark grey
// #7f7f7f, ...), as relative luminance (0 black .. 1 white), and the contrast
// of two of them as the ratio the web's accessibility guidelines use (1 to
// 21; 3 and up is readable for text of a terminal's size). The screen engine
// uses it to keep text readable; the terminal backend to show colours
// without colour.
#pragma once

#include <cstdint>

namespace brinmore::screen {

constexpr double kLuminance[16] = {
    0.0000,  // black
    0.0617,  // blue
    0.4366,  // green
    0.4807,  // cyan
    0.1298,  // red
    0.1739,  // magenta
    0.5664,  // brown
    0.7835,  // light grey
    0.2122,  // dark grey
    0.1715,  // light blue
    0.7152,  // light green
    0.7874,  // light cyan
    0.2126,  // light red
    0.2848,  // light magenta
    0.9278,  // yellow
    1.0000,  // white
};

constexpr double Luminance(uint8_t colour) { return kLuminance[colour & 0x0f]; }

constexpr double Contrast(uint8_t a, uint8_t b) {
  const double la = Luminance(a) + 0.05;
  const double lb = Luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

// Readable text: a foreground against its background.
constexpr double kReadableContrast = 3.0;

// The light colours (light grey, light green, light cyan, yellow, white):
// on a screen without colour, a light background is the reverse of the
// terminal's own, and a light foreground stands out.
constexpr bool IsLight(uint8_t colour) { return Luminance(colour) > 0.6; }

}  // namespace brinmore::screen
