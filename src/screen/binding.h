// Where a field's value lives. A field never owns its value: it points at a
// record buffer's field (a fixed run of characters, or a LONG) or at a
// program variable, and the edit loop reads and writes it there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brinmore::screen {

class Binding {
 public:
  enum class Kind { kNone, kRun, kU32String, kUtf8String, kLong, kShort };

  // No variable: the field shows nothing and stores nothing.
  Binding() = default;
  // A fixed run of width characters, blank-padded (a STRING(n) of a record
  // buffer). REQUIRES: run points at width characters that outlive the field.
  Binding(char32_t* run, std::size_t width) : kind_(Kind::kRun), run_(run), width_(width) {}
  template <std::size_t N>
  Binding(std::array<char32_t, N>& run) : Binding(run.data(), N) {}  // NOLINT: implicit on purpose
  // A program variable. width 0 keeps the text as long as it is; otherwise
  // stored text is cut / blank-padded to width characters.
  Binding(std::u32string& text, std::size_t width = 0)  // NOLINT
      : kind_(Kind::kU32String), u32_(&text), width_(width) {}
  Binding(std::string& utf8, std::size_t width = 0)  // NOLINT
      : kind_(Kind::kUtf8String), utf8_(&utf8), width_(width) {}
  // A LONG (dates, times, numbers, a list's row) or a SHORT.
  Binding(int32_t& value) : kind_(Kind::kLong), long_(&value) {}   // NOLINT
  Binding(int16_t& value) : kind_(Kind::kShort), short_(&value) {}  // NOLINT

  Kind kind() const { return kind_; }
  bool empty() const { return kind_ == Kind::kNone; }
  bool is_number() const { return kind_ == Kind::kLong || kind_ == Kind::kShort; }
  // Fixed width of a run or a cut program string; 0 when unlimited or numeric.
  std::size_t width() const { return width_; }
  // The variable itself, so that a field can be found by what it edits;
  // null without one.
  const void* target() const {
    switch (kind_) {
      case Kind::kRun: return run_;
      case Kind::kU32String: return u32_;
      case Kind::kUtf8String: return utf8_;
      case Kind::kLong: return long_;
      case Kind::kShort: return short_;
      case Kind::kNone: break;
    }
    return nullptr;
  }

  // The value as text (a number as its decimal digits) / as a number (text
  // read as a decimal integer, 0 when it is not one).
  std::u32string GetText() const;
  int64_t GetNumber() const;
  // Stores text (a number variable takes the text's decimal value; false when
  // it is not one or does not fit) / a number (a text variable takes its
  // decimal digits). Returns false, changing nothing, when the value does not
  // fit the variable.
  bool SetText(std::u32string_view text) const;
  bool SetNumber(int64_t value) const;

 private:
  Kind kind_ = Kind::kNone;
  char32_t* run_ = nullptr;
  std::u32string* u32_ = nullptr;
  std::string* utf8_ = nullptr;
  int32_t* long_ = nullptr;
  int16_t* short_ = nullptr;
  std::size_t width_ = 0;
};

}  // namespace brinmore::screen
