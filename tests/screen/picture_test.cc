/*
 * Checks Picture in both directions, from a stored value to text of fixed width and from typed
 * text back to a value, and then Binding, which writes such values into a program's variables.
 * Most tests are tables with one row per case. Refusal is reported through the result: an empty
 * optional from parsing, false from a Binding setter. Zero or blanks is a valid result that stands
 * for an empty field.
 */
#include "screen/picture.h"

#include <gtest/gtest.h>

#include "text/dates.h"
#include "screen/binding.h"

namespace brinmore::screen {
namespace {

TEST(PictureTest, FormatsNumbersToTheirWidth) {
  struct Case {
    Picture picture;
    int64_t value;
    // Always the full width of the picture: 42 in Number(5) gets three leading blanks, and 1234 in
    // Number(3) becomes three # signs. The true flag shows a zero as blanks, as dates and times do
    // without it.
    std::u32string shown;
  } cases[] = {
      {Picture::Number(5), 42, U"   42"},
      {Picture::Number(3), -7, U" -7"},
      {Picture::Number(3), 1234, U"###"},  // never a cut, wrong number
      {Picture::Number(4), 0, U"   0"},
      {Picture::Number(4, true), 0, U"    "},
      {Picture::Date(), dates::Date(12, 20, 2026), U"12/20/26"},
      {Picture::Date(), 0, U"        "},
      {Picture::LongDate(), dates::Date(12, 20, 2026), U"December 20, 2026    "},
      {Picture::Time(), dates::TimeOf(9, 5), U" 9:05"},
      {Picture::Time(), dates::TimeOf(23, 59), U"23:59"},
      {Picture::Time(), 0, U"     "},
      {Picture::TimeAmPm(), dates::TimeOf(12, 15), U"12:15PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.picture.FormatNumber(c.value), c.shown) << c.value;
}

TEST(PictureTest, FormatsTextCutPaddedAndThroughPatterns) {
  EXPECT_EQ(Picture::String(5).FormatText(U"Smithson"), U"Smith");  // over-long: cut
  EXPECT_EQ(Picture::String(5).FormatText(U"Ng"), U"Ng   ");
  EXPECT_EQ(Picture::String(4, true).FormatText(U"ms."), U"MS. ");
  // Ten bare digits are spread over the places between the hyphens, 3 + 1 + 3 + 1 + 4 = 12
  // characters. Text that already has its hyphens passes unchanged, so formatting twice does no
  // harm.
  EXPECT_EQ(Picture::Phone().FormatText(U"5551234567"), U"555-123-4567");
  EXPECT_EQ(Picture::Phone().FormatText(U"555-123-4567"), U"555-123-4567");
  EXPECT_EQ(Picture::Phone().FormatText(U"            "), U"            ");
}

TEST(PictureTest, ParsesWhatWasTyped) {
  // Settles the century of a two-digit year, so 26 is read as 2026. Being fixed, it keeps the
  // table independent of the day the tests run.
  const int year = 2026;
  struct Case {
    Picture picture;
    std::u32string typed;
    // Empty means refused, while 0 means the field was left blank, even if its separators remain.
    // A partly filled date is refused, and minutes need both digits: "9 :30" passes but "09:3 "
    // does not.
    std::optional<int64_t> value;
  } cases[] = {
      {Picture::Date(), U"12/20/26", dates::Date(12, 20, 2026)},
      {Picture::Date(), U"1/5/26  ", dates::Date(1, 5, 2026)},
      {Picture::Date(), U"        ", 0},  // no date is a valid date
      {Picture::Date(), U"  /  /  ", 0},  // emptied while it was edited
      {Picture::Date(), U"01/  /27", std::nullopt},
      {Picture::Date(), U"13/45/26", std::nullopt},
      {Picture::Date(), U"02/30/26", std::nullopt},
      {Picture::Date(), U"ab/cd/ef", std::nullopt},
      {Picture::Date(), U"12/2x/26", std::nullopt},
      {Picture::Date(), U"12/20/2\u00e9", std::nullopt},
      {Picture::Time(), U" 0:00", dates::TimeOf(0, 0)},
      {Picture::Time(), U"23:59", dates::TimeOf(23, 59)},
      {Picture::Time(), U"24:00", std::nullopt},
      {Picture::Time(), U"12:60", std::nullopt},
      {Picture::Time(), U"     ", 0},
      {Picture::Time(), U"  :  ", 0},
      {Picture::Time(), U"9 :30", dates::TimeOf(9, 30)},
      {Picture::Time(), U"09:3 ", std::nullopt},
      {Picture::Number(6), U"  -12 ", -12},
      {Picture::Number(6), U"      ", 0},
      {Picture::Number(6), U"1-2", std::nullopt},
      {Picture::Number(6), U"-", std::nullopt},
      {Picture::Number(12), U"99999999999", std::nullopt},  // beyond a LONG
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.picture.ParseNumber(c.typed, year), c.value)
        << std::string(c.typed.begin(), c.typed.end());
  }
  EXPECT_EQ(Picture::String(3, true).ParseText(U"abcdef"), U"ABC");
  // Separators alone count as nothing typed, so an emptied phone number is stored as twelve blanks
  // and not as two hyphens.
  EXPECT_EQ(Picture::Phone().ParseText(U"   -   -    "), U"            ");
  EXPECT_EQ(Picture::Phone().ParseText(U"555-123-4567"), U"555-123-4567");
}

TEST(PictureTest, ReadsPictureTexts) {
  struct Case {
    const char* text;
    // Empty where the text must be refused: a zero width, an unknown letter or format number, a
    // missing @, or anything left over, as the q in "@n5q".
    std::optional<Picture::Kind> kind;
    int width;
  } cases[] = {
      {"@s15", Picture::Kind::kString, 15}, {"@n5", Picture::Kind::kNumber, 5},
      {"@n3b", Picture::Kind::kNumber, 3},  {"@d1", Picture::Kind::kDate, 8},
      {"@d4", Picture::Kind::kLongDate, 21}, {"@t1", Picture::Kind::kTime, 5},
      {"@p###-###-####p", Picture::Kind::kPattern, 12},
      {"@s0", std::nullopt, 0}, {"@x5", std::nullopt, 0}, {"s15", std::nullopt, 0},
      {"@d9", std::nullopt, 0}, {"@n5q", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto p = Picture::Parse(c.text);
    // Must stop the test on a mismatch, because the kind is dereferenced below whenever parsing
    // succeeded.
    ASSERT_EQ(p.has_value(), c.kind.has_value()) << c.text;
    if (p) {
      EXPECT_EQ(p->kind(), *c.kind) << c.text;
      EXPECT_EQ(p->width(), c.width) << c.text;
    }
  }
  EXPECT_TRUE(Picture::Parse("@S4")->upper());
}

TEST(PictureTest, AcceptsOnlyCharactersOfItsKind) {
  // The second argument is the position in the field, counted from 0. A text character must fill
  // exactly one cell, or the columns after it would shift.
  EXPECT_TRUE(Picture::String(5).Accepts(U'\u0151', 0));   // a one-cell letter above 255
  EXPECT_FALSE(Picture::String(5).Accepts(U'\u4e2d', 0));  // double width
  EXPECT_FALSE(Picture::String(5).Accepts(U'\u0301', 0));  // combining
  EXPECT_FALSE(Picture::String(5).Accepts(U'\x07', 0));    // control
  EXPECT_FALSE(Picture::Date().Accepts(U'a', 0));
  EXPECT_TRUE(Picture::Date().Accepts(U'/', 2));
  EXPECT_TRUE(Picture::Phone().Accepts(U'5', 0));
  EXPECT_FALSE(Picture::Phone().Accepts(U'5', 3));  // the hyphen's place
}

TEST(BindingTest, RunsAndNumbersKeepTheirShape) {
  // Filled with x so that leftovers would show: the short text "z" must also blank the three cells
  // after it.
  std::array<char32_t, 4> run{U'x', U'x', U'x', U'x'};
  Binding b(run);
  b.SetText(U"abcdef");
  EXPECT_EQ(std::u32string(run.begin(), run.end()), U"abcd");
  b.SetText(U"z");
  EXPECT_EQ(std::u32string(run.begin(), run.end()), U"z   ");

  int16_t action = 0;
  Binding s(action);
  EXPECT_TRUE(s.SetNumber(5));
  // 70000 is beyond the 32767 an int16_t can hold. It is refused and the 5 stays, where a plain
  // conversion would store 4464.
  EXPECT_FALSE(s.SetNumber(70000));
  EXPECT_EQ(action, 5);
  int32_t day = 0;
  EXPECT_FALSE(Binding(day).SetText(U"12a"));
  // A temporary Binding is enough, since it writes through to the variable it was made from.
  EXPECT_TRUE(Binding(day).SetText(U" 123 "));
  EXPECT_EQ(day, 123);
}

}  // namespace
}  // namespace brinmore::screen
