// The name of a date's weekday, in the three spellings the screens use.
#pragma once

#include <cstdint>
#include <string>

namespace brinmore::common {

enum class WeekdayStyle {
  kUpper3,  // "SUN" .. "SAT" ("THR" for Thursday)
  kShort3,  // "Sun" .. "Sat" ("Thr")
  kLong,    // "Sunday" .. "Saturday"
};

// The weekday of a day number; date 0 (no date) gives blanks as wide as the
// style's longest name (3, or 9 for kLong), so that a name shown beside a
// date entry is blanked with it.
std::u32string WeekdayName(int32_t date, WeekdayStyle style);
// The name of weekday 0 = Sunday .. 6 = Saturday (calendar headings).
std::u32string WeekdayNameOf(int weekday, WeekdayStyle style);

}  // namespace brinmore::common
