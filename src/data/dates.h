// Day numbers, times of day and the pictures that show and read them.
//
// A date is a LONG day number: day 4 is 1 January 1801, day 109,211 is
// 31 December 2099, 0 means no date; the weekday is day % 7 with 0 = Sunday.
// A time is hundredths of a second since midnight plus 1 (midnight is 1,
// 12:00 noon is 4,320,001); 0 means no time.
//
// Nothing here reads the clock: today and the time of day come from the
// Program object, so tests can set them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinmore::dates {

constexpr int32_t kFirstDay = 4;       // 1 January 1801
constexpr int32_t kLastDay = 109211;   // 31 December 2099
constexpr int kFirstYear = 1801;
constexpr int kLastYear = 2099;

// date(month, day, year) with the carries the system relies on: a month past
// 12 or below 1 carries into the year, a day past the month's end or below 1
// carries into the months (date(2, 30, 2027) is 2 March 2027, date(3, 0, y)
// the last day of February, date(13, 1, 2026) 1 January 2027). The result is
// 0 when it falls outside 1801-2099. A two-digit year is 19yy here; only user
// input uses the sliding window of ParseDate.
int32_t Date(int month, int day, int year);

// Day, month, year of a day number; 0 for day 0 or out of range.
int Day(int32_t date);
int Month(int32_t date);
int Year(int32_t date);
// Weekday of a day number, 0 = Sunday .. 6 = Saturday.
inline int Weekday(int32_t date) { return static_cast<int>(date % 7); }
// Days in the month (1..12) of the year; correct for every year 1801-2099.
int DaysInMonth(int month, int year);
bool IsLeapYear(int year);

// Day number of a civil date without carries; 0 when invalid or out of range.
int32_t FromCivil(int year, int month, int day);

// "January" .. "December"; "" for a month outside 1..12.
std::string MonthName(int month);
// Weekday names: "SUN".."SAT" with "THR", "Sun".."Sat" with "Thr",
// "Sunday".."Saturday". weekday is 0..6.
std::string DayNameUpper3(int weekday);
std::string DayName3(int weekday);
std::string DayNameLong(int weekday);

// Pictures. Every Format* returns exactly its width in characters.
// mm/dd/yy, 8 wide, blank for 0.
std::string FormatDate(int32_t date);
// Long date: month name, day, comma, four-digit year ("December 20, 2026"),
// left-aligned in 21 positions; blank for 0.
std::string FormatLongDate(int32_t date);
// Abbreviated long date, 11 positions: "Dec 20,2026", "Jan  5,2027"; blank for 0.
std::string FormatAbbrevDate(int32_t date);
// Time as hours and minutes with AM/PM in 7 positions: "12:15PM", " 9:05AM";
// blank for 0.
std::string FormatTime(int32_t time);
// Phone pattern ###-###-####, 12 wide, from the digits of text; blank when
// text has no digits.
std::string FormatPhone(std::string_view text);
// True for a blank phone and for "000-000-0000": both count as no phone.
bool IsEmptyPhone(std::string_view phone);

// Reading what the user typed in a date entry (mm/dd/yy, also m/d/yy and
// mm/dd/yyyy). Blank input is day 0. A two-digit year yy means the year in the
// window from 80 years before to 19 years after current_year. Letters, a
// date that does not exist (13/45/26) or one outside 1801-2099 give nullopt.
std::optional<int32_t> ParseDate(std::string_view text, int current_year);
// Reading a time entry "hh:mm" (0:00 .. 23:59, 24-hour); blank is 0.
std::optional<int32_t> ParseTime(std::string_view text);
// Time value of hours 0..23 and minutes 0..59.
int32_t TimeOf(int hours, int minutes);
int Hours(int32_t time);
int Minutes(int32_t time);

}  // namespace brinmore::dates
