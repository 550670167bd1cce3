// The contact history and the follow-ups, over the real files: the lists of
// one contact and of one activity, and their forms.
#include "schedule/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/register.h"
#include "contacts/update_client.h"
#include "text/dates.h"
#include "files/files.h"
#include "screen/help.h"
#include "text/text.h"
#include "schedule/follow_ups.h"
#include "schedule/register.h"
#include "support/contacts.h"
#include "support/help.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterContacts(p());
    RegisterSchedule(p());
    // F2 in a list (the calendar) shows what the list shows at that moment.
    p().Register(proc::POPCAL, [this](Program&) { shown_.push_back(screen().Text()); });
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  int32_t AddContact(std::string_view last, std::string_view first, std::string_view company) {
    p().COM.Clear();
    p().COM.LASTNAME = last;
    p().COM.FIRSTNAME = first;
    p().COM.COMPANY = company;
    EXPECT_TRUE(files::AddContact(p().files));
    return p().COM.NUMBER.get();
  }
  void Load(int32_t number) {
    p().COM.Clear();
    p().COM.NUMBER = number;
    p().COM.Get(p().COM.NUMBERKEY);
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  void AddHistory(int32_t contact, int32_t date, std::string_view activity, std::string_view name,
                  std::string_view action) {
    p().HIS.Clear();
    p().HIS.COMNUMBER = contact;
    p().HIS.DATE = date;
    p().HIS.ACTIVITY = activity;
    p().HIS.NAME = name;
    p().HIS.ACTION = action;
    p().HIS.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  void AddFollowUp(int32_t contact, int32_t date, std::string_view action) {
    p().FOL.Clear();
    p().FOL.COMNUMBER = contact;
    p().FOL.DATE = date;
    p().FOL.ACTION = action;
    p().FOL.NAME = "Old, Name";
    p().FOL.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  // The trimmed text of a screen row as a list showed it at F2.
  std::string ShownRow(std::size_t shot, int row) const {
    const std::string& s = shown_.at(shot);
    std::size_t at = 0;
    for (int r = 1; r < row; ++r) at = s.find('\n', at) + 1;
    std::string line = s.substr(at, s.find('\n', at) - at);
    if (line.ends_with("║")) line.resize(line.size() - std::string_view("║").size());
    return TrimRight(std::string_view(line));
  }

  TempDir dir_;
  Station s_;
  std::vector<std::string> shown_;
};

TEST_F(HistoryTest, ACallForAContactWithoutALastNameIsLoggedUnderItsCompanyAndListed) {
  const int32_t acme = AddContact("", "", "Acme Industries");
  AddContact("Baker", "Ann", "Baker Ltd");
  Load(acme);
  // The phone call of the contact form, then the contact's history.
  screen().Type("Asked for prices{Enter}");
  p().Call(proc::UPD_HIS);
  ASSERT_EQ(p().HIS.Records(), 1);
  testing::ForEachRecord(p().HIS, [&] {
    EXPECT_EQ(TrimRight(std::string_view(p().HIS.NAME.str())), "Acme Industries");
    EXPECT_EQ(p().HIS.COMNUMBER.get(), acme);
    EXPECT_EQ(p().HIS.DATE.get(), p().Today());
    EXPECT_EQ(TrimRight(std::string_view(p().HIS.ACTIVITY.str())), "Phone");
  });
  EXPECT_EQ(p().COM.LASTCONTACT.get(), 0);

  Load(acme);
  screen().Type("{F2}{Esc}");
  try {
    HIST_TBL(p());
  } catch (const screen::KeyScriptExhausted&) {
    ADD_FAILURE() << screen().Text();
  }
  ASSERT_EQ(shown_.size(), 1u);
  // The window opens at screen row 19; its list rows from window row 2.
  EXPECT_EQ(ShownRow(0, 20), "║        12/20/26  Phone    Asked for prices");
}

TEST_F(HistoryTest, AnActionOfFortyFiveCharactersIsStoredWhole) {
  const int32_t baker = AddContact("Baker", "Ann", "Baker Ltd");
  Load(baker);
  const std::string action(44, 'x');
  screen().Type(action + "y{Enter}");
  p().Call(proc::UPD_HIS);
  testing::ForEachRecord(p().HIS, [&] { EXPECT_EQ(p().HIS.ACTION.str(), action + "y"); });
}

TEST_F(HistoryTest, ByActivityListsNothingUntilAChoiceAndRefillsOnAnother) {
  const int32_t baker = AddContact("Baker", "Ann", "Baker Ltd");
  const int32_t today = p().Today();
  AddHistory(baker, today - 2, "Phone", "Baker, Ann", "First call");
  AddHistory(baker, today - 1, "Letter", "Baker, Ann", "Price list");
  AddHistory(baker, today, "Phone", "Baker, Ann", "Second call");
  // F2 before a choice; "Phone" (one Right from "Appoint"), F2 in the list;
  // back into the menu, "Letter", F2.
  screen().Type("{F2}{Right}{Enter}{F2}{Esc}{Right}{Enter}{F2}{Esc}{Esc}");
  HIS_BY_ACT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(shown_.size(), 3u);
  // The window opens at screen row 4: "Select Activity:" on row 7, the list
  // from screen row 10.
  EXPECT_TRUE(Contains(shown_[0], "History by Activity"));
  EXPECT_TRUE(Contains(ShownRow(0, 7), "Select Activity:"));
  EXPECT_EQ(ShownRow(0, 10), "║");
  EXPECT_EQ(ShownRow(1, 10), "║ 12/18/26  Phone    Baker, Ann----- First call");
  EXPECT_EQ(ShownRow(1, 11), "║ 12/20/26  Phone    Baker, Ann----- Second call");
  EXPECT_EQ(ShownRow(2, 10), "║ 12/19/26  Letter   Baker, Ann----- Price list");
  EXPECT_EQ(ShownRow(2, 11), "║");
}

TEST_F(HistoryTest, AnEntryIsChangedAndDeletedThroughTheHistoryForm) {
  const int32_t baker = AddContact("Baker", "Ann", "Baker Ltd");
  AddHistory(baker, p().Today() - 1, "Phone", "Baker, Ann", "First call");
  AddHistory(baker, p().Today(), "Phone", "Baker, Ann", "Second call");
  Load(baker);
  // Enter on the first entry: the form opens at the date; the action gets
  // a new text and the activity becomes "Letter". Then Del on the second.
  screen().Type("{Enter}{Enter}{Ctrl-Y}Offer sent{Enter}{Enter}{Right}{Enter}"
                "{Down}{Del}{Enter}{Esc}");
  try {
    HIST_TBL(p());
  } catch (const screen::KeyScriptExhausted&) {
    ADD_FAILURE() << screen().Text();
  }
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(p().HIS.Records(), 1);
  testing::ForEachRecord(p().HIS, [&] {
    EXPECT_EQ(TrimRight(std::string_view(p().HIS.ACTION.str())), "Offer sent");
    EXPECT_EQ(TrimRight(std::string_view(p().HIS.ACTIVITY.str())), "Letter");
  });
}

TEST_F(HistoryTest, F2OnTheContactsActivityMenuShowsTheCalendarAndKeepsTheMenuWhereItWas) {
  Load(AddContact("Smith", "Ann", "Smith Co"));
  std::vector<int16_t> chosen;  // ACTION as each chosen follow-up list got it
  p().Register(proc::FU_TBL, [&chosen](Program& p) { chosen.push_back(p.ACTION); });
  p().ACTION = 2;
  screen().Type("{Down}{Down}{F2}{Enter}{Esc}");
  MORE(p());
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(Contains(shown_[0], "Activity"));
  // The bar stayed on "Follow-Up", and the list behind it opened in its
  // normal mode.
  EXPECT_EQ(chosen, std::vector<int16_t>{0});
  EXPECT_EQ(p().ACTION, 2);
}

TEST_F(HistoryTest, AFollowUpWithoutADateIsListedFirst) {
  const int32_t baker = AddContact("Baker", "Ann", "Baker Ltd");
  AddFollowUp(baker, p().Today(), "Send the catalogue");
  AddFollowUp(baker, 0, "Some day: visit");
  Load(baker);
  screen().Type("{F2}{Esc}");
  FU_TBL(p());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(ShownRow(0, 20), "║                     Some day: visit");
  EXPECT_EQ(ShownRow(0, 21), "║       Dec 20,2026   Send the catalogue");
}

TEST_F(HistoryTest, AFollowUpIsAddedForTheContactAndTakesItsNameAsItIsNow) {
  const int32_t baker = AddContact("Baker", "Ann", "Baker Ltd");
  // The empty list opens the form for a new follow-up at once.
  Load(baker);
  screen().Type("01/15/27{Enter}Call about the renewal{Enter}{Esc}");
  try {
    FU_TBL(p());
  } catch (const screen::KeyScriptExhausted&) {
    ADD_FAILURE() << screen().Text();
  }
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(p().FOL.Records(), 1);
  testing::ForEachRecord(p().FOL, [&] {
    EXPECT_EQ(p().FOL.COMNUMBER.get(), baker);
    EXPECT_EQ(p().FOL.DATE.get(), dates::FromCivil(2027, 1, 15));
    EXPECT_EQ(TrimRight(std::string_view(p().FOL.NAME.str())), "Baker, Ann");
    EXPECT_EQ(TrimRight(std::string_view(p().FOL.COMPANY.str())), "Baker Ltd");
  });

  // The contact is renamed; changing the follow-up stores the new name and
  // company (cut to the follow-up's widths, 20 and 31), with no word of
  // another station.
  Load(baker);
  p().COM.LASTNAME = "Bakersfield-Smith";
  p().COM.FIRSTNAME = "Annabel";
  p().COM.COMPANY = "Bakersfield-Smith Holdings International";
  p().COM.Put();
  ASSERT_EQ(p().engine.ErrorCode(), 0);
  screen().Type("{Enter}{Enter}{Ctrl-Y}Call about the new contract{Ctrl-Enter}{Esc}");
  FU_TBL(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_FALSE(Contains(screen().Text(), "Changed By Another Station!"));
  testing::ForEachRecord(p().FOL, [&] {
    EXPECT_EQ(p().FOL.NAME.str(), "Bakersfield-Smi, Ann");
    EXPECT_EQ(p().FOL.COMPANY.str(), "Bakersfield-Smith Holdings Inte");
    EXPECT_EQ(TrimRight(std::string_view(p().FOL.ACTION.str())), "Call about the new contract");
  });
}

TEST(HistoryScreensHelp, EveryHelpNameHasItsText) {
  testing::ExpectHelpTexts({"T99", "T99A", "UPD_HIS2", "HIS_DATE", "HIS_DESC", "HIS_NAME", "HIS_ACT", "FUTBL",
                            "FUDATE", "FUDESC"});
}

}  // namespace
}  // namespace brinmore
