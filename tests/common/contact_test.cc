// What the subsystems share about contacts: the name, the weekday names.
#include <gtest/gtest.h>

#include "text/dates.h"
#include "text/text.h"
#include "common/contact.h"
#include "common/weekday.h"
#include "support/station.h"

namespace brinmore::common {
namespace {

TEST(ContactNameTest, LastFirstOrTheCompanyWhereThereIsNoLastName) {
  testing::TempDir dir;
  testing::Station s(dir.path());
  files::CompanyFile& c = s.p().COM;
  // Only the record buffer is filled; nothing is added to the file.
  c.Clear();
  c.LASTNAME = "Smith";
  c.FIRSTNAME = "John";
  c.COMPANY = "Acme";
  EXPECT_EQ(ContactName(c), U"Smith, John");
  EXPECT_EQ(ContactName(c, NameBlank::kOrCompany), U"Smith, John");
  c.LASTNAME = "";
  // By default a blank last name still leaves the comma and first name.
  EXPECT_EQ(ContactName(c), U", John");
  // Fit pads the four letters of Acme to six columns.
  EXPECT_EQ(Fit(ContactName(c, NameBlank::kOrCompany), 6), U"Acme  ");
}

TEST(WeekdayNameTest, TheThreeSpellingsAndBlanksForNoDate) {
  // A Thursday, so three days later is Sunday the 27th.
  const int32_t thursday = dates::FromCivil(2026, 12, 24);
  EXPECT_EQ(WeekdayName(thursday, WeekdayStyle::kUpper3), U"THR");
  EXPECT_EQ(WeekdayName(thursday, WeekdayStyle::kShort3), U"Thr");
  EXPECT_EQ(WeekdayName(thursday, WeekdayStyle::kLong), U"Thursday");
  EXPECT_EQ(WeekdayName(thursday + 3, WeekdayStyle::kUpper3), U"SUN");
  // Day 0 means no date and gives blanks as wide as the style: 3 here, 9 for the long one, the
  // length of "Wednesday".
  EXPECT_EQ(WeekdayName(0, WeekdayStyle::kUpper3), U"   ");
  EXPECT_EQ(WeekdayName(0, WeekdayStyle::kLong), std::u32string(9, U' '));
  // Takes a weekday number, not a date.
  EXPECT_EQ(WeekdayNameOf(6, WeekdayStyle::kShort3), U"Sat");
}

}  // namespace
}  // namespace brinmore::common
