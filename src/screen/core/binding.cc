/*
 * Carries a field's value between the edit loop and the variable it is bound to, converting when
 * the two differ in type. For a number variable SetText parses the text and passes it to
 * SetNumber; for a text variable SetNumber writes the digits and passes them to SetText. Each
 * hands over only the kinds that the other stores itself, so the two cannot call each other
 * endlessly.
 */
#include "screen/binding.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "text/text.h"

namespace brinmore::screen {
namespace {

std::u32string Digits(int64_t value) {
  std::u32string out;
  for (char c : std::to_string(value)) out += static_cast<char32_t>(c);
  return out;
}

// A decimal integer with an optional sign, blanks around it allowed; blank is 0.
std::optional<int64_t> ReadInteger(std::u32string_view text) {
  while (!text.empty() && text.front() == U' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == U' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == U'-' || text.front() == U'+') {
    negative = text.front() == U'-';
    text.remove_prefix(1);
    // A sign alone is refused, although a blank text counts as 0.
    if (text.empty()) return std::nullopt;
  }
  int64_t value = 0;
  for (char32_t c : text) {
    if (c < U'0' || c > U'9') return std::nullopt;
    // Tested before the multiplication, so that value * 10 + 9 still fits; signed overflow would
    // be undefined.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (c - U'0');
  }
  return negative ? -value : value;
}

}  // namespace

std::u32string Binding::GetText() const {
  switch (kind_) {
    case Kind::kNone: return {};
    case Kind::kRun: return std::u32string(run_, width_);
    case Kind::kU32String: return *u32_;
    case Kind::kUtf8String: return FromUtf8(*utf8_);
    case Kind::kLong: return Digits(*long_);
    case Kind::kShort: return Digits(*short_);
  }
  return {};
}

int64_t Binding::GetNumber() const {
  switch (kind_) {
    case Kind::kLong: return *long_;
    case Kind::kShort: return *short_;
    case Kind::kNone: return 0;
    // Text that is no integer gives 0 here, just as "0" or a blank does.
    default: return ReadInteger(GetText()).value_or(0);
  }
}

bool Binding::SetText(std::u32string_view text) const {
  switch (kind_) {
    case Kind::kNone: return true;
    case Kind::kRun: {
      // Fitted to exactly width_ characters, so the blanks overwrite what a longer old value left.
      const std::u32string fitted = Fit(text, width_);
      std::copy(fitted.begin(), fitted.end(), run_);
      return true;
    }
    case Kind::kU32String:
      *u32_ = width_ ? Fit(text, width_) : std::u32string(text);
      return true;
    case Kind::kUtf8String:
      *utf8_ = ToUtf8(width_ ? Fit(text, width_) : std::u32string(text));
      return true;
    case Kind::kLong:
    case Kind::kShort: {
      const auto value = ReadInteger(text);
      // The range is checked in SetNumber: "40000" parses, but a SHORT refuses it and keeps its
      // value.
      return value && SetNumber(*value);
    }
  }
  return false;
}

bool Binding::SetNumber(int64_t value) const {
  switch (kind_) {
    case Kind::kLong:
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return false;
      *long_ = static_cast<int32_t>(value);
      return true;
    case Kind::kShort:
      if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        return false;
      *short_ = static_cast<int16_t>(value);
      return true;
    case Kind::kNone: return true;
    default: {
      const std::u32string digits = Digits(value);
      // Refused here because SetText would cut the digits: 12345 in a width of 4 would become
      // 1234.
      if (width_ && digits.size() > width_) return false;
      return SetText(digits);
    }
  }
}

}  // namespace brinmore::screen
