/*
 * Converts calendar dates to consecutive day numbers and back, and shows or reads dates, times of
 * day and phone numbers as fixed-width text. Two helpers carry the arithmetic, one from a civil
 * date to a day count and one back, both on a year that starts in March. Date and FromCivil use
 * the first; Day, Month, Year and the date pictures use the second, after a range check. ParseDate
 * ends in FromCivil, so typed dates get its strict checks. Times are stored one above the
 * hundredths since midnight, which leaves 0 free to mean no time.
 */
#include "text/dates.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace brinmore::dates {
namespace {

constexpr int32_t kHundredthsPerMinute = 6000;
constexpr int32_t kHundredthsPerHour = 360000;
constexpr int32_t kLastTime = 24 * kHundredthsPerHour;  // 23:59:59.99 + 1

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kMonthNamesUpper = {
    "JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
    "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr std::array<const char*, 7> kDayNamesUpper3 = {"SUN", "MON", "TUE", "WED",
                                                         "THR", "FRI", "SAT"};
constexpr std::array<const char*, 7> kDayNames3 = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thr", "Fri", "Sat"};
constexpr std::array<const char*, 7> kDayNamesLong = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days since 1 March of year 0 in the proleptic Gregorian calendar, for any
// year the range check lets through; shifting March to the front puts the
// leap day at the end of the counting year.
constexpr int64_t DaysFromEpoch(int64_t year, int month, int day) {
  // January and February belong to the counting year that began the March before, so 1 January
  // 1801 is counted in year 1800.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too, since plain division would round towards zero; year_of_era
  // then stays within 0..399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April gives 155
  // / 5 = 31, May 308 / 5 = 61.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era;
}

// Day numbers count so that 1 January 1801 is day 4.
constexpr int64_t kDayOffset = kFirstDay - DaysFromEpoch(kFirstYear, 1, 1);
// Ties the four range constants together at compile time: changing a first or last year without
// its day number stops the build.
static_assert(DaysFromEpoch(kLastYear, 12, 31) + kDayOffset == kLastDay);

struct Civil {
  int year;
  int month;
  int day;
};

// Civil date of a day number already known to lie in range.
Civil ToCivil(int32_t date) {
  // Undoes kDayOffset, so the steps below are the exact inverse of DaysFromEpoch and the two must
  // change together. Day 4 becomes 657742, which is era 4 and day 73354 of that era.
  const int64_t z = date - kDayOffset;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverse of the month formula in DaysFromEpoch, again with March as 0. Day 306 of the counting
  // year gives 1532 / 153 = 10, which is January, and the next line makes it the 1st.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

// Takes 64 bits so that Date can test its sum before narrowing it to 32.
bool InRange(int64_t date) { return date >= kFirstDay && date <= kLastDay; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Value of a run of ASCII digits (at most max_digits of them, so no overflow);
// nullopt for anything else, an empty run included.
std::optional<int> Number(std::string_view digits, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The year yy stands for when typed in current_year: the one of the hundred
// years from 80 before to 19 after that ends in yy.
int WindowYear(int yy, int current_year) {
  const int low = current_year - 80;
  // The remainder of a negative number is negative in C++, hence the + 100 and second % 100. In
  // 2026 low is 1946: 46 gives offset 0 and 1946, while 45 gives -1, then 99, and 2045.
  const int offset = ((yy - low) % 100 + 100) % 100;
  return low + offset;
}

std::optional<int32_t> DateOfParts(int month, int day, int year, std::size_t year_digits,
                                   int current_year) {
  // The count of digits typed decides, not the value: "26" goes through the window, "0026" is year
  // 26 and fails the range check, and one or three digits are refused.
  if (year_digits == 2) year = WindowYear(year, current_year);
  else if (year_digits != 4) return std::nullopt;
  const int32_t date = FromCivil(year, month, day);
  // FromCivil reports an invalid date as 0, but to callers of ParseDate 0 means blank input, so it
  // becomes nullopt here.
  if (date == 0) return std::nullopt;
  return date;
}

std::string Blanks(std::size_t width) { return std::string(width, ' '); }

bool IsTime(int32_t time) { return time >= 1 && time <= kLastTime; }

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                31, 31, 30, 31, 30, 31};
  // Guards the array index; FromCivil makes the same test before it calls.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

int32_t FromCivil(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear) return 0;
  if (month < 1 || month > 12) return 0;
  if (day < 1 || day > DaysInMonth(month, year)) return 0;
  return static_cast<int32_t>(DaysFromEpoch(year, month, day) + kDayOffset);
}

int32_t Date(int month, int day, int year) {
  if (month < 1 || year < 0) return 0;
  // The two-digit rule applies before the month carry, so Date(13, 1, 99) starts from 1999 and
  // gives 1 January 2000.
  int64_t full_year = year <= 99 ? 1900 + year : year;
  full_year += (static_cast<int64_t>(month) - 1) / 12;
  const int month_of_year = (month - 1) % 12 + 1;
  // Only the year after the carry is tested: Date(13, 1, 1800) is 1 January 1801 and valid.
  if (full_year < kFirstYear || full_year > kLastYear) return 0;
  // Starts from day 1 of the month and adds in 64 bits, so a large or negative day cannot
  // overflow; the range check below turns a result outside the calendar into 0.
  const int64_t date =
      DaysFromEpoch(full_year, month_of_year, 1) + kDayOffset + static_cast<int64_t>(day) - 1;
  return InRange(date) ? static_cast<int32_t>(date) : 0;
}

int Day(int32_t date) { return InRange(date) ? ToCivil(date).day : 0; }
int Month(int32_t date) { return InRange(date) ? ToCivil(date).month : 0; }
int Year(int32_t date) { return InRange(date) ? ToCivil(date).year : 0; }

std::string MonthName(int month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
}

std::string MonthNameUpper(int month) {
  return month >= 1 && month <= 12 ? kMonthNamesUpper[month - 1] : "";
}

std::string DayNameUpper3(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDayNamesUpper3[weekday] : "";
}
std::string DayName3(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDayNames3[weekday] : "";
}
std::string DayNameLong(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDayNamesLong[weekday] : "";
}

std::string FormatDate(int32_t date) {
  if (!InRange(date)) return Blanks(8);
  const Civil c = ToCivil(date);
  char buffer[16];
  // Two year digits drop the century, so 1926 and 2026 look alike; ParseDate reads such a year
  // back through its window.
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", c.month, c.day, c.year % 100);
  return buffer;
}

std::string FormatLongDate(int32_t date) {
  constexpr std::size_t kWidth = 21;
  if (!InRange(date)) return Blanks(kWidth);
  const Civil c = ToCivil(date);
  std::string text = MonthName(c.month) + " " + std::to_string(c.day) + ", " +
                     std::to_string(c.year);
  text.resize(kWidth, ' ');  // the longest, "September 30, 2026", is 18
  return text;
}

std::string FormatAbbrevDate(int32_t date) {
  if (!InRange(date)) return Blanks(11);
  const Civil c = ToCivil(date);
  char buffer[24];
  // The precision .3 cuts the full month name to its first three letters, and %2d pads the day
  // with a blank, which keeps the width at 11.
  std::snprintf(buffer, sizeof buffer, "%.3s %2d,%04d", kMonthNames[c.month - 1], c.day,
                c.year);
  return buffer;
}

std::string FormatTime(int32_t time) {
  if (!IsTime(time)) return Blanks(7);
  const int hours = Hours(time);
  // Hours 0 and 12 both show as 12; 13 shows as 1. Seconds and hundredths are dropped, not
  // rounded.
  const int shown_hours = hours % 12 == 0 ? 12 : hours % 12;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%2d:%02d%s", shown_hours, Minutes(time),
                hours < 12 ? "AM" : "PM");
  return buffer;
}

std::string FormatTime24(int32_t time) {
  if (!IsTime(time)) return Blanks(5);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", Hours(time), Minutes(time));
  return buffer;
}

std::string FormatPhone(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (IsDigit(c)) digits += c;
  if (digits.empty()) return Blanks(12);
  // Erases from the front: 1 555 123 4567 loses its leading 1. After the zero fill below there are
  // exactly ten digits, which the three substr calls rely on.
  if (digits.size() > 10) digits.erase(0, digits.size() - 10);
  digits.insert(0, 10 - digits.size(), '0');
  return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6, 4);
}

bool IsEmptyPhone(std::string_view phone) {
  const std::string_view trimmed = TrimBlanks(phone);
  return trimmed.empty() || trimmed == "000-000-0000";
}

std::optional<int32_t> ParseDate(std::string_view text, int current_year) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;

  // Digits alone: mmddyy or mmddyyyy.
  bool all_digits = true;
  for (char c : text) all_digits = all_digits && IsDigit(c);
  if (all_digits) {
    // Six or eight digits leave two or four for the year. As every character is a digit and each
    // piece is short enough, each Number below returns a value and can be dereferenced.
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    return DateOfParts(*Number(text.substr(0, 2), 2), *Number(text.substr(2, 2), 2),
                       *Number(text.substr(4), 4), text.size() - 4, current_year);
  }

  // One slash anywhere makes the slash the separator, so a mixed "1/5-26" splits into two parts
  // and is refused.
  const char separator = text.find('/') != std::string_view::npos ? '/' : '-';
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  while (true) {
    const std::size_t at = text.find(separator);
    // Tested before storing, so parts is not overrun. A trailing separator also counts: "1/5/26/"
    // has an empty fourth part and gives nullopt.
    if (count == parts.size()) return std::nullopt;  // a fourth part
    parts[count++] = TrimBlanks(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  if (count != 3) return std::nullopt;
  const auto month = Number(parts[0], 2);
  const auto day = Number(parts[1], 2);
  const auto year = Number(parts[2], 4);
  if (!month || !day || !year) return std::nullopt;
  return DateOfParts(*month, *day, *year, parts[2].size(), current_year);
}

// These clamp what is shown; ParseDate itself does not clamp. In 2090 the window runs to 2109, and
// a yy that lands past 2099 is refused by FromCivil.
int FirstTwoDigitYear(int current_year) { return std::max(current_year - 80, kFirstYear); }
int LastTwoDigitYear(int current_year) { return std::min(current_year + 19, kLastYear); }

std::optional<int32_t> ParseTime(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view minutes_text = text.substr(colon + 1);
  const auto hours = Number(text.substr(0, colon), 2);
  // Hours may have one digit but minutes must have two, so "9:5" is refused. Blanks beside the
  // colon are refused as well, because Number accepts digits only.
  if (minutes_text.size() != 2) return std::nullopt;
  const auto minutes = Number(minutes_text, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return TimeOf(*hours, *minutes);
}

int32_t TimeOf(int hours, int minutes) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return 0;
  // The + 1 keeps midnight apart from no time: 0:00 is 1, and 23:59 is 8,280,000 + 354,000 + 1 =
  // 8,634,001.
  return hours * kHundredthsPerHour + minutes * kHundredthsPerMinute + 1;
}

// The 1 must come off before dividing: the last value of the day, 8,640,000, would otherwise give
// hour 24 instead of 23.
int Hours(int32_t time) { return IsTime(time) ? (time - 1) / kHundredthsPerHour : 0; }

int Minutes(int32_t time) {
  return IsTime(time) ? (time - 1) / kHundredthsPerMinute % 60 : 0;
}

}  // namespace brinmore::dates
