/*
 * Converts appointment times between the stored value and the twelve-hour pair the forms edit;
 * within one day, StoreTime exactly reverses ShowTime.
 */
#include "schedule/appointment_time.h"

#include "text/dates.h"

namespace brinmore::schedule {

namespace {

constexpr int32_t kTwelveHours = 12 * 360000;
const int32_t kOneOClock = dates::TimeOf(1, 0);
const int32_t kNoon = dates::TimeOf(12, 0);
const int32_t kOnePm = dates::TimeOf(13, 0);

}  // namespace

TwelveHourTime ShowTime(int32_t stored) {
  // Tested first, or the next case would add twelve hours to an unset time.
  if (stored == 0) return {0, U"A"};
  if (stored < kOneOClock) return {stored + kTwelveHours, U"A"};
  if (stored < kNoon) return {stored, U"A"};
  if (stored < kOnePm) return {stored, U"P"};
  return {stored - kTwelveHours, U"P"};
}

int32_t StoreTime(int32_t time_12h, std::u32string_view half) {
  const bool pm = half == U"P" || half == U"p";
  // 12:30 with "A" becomes 0:30.
  if (time_12h >= kNoon) return pm ? time_12h : time_12h - kTwelveHours;
  // The lower bound keeps an unset time at 0 even with "P"; 1:30 becomes 13:30.
  if (time_12h >= kOneOClock && pm) return time_12h + kTwelveHours;
  return time_12h;
}

}  // namespace brinmore::schedule
