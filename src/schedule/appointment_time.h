// The appointment forms show a stored time in twelve-hour form (a clock time
// and "A" or "P") and store it back when the half of the day is chosen.
//
//   stored          shown
//   0 (no time)     0      "A"
//   0:00 - 0:59     +12 h  "A"   (12:00 AM - 12:59 AM)
//   1:00 - 11:59    as is  "A"
//   12:00 - 12:59   as is  "P"
//   13:00 - 23:59   -12 h  "P"
//
// Storing takes a typed 24-hour time as it is with "P" and moves it back
// twelve hours with "A", so typing 21:30 works with either choice left as
// it was shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinmore::schedule {

struct TwelveHourTime {
  int32_t time = 0;       // TIME_12H
  std::u32string half;    // TIME_AMPM: "A" or "P"
};

TwelveHourTime ShowTime(int32_t stored);
// half is TIME_AMPM; anything but "P" counts as "A".
int32_t StoreTime(int32_t time_12h, std::u32string_view half);

}  // namespace brinmore::schedule
