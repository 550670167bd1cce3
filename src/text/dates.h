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
// 12 carries into the following years (date(13, 1, 2026) is 1 January 2027);
// a day past the month's end or below 1 counts on from day 1 of the month,
// date(m, 1, y) + day - 1 (date(2, 30, 2027) is 2 March 2027, date(3, 0, y)
// the last day of February). A month below 1 gives 0: a caller stepping back
// from January asks for December of the year before itself. The result is 0
// when the year (after the month carry) or the day lies outside 1801-2099, so
// date(13, 1, 2099) is 0. A year 0..99 is 19yy here; only user input uses
// the sliding window of ParseDate.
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
// "JANUARY" .. "DECEMBER", as the calendars title their month; "" outside 1..12.
std::string MonthNameUpper(int month);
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
// midnight (1) is "12:00AM"; blank for 0 and for a value past the day's end.
std::string FormatTime(int32_t time);
// Time as 24-hour hours and minutes in 5 positions, "09:05", "23:59": what a
// time entry shows and ParseTime reads back; blank for 0 and past the day.
std::string FormatTime24(int32_t time);
// Phone pattern ###-###-####, 12 wide, from the digits of text, filled from
// the right with leading zeros as a number shown through the pattern is
// ("555-1234" gives "000-555-1234"); past ten digits the last ten count
// (a leading country code drops). Blank when text has no digits.
std::string FormatPhone(std::string_view text);
// True for a blank phone and for "000-000-0000": both count as no phone.
bool IsEmptyPhone(std::string_view phone);

// Reading what the user typed in a date entry (mm/dd/yy, also m/d/yy and
// mm/dd/yyyy; "-" may stand for "/"; blanks around the text and around each
// number are ignored; six or eight digits alone are mmddyy / mmddyyyy).
// Blank input is day 0. A two-digit year yy means the year in the window from
// 80 years before to 19 years after current_year. Letters, a date that does
// not exist (13/45/26, 02/30/27) or one outside 1801-2099 give nullopt: user
// input never carries the way Date() does.
std::optional<int32_t> ParseDate(std::string_view text, int current_year);
// The first and last year a two-digit year typed in current_year can mean
// (the window above, within 1801-2099): the years a date entry shows.
int FirstTwoDigitYear(int current_year);
int LastTwoDigitYear(int current_year);
// Reading a time entry "hh:mm" or "h:mm" (0:00 .. 23:59, 24-hour, minutes
// always two digits); blanks around it are ignored; blank is 0. Anything
// else gives nullopt.
std::optional<int32_t> ParseTime(std::string_view text);
// Time value of hours 0..23 and minutes 0..59; 0 for anything else.
int32_t TimeOf(int hours, int minutes);
// Hours 0..23 and minutes 0..59 of a time value; 0 for 0 (no time) and for
// a value outside the day.
int Hours(int32_t time);
int Minutes(int32_t time);

}  // namespace brinmore::dates
