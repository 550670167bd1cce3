/*
 * Checks the conversion between UTF-8 and code points, upper-casing, terminal cell widths and the
 * fixed-width helpers. The common rule is that text is measured in characters, not bytes.
 */
#include "text/text.h"

#include <gtest/gtest.h>

namespace brinmore {
namespace {

TEST(Utf8, RoundTripsEveryPlane) {
  // Mixes characters of one, two, three and four UTF-8 bytes, so each encoded length is exercised.
  const std::u32string text = U"Zoë Ångström \u20AC \U0001F600 x";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(U"\u00E9"), "\xC3\xA9");
}

TEST(Utf8, DamagedBytesBecomeReplacementCharacters) {
  // A malformed sequence yields a single U+FFFD, even the four-byte one, and a valid byte after it
  // survives, as "(" does. The literal "a\xFF" "b" is split because b would otherwise be read as
  // another hex digit.
  struct Case {
    std::string bytes;
    std::u32string text;
  } cases[] = {
      {"a\xFF" "b", U"a\uFFFDb"},           // not a lead byte
      {"a\xC3", U"a\uFFFD"},                // cut at the end
      {"\xC3(", U"\uFFFD("},                // lead byte without its continuation
      {"\xC0\xAF", U"\uFFFD"},              // overlong form
      {"\xED\xA0\x80", U"\uFFFD"},          // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD"},      // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.bytes;
}

TEST(Upper, FoldsPerCodePointWhateverTheLocale) {
  EXPECT_EQ(Upper(std::string("smith")), "SMITH");
  EXPECT_EQ(Upper(std::string("müller")), "MÜLLER");
  // The capital is U+0178, outside Latin-1, so adding a fixed offset would not find it.
  EXPECT_EQ(Upper(std::string("ÿ")), "Ÿ");
  EXPECT_EQ(Upper(std::string("1-2 a.b")), "1-2 A.B");
}

TEST(CellWidth, TellsOneCellCharactersFromTheRest) {
  EXPECT_EQ(CellWidth(U'a'), 1);
  EXPECT_EQ(CellWidth(U'\u00E9'), 1);
  EXPECT_EQ(CellWidth(U'\u2502'), 1);   // box drawing
  EXPECT_EQ(CellWidth(U'\u0301'), 0);   // combining acute
  EXPECT_EQ(CellWidth(U'\u4E2D'), 2);   // CJK
  EXPECT_EQ(CellWidth(U'\n'), -1);
  EXPECT_EQ(CellWidth(U'\u0085'), -1);
}

TEST(FixedWidth, FitTrimAndCenter) {
  EXPECT_EQ(Fit(std::string("Smith"), 7), "Smith  ");
  EXPECT_EQ(Fit(std::string("Johnsone"), 7), "Johnson");
  EXPECT_EQ(Fit(std::string("Zoë"), 4), "Zoë ");  // widths count characters, not bytes
  EXPECT_EQ(TrimRight(std::string("ab  ")), "ab");
  EXPECT_EQ(Trim(std::string("  ab  ")), "ab");
  EXPECT_EQ(Center(std::string("ab"), 6), "  ab  ");
  // An odd spare cell goes to the right: 3 spare cells become 1 and 2.
  EXPECT_EQ(Center(std::string("abc"), 6), " abc  ");
  // Existing blanks are trimmed before centering.
  EXPECT_EQ(Center(std::string("  abc "), 7), "  abc  ");
  EXPECT_EQ(Center(std::string("abcdef"), 4), "abcd");
  EXPECT_EQ(Length("Zoë"), 3u);
}

}  // namespace
}  // namespace brinmore
