// Pictures: how a value is shown in a field of fixed width and how what the
// user typed is read back.
//
//   kind        shown as                          typed as
//   String(n)   n characters, cut / padded         any one-cell character
//   Number(n)   right-aligned integer, n wide      digits, a leading '-'
//   Date()      mm/dd/yy, 8 wide, blank for 0      digits into ##/##/##; "/" ends a part;
//                                                  a four-digit year typed on shows
//                                                  its last two (refused outside them)
//   LongDate()  "December 20, 2026", 21 wide       (display only)
//   AbbrevDate  "Dec 20,2026", 11 wide             (display only)
//   Phone()     ###-###-####, 12 wide              digits into the # positions
//   Pattern(p)  p with digits in its # positions   digits into the # positions
//   Time()      hh:mm, 5 wide, 24-hour, blank 0    digits into ##:##; 0:00 .. 23:59
//   TimeAmPm()  "12:15PM", 7 wide                  (display only)
//
// Picture texts as procedures write them are read by Parse: "@s15", "@S15"
// (upper case), "@n5", "@n5b" (blank when zero), "@d1", "@d4" (long date),
// "@d5" (abbreviated), "@p###-###-####p", "@t1" (hh:mm), "@t4" (AM/PM).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinmore::screen {

class Picture {
 public:
  enum class Kind { kString, kNumber, kDate, kLongDate, kAbbrevDate, kPattern, kTime, kTimeAmPm };

  static Picture String(int width, bool upper = false);
  static Picture Number(int width, bool blank_zero = false);
  static Picture Date();
  static Picture LongDate();
  static Picture AbbrevDate();
  static Picture Phone();
  // A digit pattern: '#' is a digit position, anything else is shown as is.
  static Picture Pattern(std::u32string_view pattern);
  static Picture Time();
  static Picture TimeAmPm();
  // nullopt for a picture text this engine does not know.
  static std::optional<Picture> Parse(std::string_view text);

  Kind kind() const { return kind_; }
  int width() const { return width_; }
  bool upper() const { return upper_; }
  // The value is a number (dates and times are day numbers and time values).
  bool numeric() const { return kind_ != Kind::kString && kind_ != Kind::kPattern; }
  // The picture can be typed into (display-only pictures cannot).
  bool editable() const;
  const std::u32string& pattern() const { return pattern_; }

  // The value as shown: exactly width() characters. A number too wide for a
  // Number picture shows as width() '#' characters rather than a wrong value.
  std::u32string FormatNumber(int64_t value) const;
  std::u32string FormatText(std::u32string_view text) const;

  // Reads what is shown in an entry of this picture. nullopt when it is not a
  // valid value: letters or a day that does not exist in a date, a time
  // outside 0:00-23:59, a number with anything but digits and a sign or one
  // outside the LONG range. Blank is 0 for numeric pictures. current_year is
  // the year two-digit years are read around.
  std::optional<int64_t> ParseNumber(std::u32string_view shown, int current_year) const;
  // Text pictures: the value to store (cut to width, upper-cased for an upper
  // picture; a pattern with no digit is stored blank).
  std::u32string ParseText(std::u32string_view shown) const;

  // Whether c may be typed into an entry of this picture (at position pos,
  // 0-based, for patterns). Characters that do not take one cell never may.
  bool Accepts(char32_t c, int pos) const;
  // Patterns, dates and times have a fixed shape: digits go into their slots
  // around the fixed characters ("###-###-####", "##/##/##", "##:##").
  bool slotted() const { return !pattern_.empty(); }
  // Whether position pos (0-based) of a slotted picture takes a digit.
  bool IsSlot(int pos) const;
  // The character typed to close a part of a date or time early ('/', ':'),
  // so that 1/5/27 fills as 01/05/27; 0 for other pictures.
  char32_t separator() const;

 private:
  Picture(Kind kind, int width) : kind_(kind), width_(width) {}
  Kind kind_;
  int width_;
  bool upper_ = false;
  bool blank_zero_ = false;
  std::u32string pattern_;
};

}  // namespace brinmore::screen
