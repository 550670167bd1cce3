#include "contacts/descriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// The list's window: screen row 4, column 41; its nine rows on screen rows
// 7 to 15, the bar from column 45, the description from column 46.
constexpr int kFirstListRow = 7;
constexpr int kListRows = 9;
constexpr int kBarCol = 45;
// The description form: screen row 10, column 17.
constexpr int kFormMessageRow = 12;
constexpr int kFormFieldRow = 14;

const std::vector<std::string> kFifteen = {"Accounting", "Banking",       "Construction", "Dental", "Education",
                                           "Farming",    "Government",    "Hospital",     "Insurance", "Legal",
                                           "Manufacturing", "Nonprofit", "Retail",       "Shipping", "Wholesale"};

class DescriptionsTest : public ::testing::Test {
 protected:
  DescriptionsTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    p().screen.SetHelpFile(Program::kHelpFile);
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void AddDescriptions(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      p().DSC.Clear();
      p().DSC.DESCRIPTION = t;
      p().DSC.Add();
      ASSERT_EQ(p().engine.ErrorCode(), 0);
    }
  }
  // Every description on file, in list order.
  std::vector<std::string> OnFile() {
    std::vector<std::string> all;
    p().DSC.Set(p().DSC.DESCKEY);
    for (p().DSC.Next(); p().engine.ErrorCode() == 0; p().DSC.Next()) all.push_back(p().DSC.DESCRIPTION.str());
    p().engine.ClearError();
    return all;
  }
  // As the contact form leaves the buffer for a lookup: the typed text, and
  // the record it found by the key, if any.
  void PrepareLookup(std::string_view typed) {
    p().DSC.Clear();
    p().DSC.DESCRIPTION = typed;
    p().DSC.Get(p().DSC.DESCKEY);
    p().engine.ClearError();
    p().ACTION = 4;
  }

  using Procedure = void (*)(Program&);
  void Run(Procedure proc, std::string_view keys) {
    screen().Type(keys);
    proc(p());
    EXPECT_EQ(screen().keys_left(), 0) << keys;
  }
  // Runs until the script runs out; the screen then shows what waits.
  void RunOpen(Procedure proc, std::string_view keys) {
    screen().Type(keys);
    EXPECT_THROW(proc(p()), screen::KeyScriptExhausted) << keys;
  }

  // The descriptions shown in the list and the bar's row (0: none).
  struct Shown {
    std::vector<std::string> rows;
    int bar = 0;
  };
  // The screen's cells from column col, width wide, as UTF-8.
  std::string Cells(int row, int col, int width) {
    const std::u32string r = Fit(FromUtf8(screen().Row(row)), 80);
    return ToUtf8(r.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width)));
  }
  Shown ListShown() {
    Shown s;
    for (int r = 0; r < kListRows; ++r) {
      const std::u32string row = Fit(FromUtf8(screen().Row(kFirstListRow + r)), 80);
      const std::string text = ToUtf8(TrimRight(row.substr(kBarCol, 30)));
      if (!text.empty()) s.rows.push_back(text);
      if (screen().AttrAt(kFirstListRow + r, kBarCol) == screen::kBlackOnGrey) s.bar = r + 1;
    }
    return s;
  }
  std::string Highlighted() {
    const Shown s = ListShown();
    return s.bar == 0 ? "<none>" : s.rows.at(static_cast<std::size_t>(s.bar - 1));
  }

  TempDir dir_;
  Station s_;
};

TEST_F(DescriptionsTest, TheListsScreen) {
  AddDescriptions({"Retail", "Banking"});
  p().ACTION = 0;
  RunOpen(DESLOOKUP, "");
  EXPECT_EQ(Cells(5, 42, 38), Center(std::string("Description Look-up"), 38));
  EXPECT_EQ(Cells(6, 42, 8), "Locate :");
  EXPECT_EQ(ListShown().rows, (std::vector<std::string>{"Banking", "Retail"}));
  EXPECT_EQ(screen().AttrAt(5, 50), screen::Attr(screen::kYellow, screen::kRed));
  // Nothing of the list outside its box.
  EXPECT_EQ(Trim(Cells(7, 1, 40)), "");
}

TEST_F(DescriptionsTest, LookupOpensWhereTheTypedTextBelongs) {
  AddDescriptions(kFifteen);
  const struct {
    const char* typed;
    const char* chosen;
  } cases[] = {
      {"Retail", "Retail"},       // found by the key: the buffer's record
      {"retail", "Retail"},       // the key ignores case
      {"Mz", "Nonprofit"},        // missing: the nearest following
      {"", "Accounting"},
  };
  for (const auto& c : cases) {
    PrepareLookup(c.typed);
    Run(DESLOOKUP, "{Enter}");
    EXPECT_EQ(p().ACTION, 0) << c.typed;
    EXPECT_EQ(p().DSC.DESCRIPTION.str(), c.chosen) << c.typed;
  }
  // Past every description: the last page.
  PrepareLookup("Zoology");
  RunOpen(DESLOOKUP, "");
  EXPECT_EQ(ListShown().rows, std::vector<std::string>(kFifteen.begin() + 6, kFifteen.end()));
  EXPECT_EQ(Highlighted(), "Wholesale");  // the nearest one, as the locator shows it
  // Esc gives the lookup up: ACTION stays 4.
  for (Procedure proc : {DESLOOKUP, DESC_LOOK}) {
    PrepareLookup("Mz");
    Run(proc, "{Esc}");
    EXPECT_EQ(p().ACTION, 4);
  }
}

TEST_F(DescriptionsTest, LocatorFindsTheFirstDescriptionThatFollows) {
  AddDescriptions(kFifteen);
  PrepareLookup("");
  RunOpen(DESLOOKUP, "sh");
  EXPECT_EQ(Highlighted(), "Shipping");
  EXPECT_EQ(Trim(Cells(6, 50, 30)), "sh");
}

TEST_F(DescriptionsTest, InsAddsAndTheNewDescriptionIsChosenWithEnter) {
  AddDescriptions(kFifteen);
  PrepareLookup("Marine");
  // The form opens on a cleared record and names the add once typing starts.
  RunOpen(DESLOOKUP, "{Ins}M{Up}");
  EXPECT_TRUE(Contains(screen().Row(10), "Descriptions"));
  EXPECT_TRUE(Contains(screen().Row(kFormMessageRow), "Record will be Added")) << screen().Text();
  EXPECT_EQ(Trim(Cells(kFormFieldRow, 32, 30)), "M");
  EXPECT_EQ(Cells(kFormFieldRow, 19, 12), "DESCRIPTION:");

  PrepareLookup("Marine");
  Run(DESLOOKUP, "{Ins}Marine{Enter}{Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().DSC.DESCRIPTION.str(), "Marine");
  EXPECT_EQ(OnFile().size(), kFifteen.size() + 1);

  // A second "Retail" is stored beside the first; the bar is on the new one,
  // and Enter takes that very record.
  PrepareLookup("Zoology");
  RunOpen(DESLOOKUP, "{Ins}Retail{Enter}");
  const Shown shown = ListShown();
  ASSERT_GE(shown.bar, 2);
  EXPECT_EQ(shown.rows[static_cast<std::size_t>(shown.bar - 2)], "Retail");
  EXPECT_EQ(shown.rows[static_cast<std::size_t>(shown.bar - 1)], "Retail");
  PrepareLookup("Zoology");
  Run(DESLOOKUP, "{Ins}Retail{Enter}{Enter}");
  const int64_t chosen = p().DSC.Pointer();
  int64_t newest = 0;
  p().DSC.Set(p().DSC.DESCKEY);
  for (p().DSC.Next(); p().engine.ErrorCode() == 0; p().DSC.Next()) newest = std::max(newest, p().DSC.Pointer());
  p().engine.ClearError();
  EXPECT_EQ(chosen, newest);
}

TEST_F(DescriptionsTest, AbandonedAddLeavesNothingAndAnEmptyListAddsAtOnce) {
  AddDescriptions({"Banking", "Retail"});
  PrepareLookup("Marine");
  Run(DESLOOKUP, "{Ins}Mar{Ctrl-Esc}{Ctrl-Esc}{Esc}");
  EXPECT_EQ(p().ACTION, 4);
  EXPECT_EQ(OnFile(), (std::vector<std::string>{"Banking", "Retail"}));

  // With no descriptions at all the form opens straight away.
  p().DSC.Empty();
  PrepareLookup("Marine");
  Run(DESLOOKUP, "Marine{Enter}{Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().DSC.DESCRIPTION.str(), "Marine");
  EXPECT_EQ(OnFile(), std::vector<std::string>{"Marine"});
}

TEST_F(DescriptionsTest, ABlankDescriptionIsRefusedWithAMessage) {
  AddDescriptions({"Banking", "Retail"});
  // Enter and Ctrl-Enter on a blank field, and a description typed over
  // with blanks: each stops in the field with the reason on row 25.
  for (const char* keys : {"{Ins}{Enter}", "{Ins}{Ctrl-Enter}", "{Ctrl-Enter}{Ctrl-Y}{Enter}"}) {
    PrepareLookup("Banking");
    RunOpen(DESLOOKUP, keys);
    EXPECT_EQ(Trim(screen().Row(25)), "Description Cannot be Blank - Any key to Continue") << keys;
    EXPECT_EQ(OnFile(), (std::vector<std::string>{"Banking", "Retail"})) << keys;
  }
  // After the message the cursor is back in the field, where a description
  // is then taken.
  PrepareLookup("Banking");
  Run(DESLOOKUP, "{Ins}{Enter}{Esc}Marine{Enter}{Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().DSC.DESCRIPTION.str(), "Marine");
  EXPECT_EQ(OnFile(), (std::vector<std::string>{"Banking", "Marine", "Retail"}));
}

TEST_F(DescriptionsTest, ChangeAndDeleteLeaveTheContactsTheirText) {
  AddDescriptions({"Banking", "Retail", "Shipping"});
  p().COM.Clear();
  p().COM.LASTNAME = "Smith";
  p().COM.DESC1 = "Retail";
  p().COM.DESC4 = "Shipping";
  ASSERT_TRUE(files::AddContact(p().files));
  const int32_t number = p().COM.NUMBER.get();

  // Ctrl-Enter changes the highlighted description; the bar follows it and
  // Enter then takes the new text.
  PrepareLookup("Retail");
  Run(DESLOOKUP, "{Ctrl-Enter}{Home}Big {Enter}{Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().DSC.DESCRIPTION.str(), "Big Retail");
  // Del deletes the highlighted one after the warning's Enter.
  PrepareLookup("Shipping");
  Run(DESLOOKUP, "{Del}{Enter}{Esc}");
  EXPECT_EQ(OnFile(), (std::vector<std::string>{"Banking", "Big Retail"}));

  p().COM.NUMBER = number;
  p().COM.Get(p().COM.NUMBERKEY);
  ASSERT_EQ(p().engine.ErrorCode(), 0);
  EXPECT_EQ(p().COM.DESC1.str(), "Retail");
  EXPECT_EQ(p().COM.DESC4.str(), "Shipping");
}

TEST_F(DescriptionsTest, DescLookAddsChangesAndDeletesNothing) {
  AddDescriptions({"Banking", "Retail"});
  PrepareLookup("Retail");
  const int before = screen().beeps();
  // Ins is refused; Ctrl-Enter and Del call no form; Enter still chooses.
  Run(DESC_LOOK, "{Ins}{Ctrl-Enter}{Del}{Enter}");
  EXPECT_EQ(screen().beeps() - before, 1);
  EXPECT_EQ(Trim(ToUtf8(p().MESSAGE)), "You may not add records!");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().DSC.DESCRIPTION.str(), "Retail");
  EXPECT_EQ(OnFile(), (std::vector<std::string>{"Banking", "Retail"}));

  // An empty list says so and closes.
  p().DSC.Empty();
  PrepareLookup("Retail");
  RunOpen(DESC_LOOK, "");
  EXPECT_TRUE(Contains(screen().Row(25), "No Records Available!"));
}

TEST_F(DescriptionsTest, F1ShowsEachScreensOwnHelp) {
  AddDescriptions({"Banking"});
  const struct {
    Procedure proc;
    int16_t action;
    const char* keys;
    const char* text;
  } cases[] = {
      {DESLOOKUP, 4, "{F1}", "Ins                  add a new description"},
      {DESC_LOOK, 4, "{F1}", "Nothing can be added"},
      {ADD_DESC, 1, "{F1}", "The text of the description"},
      {ADD_DESC, 3, "{F1}", "Enter deletes it"},  // at the pause
  };
  for (const auto& c : cases) {
    PrepareLookup("Banking");
    p().ACTION = c.action;
    RunOpen(c.proc, c.keys);
    EXPECT_TRUE(Contains(screen().Text(), c.text)) << c.text << "\n" << screen().Text();
  }
}

TEST(ContactScreensHelp, EveryHelpNameHasItsTextAndItsLinesFitTheHelpWindow) {
  testing::ExpectHelpTexts({"T1", "T1A", "T12", "UPDATECLIENT", "COM16", "COM17", "COM18", "COM19", "COM22", "COM1",
                            "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM21", "COM21B", "COM9",
                            "COM10", "COM11", "MORE_MEN", "HIS_DESC", "T6", "T8", "DSC1", "DEL_FORM", "DEL_FORMC"});
}

}  // namespace
}  // namespace brinmore
