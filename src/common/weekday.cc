/*
 * Turns a day number into its weekday's name by way of the weekday's index, with blanks standing
 * in for no date.
 */
#include "common/weekday.h"

#include "text/dates.h"
#include "text/text.h"

namespace brinmore::common {

std::u32string WeekdayNameOf(int weekday, WeekdayStyle style) {
  switch (style) {
    case WeekdayStyle::kUpper3: return FromUtf8(dates::DayNameUpper3(weekday));
    case WeekdayStyle::kShort3: return FromUtf8(dates::DayName3(weekday));
    case WeekdayStyle::kLong: return FromUtf8(dates::DayNameLong(weekday));
  }
  // Reached only by a value outside the three styles, as the switch has no default.
  return {};
}

std::u32string WeekdayName(int32_t date, WeekdayStyle style) {
  if (date == 0) return std::u32string(style == WeekdayStyle::kLong ? 9 : 3, U' ');
  return WeekdayNameOf(dates::Weekday(date), style);
}

}  // namespace brinmore::common
