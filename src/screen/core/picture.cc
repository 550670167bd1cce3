/*
 * Turns numbers and text into fixed-width display strings and reads edited strings back, driven by
 * a kind, a width and, for some kinds, a pattern of slots. Parse maps a short code such as "@n8b"
 * to one of the factory functions, which set these up. FormatNumber and FormatText share the
 * display work: each passes a value to the other when the kind belongs there, and their kinds do
 * not overlap, so the calls cannot loop. ParseNumber and ParseText read an entry back, and Accepts
 * judges single characters while it is being typed.
 */
#include "screen/picture.h"

#include <charconv>
#include <limits>

#include "text/dates.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

// Going through unsigned char keeps a byte above 0x7f from being sign-extended into a huge code
// point.
std::u32string Wide(std::string_view ascii) {
  std::u32string out;
  out.reserve(ascii.size());
  for (unsigned char c : ascii) out += static_cast<char32_t>(c);
  return out;
}

// Only ASCII reaches the date and time readers: anything else is not a date.
std::optional<std::string> Narrow(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x7f) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Needs n in 0..99: 7 gives "07", but 100 would give ':' as the first character.
std::u32string TwoDigits(int n) {
  return {static_cast<char32_t>(U'0' + n / 10), static_cast<char32_t>(U'0' + n % 10)};
}

}  // namespace

Picture Picture::String(int width, bool upper) {
  // A width below 1 becomes 1, so the casts to size_t in the formatters never see a negative
  // number.
  Picture p(Kind::kString, width < 1 ? 1 : width);
  p.upper_ = upper;
  return p;
}
Picture Picture::Number(int width, bool blank_zero) {
  Picture p(Kind::kNumber, width < 1 ? 1 : width);
  p.blank_zero_ = blank_zero;
  return p;
}
Picture Picture::Date() {
  // The width must equal the pattern's length, because IsSlot checks a position against width_ and
  // then indexes pattern_ with it.
  Picture p(Kind::kDate, 8);
  p.pattern_ = U"##/##/##";
  return p;
}
Picture Picture::LongDate() { return Picture(Kind::kLongDate, 21); }
Picture Picture::AbbrevDate() { return Picture(Kind::kAbbrevDate, 11); }
Picture Picture::Phone() { return Pattern(U"###-###-####"); }
Picture Picture::Pattern(std::u32string_view pattern) {
  // An empty pattern becomes a single "#", which keeps width and pattern length equal here too.
  Picture p(Kind::kPattern, pattern.empty() ? 1 : static_cast<int>(pattern.size()));
  p.pattern_ = pattern.empty() ? U"#" : std::u32string(pattern);
  return p;
}
Picture Picture::Time() {
  Picture p(Kind::kTime, 5);
  p.pattern_ = U"##:##";
  return p;
}
Picture Picture::TimeAmPm() { return Picture(Kind::kTimeAmPm, 7); }

// The whole text has to match: "@d1" is a picture, while "@d1x" and "@d2" give nullopt.
std::optional<Picture> Picture::Parse(std::string_view text) {
  if (text.size() < 2 || text[0] != '@') return std::nullopt;
  const char kind = text[1];
  std::string_view rest = text.substr(2);
  // Takes the leading number off rest and leaves what follows, so "8b" sets out to 8 and leaves
  // "b". It fails on a missing or overflowing number; a negative one gets through and is caught by
  // the range checks below.
  auto number = [&](int& out) {
    const char* end = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(rest.data(), end, out);
    if (ec != std::errc() || ptr == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
    return true;
  };
  int n = 0;
  switch (kind) {
    case 's':
    case 'S':
      // number() has to run first, since it shortens rest before rest is tested for leftovers.
      if (!number(n) || !rest.empty() || n < 1 || n > 255) return std::nullopt;
      // Here the case of the letter matters: "@S20" shows text in upper case and "@s20" leaves it
      // as it is.
      return String(n, kind == 'S');
    case 'n':
    case 'N': {
      if (!number(n) || n < 1 || n > 19) return std::nullopt;
      const bool blank = rest == "b" || rest == "B";
      if (!rest.empty() && !blank) return std::nullopt;
      return Number(n, blank);
    }
    case 'd':
    case 'D':
      if (rest == "1") return Date();
      if (rest == "4") return LongDate();
      if (rest == "5") return AbbrevDate();
      return std::nullopt;
    case 't':
    case 'T':
      if (rest == "1") return Time();
      if (rest == "4") return TimeAmPm();
      return std::nullopt;
    case 'p':
    case 'P':
      // The last letter closes the pattern and is cut off, so "@p##-##p" gives "##-##". At least
      // one byte must stand before it.
      if (rest.size() < 2 || (rest.back() != 'p' && rest.back() != 'P')) return std::nullopt;
      return Pattern(FromUtf8(rest.substr(0, rest.size() - 1)));
    default: return std::nullopt;
  }
}

// The three kinds ruled out here are the ones for which Accepts refuses every character.
bool Picture::editable() const {
  return kind_ != Kind::kLongDate && kind_ != Kind::kAbbrevDate && kind_ != Kind::kTimeAmPm;
}

// Positions count from 0. The range tests come before the lookup and guard the index.
bool Picture::IsSlot(int pos) const {
  return slotted() && pos >= 0 && pos < width_ && pattern_[static_cast<std::size_t>(pos)] == U'#';
}

// Zero means the kind has no separator. Accepts asks only for dates and times, so it never
// compares a character with that zero.
char32_t Picture::separator() const {
  if (kind_ == Kind::kDate) return U'/';
  if (kind_ == Kind::kTime) return U':';
  return 0;
}

std::u32string Picture::FormatNumber(int64_t value) const {
  const std::size_t w = static_cast<std::size_t>(width_);
  switch (kind_) {
    case Kind::kNumber: {
      if (value == 0 && blank_zero_) return std::u32string(w, U' ');
      std::u32string digits = Wide(std::to_string(value));
      // A number that is too wide shows as all '#', because a cut one would read as a different
      // value. The minus sign needs a column too: -123 in width 3 gives "###".
      if (digits.size() > w) return std::u32string(w, U'#');
      return std::u32string(w - digits.size(), U' ') + digits;
    }
    case Kind::kDate:
    case Kind::kLongDate:
    case Kind::kAbbrevDate: {
      // The date functions get an int32_t. A larger value would change in the cast and show a
      // wrong day, so it shows blank instead.
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::u32string(w, U' ');
      const auto day = static_cast<int32_t>(value);
      const std::string shown = kind_ == Kind::kDate       ? dates::FormatDate(day)
                                : kind_ == Kind::kLongDate ? dates::FormatLongDate(day)
                                                           : dates::FormatAbbrevDate(day);
      return Fit(FromUtf8(shown), w);
    }
    case Kind::kTime: {
      // Zero stands for no time and shows blank; ParseNumber gives the same 0 for an emptied
      // entry.
      if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return std::u32string(w, U' ');
      const auto t = static_cast<int32_t>(value);
      const int h = dates::Hours(t);
      // The hour is padded with a space and the minutes with a zero, as in " 9:05", so the colon
      // stays in the third column.
      std::u32string out = h < 10 ? std::u32string(1, U' ') + static_cast<char32_t>(U'0' + h) : TwoDigits(h);
      return out + U':' + TwoDigits(dates::Minutes(t));
    }
    case Kind::kTimeAmPm:
      if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return std::u32string(w, U' ');
      return Fit(FromUtf8(dates::FormatTime(static_cast<int32_t>(value))), w);
    case Kind::kString:
    // With a pattern only the digits survive, so a minus sign is lost on this path.
    case Kind::kPattern: return FormatText(Wide(std::to_string(value)));
  }
  return std::u32string(w, U' ');
}

std::u32string Picture::FormatText(std::u32string_view text) const {
  const std::size_t w = static_cast<std::size_t>(width_);
  switch (kind_) {
    case Kind::kString: return Fit(upper_ ? Upper(text) : std::u32string(text), w);
    case Kind::kPattern: {
      // The digits of the value, in order, fill the pattern's digit
      // positions, so "5551234567" and "555-123-4567" show alike.
      std::u32string digits;
      for (char32_t c : text)
        if (IsDigit(c)) digits += c;
      // Without this test an empty value would show the pattern's bare separators.
      if (digits.empty()) return std::u32string(w, U' ');
      std::u32string out = pattern_;
      std::size_t next = 0;
      // Separators stay, slots without a digit turn into spaces and surplus digits are dropped:
      // "555123" in "###-###-####" gives "555-123-" and four spaces.
      for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == U'#') out[i] = next < digits.size() ? digits[next++] : U' ';
      return out;
    }
    default: {
      const auto n = Narrow(text);
      int64_t value = 0;
      if (n) {
        // from_chars stops at the first character that does not fit, so "12abc" formats as 12.
        // Text with no leading number, or one too large, leaves value at 0.
        const std::string s = Trim(*n);
        std::from_chars(s.data(), s.data() + s.size(), value);
      }
      return FormatNumber(value);
    }
  }
}

// Zero is a valid result meaning an empty entry, while nullopt means the entry cannot be read.
// Callers have to keep the two apart.
std::optional<int64_t> Picture::ParseNumber(std::u32string_view shown, int current_year) const {
  const auto text = Narrow(shown);
  if (!text) return std::nullopt;
  switch (kind_) {
    case Kind::kDate:
    case Kind::kLongDate:
    case Kind::kAbbrevDate: {
      // An entry emptied while it is edited keeps its slashes: no date.
      if (text->find_first_not_of(" /") == std::string::npos) return 0;
      const auto day = dates::ParseDate(*text, current_year);
      if (!day) return std::nullopt;
      return *day;
    }
    case Kind::kTime:
    case Kind::kTimeAmPm: {
      if (text->find_first_not_of(" :") == std::string::npos) return 0;
      // "9 :30" as well as " 9:30": a part may be short on either side.
      std::string packed;
      for (char c : *text)
        if (c != ' ') packed += c;
      const auto t = dates::ParseTime(packed);
      if (!t) return std::nullopt;
      return *t;
    }
    default: {
      const std::string s = Trim(*text);
      if (s.empty()) return 0;
      std::size_t i = (s[0] == '-') ? 1 : 0;
      // A lone "-" is no number.
      if (i == s.size()) return std::nullopt;
      // Checking each character first rejects "1 2" and "12-", as well as a leading plus sign.
      for (std::size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
      int64_t value = 0;
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
      if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
      // The limit is that of int32_t, however wide the picture is: 3000000000 fits ten columns but
      // is refused.
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return value;
    }
  }
}

// A pattern entry keeps its separators in the returned text, and FormatText skips them when it
// shows the value again. An entry with no digit comes back as all spaces.
std::u32string Picture::ParseText(std::u32string_view shown) const {
  const std::size_t w = static_cast<std::size_t>(width_);
  if (kind_ == Kind::kPattern) {
    for (char32_t c : shown)
      if (IsDigit(c)) return Fit(shown, w);
    return std::u32string(w, U' ');
  }
  return Fit(upper_ ? Upper(shown) : std::u32string(shown), w);
}

bool Picture::Accepts(char32_t c, int pos) const {
  if (!IsOneCell(c)) return false;
  switch (kind_) {
    case Kind::kString: return true;
    case Kind::kPattern: return IsSlot(pos) && IsDigit(c);
    // A minus is let in at any position; ParseNumber decides later whether it stands in the right
    // place.
    case Kind::kNumber: return IsDigit(c) || c == U'-' || c == U' ';
    case Kind::kDate:
    // Digits and spaces go only into slots, but the separator is accepted anywhere. In a date, '5'
    // is refused at position 2, while '/' is accepted even at position 1.
    case Kind::kTime: return (IsSlot(pos) && (IsDigit(c) || c == U' ')) || c == separator();
    default: return false;
  }
}

}  // namespace brinmore::screen
