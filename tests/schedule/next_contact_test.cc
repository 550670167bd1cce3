// The next-contact list (CLIENTDATE) and the mass update of the dates that
// have come due (LAST_CONTACT), driven on the headless screen.
#include "schedule/next_contact.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "screen/help.h"
#include "text/text.h"
#include "support/help.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
std::string Trim(const std::string& text) {
  const std::string right = TrimRight(text);
  return right.substr(std::min(right.size(), right.find_first_not_of(' ')));
}

// The clock's today: Sunday 20 December 2026.
const int32_t kToday = dates::FromCivil(2026, 12, 20);
int32_t Dec(int day) { return dates::FromCivil(2026, 12, day); }

// The list's window is at screen row 4: title line on row 5, the range on
// row 6, the list from row 8.
constexpr int kCountRow = 5;
constexpr int kRangeRow = 6;
constexpr int kFirstListRow = 8;

class NextContactTest : public ::testing::Test {
 protected:
  NextContactTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    p().screen.SetHelpFile(Program::kHelpFile);
    // The contact form and the delete warning stand in for the contacts'
    // own: each notes what it was called with.
    p().Register(proc::UPDATECLIENT, [this](Program& p) {
      forms_.push_back({"UPDATECLIENT", p.ACTION, p.COM.LASTNAME.str(), Drawn(kCountRow, 71, 7)});
      if (on_form_) on_form_(p);
    });
    p().Register(proc::DEL_FORM, [this](Program& p) {
      forms_.push_back({"DEL_FORM", p.ACTION, p.COM.LASTNAME.str(), ""});
      p.COM.Delete();
      p.ACTION = 0;
    });
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  int32_t AddContact(const std::string& last, int32_t next) {
    p().COM.Clear();
    p().COM.LASTNAME = last;
    p().COM.FIRSTNAME = "Ann";
    p().COM.COMPANY = last + " Ltd";
    p().COM.NEXTCONTACT = next;
    EXPECT_TRUE(files::AddContact(p().files));
    return p().COM.NUMBER.get();
  }
  // Every contact's next contact date, by last name.
  std::map<std::string, int32_t> Dates() {
    std::map<std::string, int32_t> all;
    p().COM.Set();
    for (p().COM.Next(); p().engine.ErrorCode() == 0; p().COM.Next())
      all[p().COM.LASTNAME.str()] = p().COM.NEXTCONTACT;
    p().engine.ClearError();
    return all;
  }
  std::string Cells(int row, int col, int width) {
    const std::u32string r = Fit(FromUtf8(screen().Row(row)), 80);
    return ToUtf8(r.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width)));
  }
  // What the screen holds, whether shown yet or not.
  std::string Drawn(int row, int col, int width) {
    std::u32string text;
    for (int c = col; c < col + width; ++c) text += p().screen.CharAt(row, c);
    return ToUtf8(text);
  }
  // The last names the list shows, top down.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (int r = kFirstListRow; r < kFirstListRow + 17; ++r) {
      const std::string name = TrimRight(Cells(r, 17, 25));
      if (!name.empty()) names.push_back(name.substr(0, name.find(',')));
    }
    return names;
  }
  // Runs CLIENTDATE until the keys run out, the list still open.
  void OpenList(std::string_view keys) {
    screen().Type(keys);
    EXPECT_THROW(CLIENTDATE(p()), screen::KeyScriptExhausted) << keys;
  }

  struct Call {
    std::string form;
    int action;
    std::string contact;
    std::string count_shown;
  };
  TempDir dir_;
  Station s_;
  std::vector<Call> forms_;
  std::function<void(Program&)> on_form_;
};

// Due: Past (17th), Today (20th); not yet: Tomorrow (21st), Thursday
// (24th), Later (31st); never: None (0).
class NextContactDates : public NextContactTest {
 protected:
  NextContactDates() {
    AddContact("Later", Dec(31));
    AddContact("Today", kToday);
    AddContact("Tomorrow", Dec(21));
    AddContact("None", 0);
    thursday_ = AddContact("Thursday", Dec(24));
    AddContact("Past", Dec(17));
  }
  int32_t thursday_ = 0;
};

TEST_F(NextContactDates, TheListShowsTheContactsOfTheRangeInDateOrderWithTheirCount) {
  struct Case {
    const char* name;
    const char* keys;  // the range prompt
    std::vector<std::string> listed;
    std::string count, from, to;
  };
  const std::vector<Case> cases = {
      {"the range offered, today to a week later", "{Enter}{Enter}{Enter}", {"Today", "Tomorrow", "Thursday"},
       "3", "12/20/26", "12/27/26"},
      {"Esc in the prompt still leads to the list", "{Esc}", {"Today", "Tomorrow", "Thursday"}, "3", "12/20/26",
       "12/27/26"},
      {"a range from 0 takes the contacts without a date", "{Ctrl-Y}{Enter}12/20/26{Enter}{Enter}",
       {"None", "Past", "Today"}, "3", "        ", "12/20/26"},
      {"a range of one day", "12/31/26{Enter}12/31/26{Enter}{Enter}", {"Later"}, "1", "12/31/26", "12/31/26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenList(c.keys);
    EXPECT_EQ(Listed(), c.listed);
    EXPECT_EQ(Trim(Cells(kCountRow, 71, 7)), c.count);
    EXPECT_EQ(Cells(kRangeRow, 23, 17), "Contact Date from");
    EXPECT_EQ(Cells(kRangeRow, 41, 8), c.from);
    EXPECT_EQ(Cells(kRangeRow, 53, 8), c.to);
  }
  EXPECT_TRUE(forms_.empty());
}

TEST_F(NextContactDates, ARowShowsWeekdayDateNameAndCompany) {
  OpenList("{Enter}{Enter}{Enter}");
  EXPECT_TRUE(Contains(screen().Row(kCountRow), "Next Contact Date"));
  EXPECT_EQ(Cells(kRangeRow, 4, 8), "NextCall");
  EXPECT_EQ(Cells(kFirstListRow + 2, 4, 13), "Thr 12/24/26 ");
  EXPECT_EQ(TrimRight(Cells(kFirstListRow + 2, 17, 25)), "Thursday, Ann");
  EXPECT_EQ(TrimRight(Cells(kFirstListRow + 2, 43, 35)), "Thursday Ltd");
  EXPECT_EQ(screen().AttrAt(kFirstListRow, 3), screen::kBlackOnGrey);
}

TEST_F(NextContactDates, ContactsAreChangedAndDeletedThroughTheContactForms) {
  // A note of the Thursday contact goes with it.
  p().NTS.Clear();
  p().NTS.COMNUMBER = thursday_;
  p().NTS.Add();
  screen().Type("{Enter}{Enter}{Enter}{Down}{Down}{Enter}{Del}{Esc}");
  CLIENTDATE(p());
  ASSERT_EQ(forms_.size(), 2u);
  EXPECT_EQ(forms_[0].form, "UPDATECLIENT");
  EXPECT_EQ(forms_[0].action, 2);
  EXPECT_EQ(forms_[0].contact, "Thursday");
  EXPECT_EQ(forms_[1].form, "DEL_FORM");
  EXPECT_EQ(forms_[1].action, 3);
  EXPECT_EQ(forms_[1].contact, "Thursday");
  EXPECT_EQ(Dates().count("Thursday"), 0u);
  EXPECT_EQ(p().NTS.Records(), 0);
}

TEST_F(NextContactTest, AnEmptyRangeOffersANewContactWithACountOfZero) {
  AddContact("Today", kToday);
  // The form is abandoned: the contact added for it goes again, and the
  // empty list closes.
  screen().Type("01/05/27{Enter}01/09/27{Enter}{Enter}");
  CLIENTDATE(p());
  ASSERT_EQ(forms_.size(), 1u);
  EXPECT_EQ(forms_[0].action, 5);
  EXPECT_EQ(Trim(forms_[0].count_shown), "0");
  EXPECT_EQ(p().COM.Records(), 1);
}

// ---- The mass update --------------------------------------------------------

// The prompt's window is at screen row 7, column 2.
constexpr int kDateRow = 15;
constexpr int kDateCol = 47;

// Every contact's date, the two due ones (Past, Today) given.
std::map<std::string, int32_t> DatesWith(int32_t past, int32_t today) {
  return {{"Past", past},         {"Today", today},      {"Tomorrow", Dec(21)},
          {"Thursday", Dec(24)}, {"Later", Dec(31)}, {"None", 0}};
}

TEST_F(NextContactDates, TheDueDatesMoveToTheDateEntered) {
  struct Case {
    const char* name;
    const char* keys;
    std::map<std::string, int32_t> dates;
  };
  const std::vector<Case> cases = {
      {"a later date", "12/30/26{Enter}{Enter}", DatesWith(Dec(30), Dec(30))},
      // Moved to a day still due, a record is met again later in the pass.
      {"an earlier date", "12/18/26{Enter}{Enter}", DatesWith(Dec(18), Dec(18))},
      {"no date clears exactly the due ones", "{Ctrl-Y}{Enter}{Enter}", DatesWith(0, 0)},
      {"Ctrl-Enter confirms at once", "12/30/26{Ctrl-Enter}", DatesWith(Dec(30), Dec(30))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same dates.
    for (auto [name, date] : DatesWith(Dec(17), kToday)) {
      p().COM.Set();
      for (p().COM.Next(); p().engine.ErrorCode() == 0; p().COM.Next()) {
        if (p().COM.LASTNAME.str() != name) continue;
        p().COM.NEXTCONTACT = date;
        p().COM.Put();
        break;
      }
      p().engine.ClearError();
    }
    screen().Type(c.keys);
    LAST_CONTACT(p());
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(Dates(), c.dates);
    EXPECT_TRUE(Contains(screen().Text(), "PROCESSING PLEASE WAIT"));
  }
}

TEST_F(NextContactDates, TheWindowShowsTheLastRangeStartAndEscChangesNothing) {
  const std::map<std::string, int32_t> before = Dates();
  p().RANGE_FROM = Dec(25);
  screen().Type("");
  EXPECT_THROW(LAST_CONTACT(p()), screen::KeyScriptExhausted);
  EXPECT_EQ(Cells(kDateRow, kDateCol, 8), "12/25/26");
  EXPECT_TRUE(Contains(screen().Text(), "The NEXT CONTACT DATE in the CONTACT Record will be changed"));
  EXPECT_TRUE(Contains(screen().Text(), "ENTER to Process - ESCAPE to Exit"));

  for (const char* keys : {"{Esc}", "12/30/26{Enter}{Esc}", "{Ctrl-Esc}"}) {
    SCOPED_TRACE(keys);
    screen().Type(keys);
    LAST_CONTACT(p());
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(Dates(), before);
  }

  // Leaving the prompt leaves no pass open: a later change is on disk at
  // once, for any other reader of the file.
  p().COM.Set();
  p().COM.Next();
  p().COM.NEXTCONTACT = Dec(29);
  p().COM.Put();
  ASSERT_EQ(p().engine.ErrorCode(), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_.path() / "COMPANY.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM COMPANY WHERE NEXTCONTACT = ?", -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_int(st, 1, Dec(29));
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(NextContactShared, ThePassRunsBesideAnotherStationWhichSeesTheMovedDates) {
  TempDir dir;
  testing::CreateFiles(dir.path());
  Station a(dir.path());
  Station b(dir.path());
  for (Station* s : {&a, &b}) {
    s->p().multi_user = 'M';
    for (record::File* f : s->p().files.order) f->Share();
  }
  for (int32_t date : {Dec(17), kToday, Dec(21)}) {
    b.p().COM.Clear();
    b.p().COM.LASTNAME = "Due";
    b.p().COM.NEXTCONTACT = date;
    ASSERT_TRUE(files::AddContact(b.p().files));
  }
  // The other station is in the middle of reading the file.
  b.p().COM.Set(b.p().COM.NEXTKEY);
  b.p().COM.Next();
  a.screen().Type("12/30/26{Enter}{Enter}");
  LAST_CONTACT(a.p());
  EXPECT_EQ(a.p().engine.ErrorCode(), 0);
  std::vector<int32_t> seen;
  b.p().COM.Set(b.p().COM.NEXTKEY);
  for (b.p().COM.Next(); b.p().engine.ErrorCode() == 0; b.p().COM.Next()) seen.push_back(b.p().COM.NEXTCONTACT);
  EXPECT_EQ(seen, (std::vector<int32_t>{Dec(21), Dec(30), Dec(30)}));
}

TEST(NextContactHelp, EveryHelpNameHasItsText) {
  testing::ExpectHelpTexts({"T3", "UPLASTDA"});
}

}  // namespace
}  // namespace brinmore
