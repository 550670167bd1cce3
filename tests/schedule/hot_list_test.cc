// The hot list over the real files: the build from the four sources, the
// list over a date range, an item's source record opened in its form, and
// the delete of an item.
#include "schedule/hot_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "screen/help.h"
#include "text/text.h"
#include "schedule/register.h"
#include "support/help.h"
#include "support/station.h"

namespace brinmore {
namespace {

using dates::FromCivil;
using testing::Station;
using testing::TempDir;

// Takes the part as a view, so literals and strings both work. An empty part would be found in any
// text.
bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Strips spaces at both ends. A text of spaces alone has no first non-space position, and substr
// at npos would throw, so that case returns an empty string.
std::string Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : TrimRight(s.substr(first));
}

// A form opened from the list: its name and the source record it got.
struct Opened {
  std::string form;
  // The program's ACTION at the moment the form was called. The tests expect 2 for a record opened
  // with Enter.
  int16_t action = 0;
  std::string text;  // the record's name or note
};

// Fixture with its own directory of data files and one station on the headless screen. The
// handlers registered in the constructor stand in for the calendar and the source forms and only
// take notes, so a test reads shown_ and opened_ after the list has run. dir_ is declared before
// s_ because the station is built on its path, and for the same reason it outlives the station.
class HotListTest : public ::testing::Test {
 protected:
  // The files must exist before OpenAll can open them, so CreateFiles runs first.
  HotListTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterSchedule(p());
    // F2 in the list (the calendar) records the list as shown.
    p().Register(proc::POPCAL, [this](Program&) { shown_.push_back(screen().Text()); });
    // The source forms record what they were opened on.
    p().Register(proc::UPDATECLIENT, [this](Program& p) { opened_.push_back({"UPDATECLIENT", p.ACTION, p.COM.LASTNAME.str()}); });
    // The text is copied during the call, because the record buffer is shared and the next record
    // read replaces it. Names are kept at full field width, so a test has to trim them before
    // comparing.
    p().Register(proc::APPT_FRM2, [this](Program& p) { opened_.push_back({"APPT_FRM2", p.ACTION, p.APP.NAME.str()}); });
    p().Register(proc::PER_UPDATE, [this](Program& p) {
      // The note is trimmed here already, so a test can compare it directly.
      opened_.push_back({"PER_UPDATE", p.ACTION, TrimRight(std::string_view(p.PER.NOTE.str()))});
    });
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  // Returns the number the contact got, which the other helpers take as their link to it. The
  // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  int32_t AddContact(std::string_view last, std::string_view first, std::string_view company, int32_t next) {
    p().COM.Clear();
    p().COM.LASTNAME = last;
    p().COM.FIRSTNAME = first;
    p().COM.COMPANY = company;
    p().COM.NEXTCONTACT = next;
    EXPECT_TRUE(files::AddContact(p().files));
    return p().COM.NUMBER.get();
  }
  // A contact of 0 makes an appointment that belongs to nobody. The ASSERT leaves only this
  // helper; the calling test goes on after a failure.
  void AddAppointment(int32_t contact, int32_t date, int32_t time, std::string_view name, std::string_view company) {
    p().APP.Clear();
    p().APP.COMNUMBER = contact;
    p().APP.DATE = date;
    p().APP.TIME = time;
    p().APP.NAME = name;
    p().APP.COMPANY = company;
    p().APP.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  void AddPersonal(int32_t date, std::string_view note) {
    p().PER.Clear();
    p().PER.DATE = date;
    p().PER.NOTE = note;
    p().PER.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  void AddFollowUp(int32_t contact, int32_t date, std::string_view name, std::string_view company) {
    p().FOL.Clear();
    p().FOL.COMNUMBER = contact;
    p().FOL.DATE = date;
    p().FOL.NAME = name;
    p().FOL.COMPANY = company;
    p().FOL.ACTION = "Call back";
    p().FOL.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  // The items of HOT in list order, as "date time source name|company".
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    // Setting the file by DATEKEY starts the pass before the first item, so the first Next reads
    // it. The pass ends when Next leaves an error code, which is cleared afterwards so that it
    // does not linger.
    p().HOT.Set(p().HOT.DATEKEY);
    for (p().HOT.Next(); p().engine.ErrorCode() == 0; p().HOT.Next()) {
      const files::HotFile& h = p().HOT;
      // Day 0 formats as eight blanks, so with the separator such an item begins with nine spaces
      // before its time.
      items.push_back(dates::FormatDate(h.DATE.get()) + " " + std::to_string(h.TIME.get()) + " " +
                      std::to_string(h.COMNUMBER.get()) + " " + TrimRight(std::string_view(h.SOURCE.str())) + " " +
                      TrimRight(std::string_view(h.NAME.str())) + "|" + TrimRight(std::string_view(h.COMPANY.str())));
    }
    p().engine.ClearError();
    return items;
  }
  // The list rows (screen rows 8 ..) as shown at an F2, trimmed.
  std::vector<std::string> ShownRows(std::size_t shot = 0) const {
    std::vector<std::string> rows;
    const std::string& s = shown_.at(shot);
    std::size_t at = 0;
    for (int r = 1; at < s.size(); ++r) {
      const std::size_t end = s.find('\n', at);
      std::string line = s.substr(at, end - at);
      // The last line may have no newline; moving to the end of the text then stops the loop.
      at = end == std::string::npos ? s.size() : end + 1;
      if (r < 8 || r > 24) continue;
      // Between the borders.
      const std::u32string cells = FromUtf8(line);
      // Border characters can take several bytes in UTF-8, so the line is cut by characters: of 80
      // cells, the 2nd to the 79th remain. Trimming also removes a blank date column at the left.
      const std::string inner = Trim(ToUtf8(cells.substr(1, cells.size() >= 2 ? cells.size() - 2 : 0)));
      if (!inner.empty()) rows.push_back(inner);
    }
    return rows;
  }
  // The range typed into the date question, then the list.
  void ShowList(const std::string& from, const std::string& to, const std::string& keys) {
    // All keys are queued before HOT_TBL runs, the third Enter confirming the range. The keys
    // given must also bring the list to its end, or it throws KeyScriptExhausted when it asks for
    // another.
    screen().Type(from + "{Enter}" + to + "{Enter}{Enter}" + keys);
    HOT_TBL(p());
  }

  // Dates are day numbers, so tests can add days: today_ + 5 is 12/25/26.
  const int32_t today_ = FromCivil(2026, 12, 20);
  TempDir dir_;
  Station s_;
  std::vector<std::string> shown_;
  std::vector<Opened> opened_;
};

// The expected rows show a name of 20 characters and a company of 31. The contact's name is put
// together as 15 characters of last name, a comma and space, then "Ale". The long note is split:
// its first 20 characters, "Mother's birthday - ", become the name and the next 31 the company,
// ending in "the w". The item marked OLD must not appear.
TEST_F(HotListTest, TheBuildCopiesEverySourceRecordWithTheFieldsCutToTheirWidths) {
  // An old item goes with the build.
  p().HOT.Clear();
  p().HOT.SOURCE = "OLD";
  p().HOT.Add();
  const int32_t smith = AddContact("Smithson-Whitfield", "Alexandra", "Smithson-Whitfield Engineering Ltd", today_);
  AddContact("Young", "Bob", "Young & Co", 0);  // no next-contact date: copied all the same
  AddAppointment(smith, today_ + 1, dates::TimeOf(9, 30), "Smithson-Whitfield, Alexandra", "Smithson-Whitfield Engineering Ltd");
  AddPersonal(today_ - 3, "Dentist");
  AddPersonal(today_ + 2, "Mother's birthday - buy flowers and a card on the way home from the office");
  AddFollowUp(smith, today_ + 5, "Smithson-Whitfield,", "Smithson-Whitfield Engineering");
  schedule::BuildHotList(p());
  const std::string t = std::to_string(dates::TimeOf(9, 30));
  const std::string n = std::to_string(smith);
  EXPECT_EQ(Items(), (std::vector<std::string>{
                         "         0 2 NXT_DATE Young, Bob|Young & Co",
                         "12/17/26 0 0 PERSONAL Dentist|",
                         "12/20/26 0 " + n + " NXT_DATE Smithson-Whitfi, Ale|Smithson-Whitfield Engineering",
                         "12/21/26 " + t + " " + n + " APPOINT Smithson-Whitfield,|Smithson-Whitfield Engineering",
                         "12/22/26 0 0 PERSONAL Mother's birthday -|buy flowers and a card on the w",
                         "12/25/26 0 " + n + " FOLW_UP Smithson-Whitfield,|Smithson-Whitfield Engineering",
                     }));
}

// Two items lie outside the range, on 01/19/27 and 11/20/26. The appointments are added with the
// 2:00PM one first, so the expected order has to come from the time and not from the order of
// entry. A time of 0 shows as dashes.
TEST_F(HotListTest, TheListShowsTheRangeByDateWithUntimedItemsFirstOnADay) {
  const int32_t smith = AddContact("Smith", "John", "Smith Co", today_);
  AddContact("Young", "Bob", "Young & Co", 0);
  AddContact("Later", "Lou", "Later Inc", today_ + 30);  // outside the range
  AddAppointment(smith, today_, dates::TimeOf(14, 0), "Smith, John", "Smith Co");
  AddAppointment(0, today_, dates::TimeOf(9, 5), "Dentist", "");
  AddAppointment(0, today_ - 30, dates::TimeOf(9, 5), "Long ago", "");  // outside
  AddPersonal(today_, "Buy stamps");
  schedule::BuildHotList(p());
  ShowList("12/20/26", "12/27/26", "{F2}{Esc}");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(Contains(shown_[0], "Hot List"));
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{
                             "12/20/26 ------- NXT_DATE Smith, John          Smith Co",
                             "12/20/26 ------- PERSONAL Buy stamps",
                             "12/20/26  9:05AM APPOINT  Dentist",
                             "12/20/26  2:00PM APPOINT  Smith, John          Smith Co",
                         }));
  // From day 0 the contact without a next-contact date is listed too.
  ShowList("{Ctrl-Y}", "12/20/26", "{F2}{Esc}");
  // Shots add up over both runs of the list, so the second run's is at index 1.
  ASSERT_EQ(shown_.size(), 2u);
  const std::vector<std::string> rows = ShownRows(1);
  ASSERT_FALSE(rows.empty());
  // Ctrl-Y emptied the start date, which lets day 0 in. The row starts with the dashes because its
  // blank date was trimmed away.
  EXPECT_EQ(rows.front(), "------- NXT_DATE Young, Bob           Young & Co");
  EXPECT_EQ(rows[1], "11/20/26  9:05AM APPOINT  Long ago");
}

// The only item is on 12/20/26, well before the range. The single Enter must be used up without
// opening a form, and HOT_TBL must return by itself.
TEST_F(HotListTest, AnEmptyRangeShowsNoRecordsAndLeaves) {
  AddContact("Smith", "John", "Smith Co", today_);
  schedule::BuildHotList(p());
  ShowList("01/05/27", "01/09/27", "{Enter}");
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_TRUE(Contains(screen().Row(25), "No Records Available!")) << screen().Row(25);
  EXPECT_TRUE(opened_.empty());
}

// Each item has a day of its own, so the list order is certain and each Down reaches the next
// kind. A follow-up has no form of its own here: it opens its contact.
TEST_F(HotListTest, EnterOpensTheSourceRecordOfEachKindInItsForm) {
  const int32_t smith = AddContact("Smith", "John", "Smith Co", today_);
  AddAppointment(0, today_ + 1, dates::TimeOf(9, 0), "Dentist", "");
  AddAppointment(smith, today_ + 2, dates::TimeOf(10, 0), "Smith, John", "Smith Co");
  AddPersonal(today_ + 3, "Buy stamps");
  AddFollowUp(smith, today_ + 4, "Smith, John", "Smith Co");
  schedule::BuildHotList(p());
  ShowList("12/20/26", "12/27/26", "{Enter}{Down}{Enter}{Down}{Enter}{Down}{Enter}{Down}{Enter}{Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  // Must hold before the loop below, which indexes opened_ by the expected entries.
  ASSERT_EQ(opened_.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"UPDATECLIENT", "Smith"},   // next contact date
      {"APPT_FRM2", "Dentist"},    // an appointment of no contact
      {"APPT_FRM2", "Smith, John"},  // an appointment of a contact: its own form too
      {"PER_UPDATE", "Buy stamps"},
      {"UPDATECLIENT", "Smith"},   // follow-up
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(opened_[i].form, expected[i].first) << i;
    EXPECT_EQ(TrimRight(std::string_view(opened_[i].text)), expected[i].second) << i;
    EXPECT_EQ(opened_[i].action, 2) << i;
  }
}

// One shot is taken before Ins and one after, so the message is shown to come from the key.
TEST_F(HotListTest, InsBeepsAndSaysOnTheMessageLineThatNothingIsAdded) {
  AddContact("Smith", "John", "Smith Co", today_);
  schedule::BuildHotList(p());
  ShowList("12/20/26", "12/27/26", "{F2}{Ins}{F2}{Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(shown_.size(), 2u);
  // Window row 3 is screen row 6; the message is 30 wide from column 26.
  auto message_line = [this](std::size_t shot) {
    const std::string& s = shown_[shot];
    std::size_t at = 0;
    // Skips five newlines to reach the start of row 6.
    for (int r = 1; r < 6; ++r) at = s.find('\n', at) + 1;
    return FromUtf8(s.substr(at, s.find('\n', at) - at));
  };
  EXPECT_EQ(Trim(ToUtf8(message_line(0).substr(1, 78))), "");
  // Offsets count from 0, so 25 is column 26. The text is padded with three blanks on each side to
  // fill the 30 cells.
  EXPECT_EQ(ToUtf8(message_line(1).substr(25, 30)), "   You may not add records!   ");
  EXPECT_EQ(screen().beeps(), 1);
  EXPECT_EQ(p().HOT.Records(), 1);
}

// Two reminders share a date, so the date alone cannot tell which one to open. The third is
// deleted after the build, which leaves its item in the list without a source.
TEST_F(HotListTest, ReminderOfASharedDayOpensItselfAndAGoneSourceSaysSo) {
  AddPersonal(today_, "Call the bank about the loan");
  AddPersonal(today_, "Pick up the dry cleaning");
  AddPersonal(today_ + 1, "Gone by the time Enter is pressed");
  schedule::BuildHotList(p());
  p().PER.Set(p().PER.DATEKEY);
  for (p().PER.Next(); p().engine.ErrorCode() == 0; p().PER.Next()) {
    if (p().PER.DATE.get() == today_ + 1) p().PER.Delete();
  }
  p().engine.ClearError();
  // The items of today in record order; Enter on the second opens the
  // second reminder; Enter on the last finds nothing.
  screen().Type("12/20/26{Enter}12/27/26{Enter}{Enter}{Down}{Enter}{Down}{Enter}");
  // The script ends while the list is still open, so the exception leaves the last message on the
  // screen to be read.
  EXPECT_THROW(HOT_TBL(p()), screen::KeyScriptExhausted);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].text, "Pick up the dry cleaning");
  EXPECT_TRUE(Contains(screen().Row(25), "Record Was Deleted!")) << screen().Row(25);
}

// Runs the list twice over the same items. The first run stops at the question with nothing
// deleted, so the second still starts with both items.
TEST_F(HotListTest, DelAsksAndRemovesOnlyTheItem) {
  const int32_t smith = AddContact("Smith", "John", "Smith Co", today_);
  AddFollowUp(smith, today_ + 1, "Smith, John", "Smith Co");
  schedule::BuildHotList(p());
  // The question, as asked.
  screen().Type("12/20/26{Enter}12/27/26{Enter}{Enter}{Del}");
  EXPECT_THROW(HOT_TBL(p()), screen::KeyScriptExhausted);
  EXPECT_TRUE(Contains(screen().Row(25), "PRESS ANY KEY TO DELETE HOTLIST ITEM ---- ESC TO ABORT"));
  // Esc at the question keeps the item; any other key removes it.
  ShowList("12/20/26", "12/27/26", "{Del}{Esc}{Del}x{F2}{Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  // Two items less the one deleted. The contact and the follow-up they were built from must both
  // remain.
  EXPECT_EQ(p().HOT.Records(), 1);
  EXPECT_EQ(p().COM.Records(), 1);
  EXPECT_EQ(p().FOL.Records(), 1);
  ASSERT_EQ(shown_.size(), 1u);
  const std::vector<std::string> rows = ShownRows();
  ASSERT_EQ(rows.size(), 1u);
  // The bar starts on the earliest item, the contact's next date, so that one goes and the
  // follow-up stays.
  EXPECT_TRUE(Contains(rows[0], "FOLW_UP")) << rows[0];
}

// Needs no data files, so it runs without the fixture.
TEST(HotListHelp, EveryHelpNameHasItsText) {
  testing::ExpectHelpTexts({"HOT_MENU", "HOT_TBL"});
}

}  // namespace
}  // namespace brinmore
