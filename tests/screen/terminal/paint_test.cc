/*
 * Checks how a DOS attribute byte and a character become what a terminal can draw. StyleOf picks a
 * colour pair plus bold or reverse, and ColoursOfPair turns the pair back into colours; going
 * through both leaves the numbering of pairs free, except that 0x07 must be pair 0. Glyph is
 * tested with and without ASCII frames.
 */
#include "screen/terminal/paint.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace brinmore::screen {
namespace {

// Terminal numbering, in which red is 1 and blue is 4; DOS attributes have these two the other way
// round.
constexpr short kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kCyan = 6, kWhite = 7;

TEST(Paint, ColoursOfTheProgramsAttributes) {
  struct Case {
    uint8_t attr;
    ColourMode mode;
    short fg, bg;
    bool bold;
  };
  // In 0x1e the high digit 1 is a blue background and the low digit e is 8 + 6, bright yellow.
  // With sixteen colours that is foreground 3 + 8 = 11; with eight it is 3 and bold carries the
  // brightness.
  const Case cases[] = {
      {0x07, ColourMode::kSixteen, kWhite, kBlack, false},
      {0x1e, ColourMode::kSixteen, kYellow + 8, kBlue, false},  // yellow on blue
      {0x1e, ColourMode::kEight, kYellow, kBlue, true},
      {0x30, ColourMode::kEight, kBlack, kCyan, false},
      {0x47, ColourMode::kSixteen, kWhite, kRed, false},
      {0x70, ColourMode::kEight, kBlack, kWhite, false},  // selector bar
      {0x2b, ColourMode::kEight, kCyan, kGreen, true},    // light cyan on green
      {0xf1, ColourMode::kSixteen, kBlue, kWhite + 8, false},
      {0xf1, ColourMode::kEight, kBlue, kWhite, false},  // no bright background
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << " mode " << int(c.mode));
    CellStyle s = StyleOf(c.attr, c.mode);
    ASSERT_GE(s.pair, 0);
    ASSERT_LT(s.pair, PairCount(c.mode));
    PairColours colours = ColoursOfPair(s.pair, c.mode);
    EXPECT_EQ(colours.fg, c.fg);
    EXPECT_EQ(colours.bg, c.bg);
    EXPECT_EQ(s.bold, c.bold);
    EXPECT_FALSE(s.reverse);
  }
  // The terminal's default pair is the DOS default colour.
  EXPECT_EQ(StyleOf(0x07, ColourMode::kEight).pair, 0);
  EXPECT_EQ(StyleOf(0x07, ColourMode::kSixteen).pair, 0);
}

TEST(Paint, EveryColourCombinationHasItsOwnPairInRange) {
  for (ColourMode mode : {ColourMode::kEight, ColourMode::kSixteen}) {
    std::set<std::pair<short, short>> colours;
    std::set<short> pairs;
    // An int, because a uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int a = 0; a < 256; ++a) {
      CellStyle s = StyleOf(static_cast<uint8_t>(a), mode);
      ASSERT_GE(s.pair, 0);
      ASSERT_LT(s.pair, PairCount(mode));
      pairs.insert(s.pair);
      PairColours c = ColoursOfPair(s.pair, mode);
      colours.insert({c.fg, c.bg});
    }
    // As many distinct pairs as PairCount, all in range, means no number is unused. The next check
    // adds that no two pairs have the same colours.
    EXPECT_EQ(static_cast<int>(pairs.size()), PairCount(mode));
    EXPECT_EQ(colours.size(), pairs.size());
  }
}

TEST(Paint, MonochromeShowsSelectorBarsReversed) {
  EXPECT_TRUE(StyleOf(0x70, ColourMode::kMono).reverse);
  EXPECT_FALSE(StyleOf(0x1e, ColourMode::kMono).reverse);
  EXPECT_TRUE(StyleOf(0x1e, ColourMode::kMono).bold);
  EXPECT_FALSE(StyleOf(0x07, ColourMode::kMono).reverse);
}

TEST(Paint, GlyphsWithAndWithoutAsciiFrames) {
  struct Case {
    // The input, then the glyph expected without and with ASCII frames. Characters that do not
    // fill exactly one cell, and control characters, become a question mark either way.
    char32_t in, unicode, ascii;
  };
  const Case cases[] = {
      {U'─', U'─', U'-'}, {U'═', U'═', U'='}, {U'│', U'│', U'|'}, {U'║', U'║', U'|'},
      {U'┌', U'┌', U'+'}, {U'╝', U'╝', U'+'}, {U'╬', U'╬', U'+'}, {U'█', U'█', U'#'},
      {U'░', U'░', U'#'}, {U'►', U'►', U'>'}, {U'◄', U'◄', U'<'}, {U'▲', U'▲', U'^'},
      {U'▼', U'▼', U'v'}, {U'a', U'a', U'a'}, {U'é', U'é', U'é'}, {U'中', U'?', U'?'},
      {U'\u0301', U'?', U'?'}, {U'\t', U'?', U'?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Glyph(c.in, false), c.unicode) << std::hex << uint32_t(c.in);
    EXPECT_EQ(Glyph(c.in, true), c.ascii) << std::hex << uint32_t(c.in);
  }
}

}  // namespace
}  // namespace brinmore::screen
