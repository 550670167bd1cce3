/*
 * Pins down the day-number calendar, the fixed-width date, time and phone pictures, and the
 * parsers for typed dates and times. Dates are int32_t day numbers and times are hundredths of a
 * second counted from 1, which leaves 0 free in both to mean no value. FromCivil and TimeOf supply
 * many expected values in the tables, so a fault in either can surface in tests of other
 * functions; their own results are held to literals. The parsers return an optional that is empty
 * for refused text but holds 0 for blank text.
 */
#include "text/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace brinmore::dates {
namespace {

// The literals 4 and 109211 fix both ends of the scale, so a shifted starting day fails here even
// if the conversions still agree with one another.
TEST(DayNumbers, AnchorDaysAndWeekdays) {
  EXPECT_EQ(FromCivil(1801, 1, 1), 4);
  EXPECT_EQ(FromCivil(2099, 12, 31), 109211);
  EXPECT_EQ(FromCivil(1801, 1, 1), kFirstDay);
  EXPECT_EQ(FromCivil(2099, 12, 31), kLastDay);
  // Known weekdays: 1 Jan 1801 a Thursday, 1 Jan 2000 a Saturday, 4 July
  // 1900 a Wednesday, 20 Dec 2026 a Sunday.
  EXPECT_EQ(Weekday(FromCivil(1801, 1, 1)), 4);
  // Sunday is 0, and the day number modulo 7 gives the weekday: 1 Jan 2000 is day 72687, which is
  // 7 * 10383 + 6, a Saturday.
  EXPECT_EQ(Weekday(FromCivil(2000, 1, 1)), 6);
  EXPECT_EQ(Weekday(FromCivil(1900, 7, 4)), 3);
  EXPECT_EQ(Weekday(FromCivil(2026, 12, 20)), 0);
  EXPECT_EQ(FromCivil(2000, 3, 1) - FromCivil(2000, 2, 28), 2);  // 2000 is leap
  EXPECT_EQ(FromCivil(1900, 3, 1) - FromCivil(1900, 2, 28), 1);  // 1900 is not
}

TEST(DayNumbers, EveryDayRoundTripsThroughItsCivilDate) {
  // The counter advances by one per day without asking FromCivil, so a gap, a repeat or a wrong
  // month length shows at the first day it touches. ASSERT stops there, since one slip would
  // otherwise be reported again for the rest of the 109208 days.
  int32_t expected = kFirstDay;
  for (int year = kFirstYear; year <= kLastYear; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= DaysInMonth(month, year); ++day) {
        ASSERT_EQ(FromCivil(year, month, day), expected) << month << "/" << day << "/" << year;
        ASSERT_EQ(Day(expected), day);
        ASSERT_EQ(Month(expected), month);
        ASSERT_EQ(Year(expected), year);
        ++expected;
      }
  // Catches a December 2099 that ends early, where no later day follows to disagree with the
  // counter.
  EXPECT_EQ(expected, kLastDay + 1);
}

TEST(DayNumbers, OutsideTheRangeIsNoDate) {
  // 3 is kFirstDay - 1, so the days just outside both ends are tried.
  for (int32_t d : {0, 3, kLastDay + 1, -5}) {
    EXPECT_EQ(Day(d), 0) << d;
    EXPECT_EQ(Month(d), 0) << d;
    EXPECT_EQ(Year(d), 0) << d;
  }
  // FromCivil refuses a day that does not exist instead of carrying it: 30 Feb 2024 is 0 here,
  // while Date would turn it into 1 March.
  struct Case {
    int year, month, day;
  } invalid[] = {{1800, 12, 31}, {2100, 1, 1}, {2026, 0, 1}, {2026, 13, 1},
                 {2026, 2, 29},  {2024, 2, 30}, {2026, 4, 31}, {2026, 1, 0}};
  for (const auto& c : invalid)
    EXPECT_EQ(FromCivil(c.year, c.month, c.day), 0) << c.month << "/" << c.day << "/" << c.year;
}

// December 2099 is the edge case: a length found by subtracting first-of-month day numbers would
// need 1 Jan 2100, which has none. A month outside 1 to 12 has 0 days, which also makes a loop
// over its days run zero times.
TEST(DaysInMonth, EveryMonthIncludingTheLastOfTheRange) {
  struct Case {
    int month, year, days;
  } cases[] = {{1, 2026, 31}, {2, 2026, 28}, {2, 2024, 29}, {2, 1900, 28}, {2, 2000, 29},
               {4, 2026, 30}, {12, 2099, 31}, {12, 1801, 31}, {0, 2026, 0}, {13, 2026, 0}};
  for (const auto& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(Date, CarriesMonthsAndDays) {
  // The month is settled first, then days are counted from its 1st. 14/29/2023 becomes February
  // 2024, where day 29 exists. 1/400/2026 is 1 January plus 399 days: 365 reach 1 Jan 2027 and 34
  // more reach 4 February.
  struct Case {
    int month, day, year;
    int32_t expected;
  } cases[] = {
      {12, 20, 2026, FromCivil(2026, 12, 20)},
      {2, 30, 2027, FromCivil(2027, 3, 2)},    // past the month's end
      {2, 31, 2024, FromCivil(2024, 3, 2)},    // leap year
      {3, 0, 2027, FromCivil(2027, 2, 28)},    // day 0 is the day before the 1st
      {3, 0, 2024, FromCivil(2024, 2, 29)},
      {3, -1, 2027, FromCivil(2027, 2, 27)},
      {1, 0, 2027, FromCivil(2026, 12, 31)},   // back into the previous year
      {1, 400, 2026, FromCivil(2027, 2, 4)},   // far past the month
      {13, 1, 2026, FromCivil(2027, 1, 1)},    // month carries into the year
      {25, 15, 2026, FromCivil(2028, 1, 15)},
      {14, 29, 2023, FromCivil(2024, 2, 29)},
      {12, 31, 2099, kLastDay},
      {1, 1, 1801, kFirstDay},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Date(c.month, c.day, c.year), c.expected) << c.month << "/" << c.day << "/" << c.year;
}

// Day and month differ below 1: day 0 steps back into the previous month, but month 0 gives 0 at
// once. The rows with int limits require that the carry never wraps round into a valid day number.
TEST(Date, IsZeroOutsideTheRangeAndForAMonthBelowOne) {
  struct Case {
    int month, day, year;
  } cases[] = {
      {13, 1, 2099},   // January 2100
      {12, 32, 2099},  // the day carry leaves the range too
      {1, 0, 1801},    // 31 Dec 1800
      {1, 1, 1800},   {1, 1, 2100},  {1, 1, 100},  {1, 1, -1},
      {0, 15, 2026},  {-3, 1, 2026},
      {2147483647, 1, 2026}, {1, 2147483647, 2026}, {1, -2147483647 - 1, 2026},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Date(c.month, c.day, c.year), 0) << c.month << "/" << c.day << "/" << c.year;
}

// Years 0 to 99 get 1900 added before the month carries: 13/1/99 is month 13 of 1999, so January
// 2000. Carrying first would give year 100, which is no date. ParseDate follows another rule,
// reading 27 as 2027 when the current year is 2026.
TEST(Date, TwoDigitYearIsNineteenHundreds) {
  EXPECT_EQ(Date(1, 15, 27), FromCivil(1927, 1, 15));
  EXPECT_EQ(Date(6, 1, 0), FromCivil(1900, 6, 1));
  EXPECT_EQ(Date(13, 1, 99), FromCivil(2000, 1, 1));
}

TEST(Names, MonthsAndWeekdays) {
  EXPECT_EQ(MonthName(1), "January");
  EXPECT_EQ(MonthName(9), "September");
  EXPECT_EQ(MonthName(12), "December");
  EXPECT_EQ(MonthNameUpper(5), "MAY");
  EXPECT_EQ(MonthNameUpper(9), "SEPTEMBER");
  for (int bad : {0, 13, -1}) {
    EXPECT_EQ(MonthName(bad), "");
    EXPECT_EQ(MonthNameUpper(bad), "");
  }
  // Thursday shortens to THR and Thr, so the short names cannot be made by cutting the long ones
  // to three letters.
  const char* upper[] = {"SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT"};
  const char* mixed[] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
  const char* full[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                        "Thursday", "Friday", "Saturday"};
  for (int w = 0; w < 7; ++w) {
    EXPECT_EQ(DayNameUpper3(w), upper[w]);
    EXPECT_EQ(DayName3(w), mixed[w]);
    EXPECT_EQ(DayNameLong(w), full[w]);
  }
  EXPECT_EQ(DayName3(7), "");
  EXPECT_EQ(DayNameLong(-1), "");
}

TEST(Pictures, DatesInTheirWidths) {
  // The widths are 8, 21 and 11 characters, and a number that is no date gives blanks of the same
  // width, so columns stay aligned. Only the abbreviated form pads a one-digit day; the long form
  // puts its padding at the end.
  struct Case {
    int32_t date;
    std::string short_date, long_date, abbrev;
  } cases[] = {
      {FromCivil(2026, 12, 20), "12/20/26", "December 20, 2026    ", "Dec 20,2026"},
      {FromCivil(2027, 1, 5), "01/05/27", "January 5, 2027      ", "Jan  5,2027"},
      {FromCivil(2026, 9, 30), "09/30/26", "September 30, 2026   ", "Sep 30,2026"},
      {FromCivil(1801, 1, 1), "01/01/01", "January 1, 1801      ", "Jan  1,1801"},
      {FromCivil(2000, 5, 9), "05/09/00", "May 9, 2000          ", "May  9,2000"},
      {0, "        ", std::string(21, ' '), std::string(11, ' ')},
      {kLastDay + 1, "        ", std::string(21, ' '), std::string(11, ' ')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(c.date), c.short_date) << c.date;
    EXPECT_EQ(FormatLongDate(c.date), c.long_date) << c.date;
    EXPECT_EQ(FormatAbbrevDate(c.date), c.abbrev) << c.date;
  }
}

TEST(Pictures, TimesInTheirWidths) {
  // Hours 0 and 12 both print as 12 in the twelve-hour form, told apart by AM and PM. The widths
  // are 7 and 5, kept as blanks when there is no time.
  struct Case {
    int32_t time;
    std::string twelve_hour, twenty_four;
  } cases[] = {
      {1, "12:00AM", "00:00"},                       // midnight
      {TimeOf(0, 1), "12:01AM", "00:01"},
      {TimeOf(9, 5), " 9:05AM", "09:05"},
      {TimeOf(11, 59), "11:59AM", "11:59"},
      {4320001, "12:00PM", "12:00"},                 // noon
      {TimeOf(12, 15), "12:15PM", "12:15"},
      {TimeOf(13, 0), " 1:00PM", "13:00"},
      {TimeOf(23, 59), "11:59PM", "23:59"},
      {8640000, "11:59PM", "23:59"},                 // the day's last hundredth
      {TimeOf(12, 15) + 5999, "12:15PM", "12:15"},   // seconds are cut, not rounded
      {0, "       ", "     "},                       // no time
      {8640001, "       ", "     "},
      {-7, "       ", "     "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTime(c.time), c.twelve_hour) << c.time;
    EXPECT_EQ(FormatTime24(c.time), c.twenty_four) << c.time;
  }
  EXPECT_EQ(TimeOf(12, 0), 4320001);
  // A time is (hour * 60 + minute) * 6000 + 1, so 17:42 is 6372001. Taking off the 1 before
  // dividing matters: 6372000 / 360000 gives 17, and the remaining 252000 / 6000 gives 42.
  EXPECT_EQ(Hours(TimeOf(17, 42)), 17);
  EXPECT_EQ(Minutes(TimeOf(17, 42)), 42);
  // No time and midnight both have hour 0, so callers must test the time itself against 0 to tell
  // them apart.
  EXPECT_EQ(Hours(0), 0);
  // The first element must be spelled std::pair because it alone fixes the list's element type;
  // the bare braces convert to it.
  for (auto [h, m] : {std::pair{24, 0}, {-1, 0}, {0, 60}, {0, -1}}) EXPECT_EQ(TimeOf(h, m), 0);
}

TEST(Pictures, Phones) {
  // Digits are taken from the right: the last ten count, so a leading 1 drops off, and shorter
  // numbers are filled with zeros on the left. Text without a digit gives 12 blanks, whereas "0"
  // gives the zero number.
  struct Case {
    std::string text, phone;
  } cases[] = {
      {"5551234567", "555-123-4567"},
      {"555-123-4567", "555-123-4567"},
      {"(555) 123 4567", "555-123-4567"},
      {"555-1234", "000-555-1234"},
      {"1-555-123-4567", "555-123-4567"},
      {"0", "000-000-0000"},
      {"", "            "},
      {"none", "            "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPhone(c.text), c.phone) << c.text;

  // Blanks and the all-zero number both count as empty, which covers what FormatPhone gives for ""
  // and for "0".
  EXPECT_TRUE(IsEmptyPhone(""));
  EXPECT_TRUE(IsEmptyPhone("            "));
  EXPECT_TRUE(IsEmptyPhone("000-000-0000"));
  EXPECT_FALSE(IsEmptyPhone("000-000-0001"));
  EXPECT_FALSE(IsEmptyPhone("555-123-4567"));
}

TEST(ParseDate, ReadsWhatUsersType) {
  // Without separators, six digits are read as mmddyy and eight as mmddyyyy. A four-digit year is
  // taken literally, so 12201927 stays in 1927. Spaces may pad a field, and wholly blank text
  // succeeds with 0.
  struct Case {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"12/20/26", FromCivil(2026, 12, 20)},
      {"1/5/27", FromCivil(2027, 1, 5)},
      {"01/15/27", FromCivil(2027, 1, 15)},   // not 1927
      {"12/20/2026", FromCivil(2026, 12, 20)},
      {"12-20-26", FromCivil(2026, 12, 20)},
      {" 1/ 5/27 ", FromCivil(2027, 1, 5)},
      {"122026", FromCivil(2026, 12, 20)},
      {"12201927", FromCivil(1927, 12, 20)},
      {"02/29/24", FromCivil(2024, 2, 29)},
      {"02/29/00", FromCivil(2000, 2, 29)},
      {"01/01/1801", kFirstDay},
      {"12/31/2099", kLastDay},
      {"", 0},
      {"        ", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDate(c.text, 2026);
    // Must be an ASSERT, because dereferencing an empty optional on the next line is undefined.
    ASSERT_TRUE(parsed.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*parsed, c.expected) << '"' << c.text << '"';
  }
}

// The window runs from 80 years before the current year to 19 after it, a hundred years in all, so
// each two-digit year has one reading. For 2026 that is 1946 to 2045.
TEST(ParseDate, TwoDigitYearSlidesWithTheCurrentYear) {
  struct Case {
    std::string text;
    int current_year, year;
  } cases[] = {
      {"06/01/45", 2026, 2045},  // 19 years ahead
      {"06/01/46", 2026, 1946},  // 80 years back
      {"06/01/00", 2026, 2000},
      {"06/01/99", 2026, 1999},
      {"06/01/26", 2026, 2026},
      {"06/01/99", 2081, 2099},
      {"06/01/01", 2081, 2001},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDate(c.text, c.current_year);
    ASSERT_TRUE(parsed.has_value()) << c.text << " in " << c.current_year;
    EXPECT_EQ(Year(*parsed), c.year) << c.text << " in " << c.current_year;
  }
  // The window of 2081 reads 00 as 2100, which no day number can hold.
  EXPECT_FALSE(ParseDate("06/01/00", 2081).has_value());
}

TEST(ParseDate, RefusesWhatIsNotADate) {
  // Besides impossible days, these cover a letter O among digits, one- and three-digit years,
  // mixed separators, signs, a space between two digits of a field and a seven-digit run.
  for (const char* text :
       {"13/45/26", "02/30/27", "02/29/26", "00/10/26", "10/00/26", "04/31/26", "ab/cd/ef",
        "12/2O/26", "12/20", "12/20/26/1", "12/20/2", "12/20/026", "12/20/20266", "123/1/26",
        "1 2/20/26", "12/20-26", "+1/20/26", "-1/20/26", "1220267", "12/31/1800", "01/01/2100",
        "today", "/  /"}) {
    EXPECT_FALSE(ParseDate(text, 2026).has_value()) << '"' << text << '"';
  }
}

TEST(ParseDate, RoundTripsThroughTheShortPicture) {
  // Every day of a window of years reads back as itself when shown as mm/dd/yy.
  for (int32_t d = FromCivil(1947, 1, 1); d <= FromCivil(2045, 12, 31); ++d) {
    // The years must stay inside the 1946 to 2045 window of 2026, as the picture drops the
    // century: 12/31/45 printed from 1945 would come back as 2045.
    const auto parsed = ParseDate(FormatDate(d), 2026);
    ASSERT_TRUE(parsed.has_value()) << FormatDate(d);
    ASSERT_EQ(*parsed, d) << FormatDate(d);
  }
}

TEST(ParseTime, ReadsTwentyFourHourTimes) {
  struct Case {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"00:00", 1},  {"0:00", 1},          {"9:05", TimeOf(9, 5)},
      {"09:05", TimeOf(9, 5)},             {" 9:05 ", TimeOf(9, 5)},
      {"12:00", 4320001},                  {"23:59", TimeOf(23, 59)},
      {"", 0},       {"     ", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseTime(c.text);
    ASSERT_TRUE(parsed.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*parsed, c.expected) << '"' << c.text << '"';
  }
  // The hour may have one digit but the minutes need exactly two, and the colon is required. 24:00
  // is refused rather than read as the next midnight.
  for (const char* text : {"24:00", "12:60", "9:5", "9:005", "123:00", "12.15", "1215", "ab:cd",
                           "12:15PM", ":15", "12:", "-1:00", "1 2:00"}) {
    EXPECT_FALSE(ParseTime(text).has_value()) << '"' << text << '"';
  }
  // Steps of 6000 from 1 visit the 1440 whole minutes. Other values could not round-trip, because
  // the picture drops the seconds.
  for (int32_t t = 1; t <= 8640000; t += 6000)
    ASSERT_EQ(ParseTime(FormatTime24(t)), t) << FormatTime24(t);
}

}  // namespace
}  // namespace brinmore::dates
