// The month calendars that pick or show a day: DATEFINDER, which returns the
// day the user picks, and POPCAL, the same calendar for looking only.
#pragma once

#include <cstdint>
#include <optional>

#include "screen/keys.h"

namespace brinmore {

class Program;

namespace schedule {

// Whether a day number lies in the calendars' range, 1 January 1801 to
// 31 December 2099.
bool InCalendarLimits(int32_t day);

// Where the finder's cursor goes from `cursor` on a key, `start` being the
// day the finder opened on (Ctrl-Home goes back there). The result may lie
// outside the calendar's range (0 included): the finder then says "Out of
// Limits!". nullopt for a key that does not move the cursor.
// REQUIRES: InCalendarLimits(cursor).
std::optional<int32_t> FinderStep(screen::KeyCode key, int32_t cursor, int32_t start);

// Position of day (1..31) in the month grid of month/year: the week row
// 0..5 and the weekday column 0..6 (Sunday first).
struct GridCell {
  int week;
  int weekday;
};
GridCell CellOfDay(int month, int year, int day);

}  // namespace schedule

// Opens the month calendar on the given date, or on today when that is
// earlier (0 included), and returns the day the user picks with Enter; Esc
// returns the given date unchanged.
int32_t DATEFINDER(Program& p, int32_t given);

// The same calendar on today, for looking only: Enter does nothing, Esc
// closes it.
void POPCAL(Program& p);

}  // namespace brinmore
