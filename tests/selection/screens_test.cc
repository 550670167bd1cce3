// The Selection Menu, the criteria forms and the list of the last selection,
// with the real contact form, delete warning and description lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contacts/register.h"
#include "files/files.h"
#include "screen/headless.h"
#include "text/text.h"
#include "selection/criteria_forms.h"
#include "selection/register.h"
#include "selection/run.h"
#include "selection/select_menu.h"
#include "selection/view_lst_sel.h"
#include "shell/program.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string Times(int n, const std::string& keys) {
  std::string s;
  for (int i = 0; i < n; ++i) s += keys;
  return s;
}

// Through the eight range entries of a range form to what follows them.
const std::string kPastTheRanges = Times(8, "{Enter}");

class SelectionScreensTest : public ::testing::Test {
 protected:
  // The files must exist before OpenAll. The contact procedures are registered too, because the
  // list of the selection opens the contact form and the delete warning.
  SelectionScreensTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterContacts(p());
    RegisterSelection(p());
    p().screen.SetHelpFile(Program::kHelpFile);
    for (const char* d : {"CUSTOMER", "DEALER", "PROSPECT", "VIP"}) {
      p().DSC.Clear();
      p().DSC.DESCRIPTION = d;
      p().DSC.Add();
    }
    Add("Adams", "Boston", "MA", {"CUSTOMER", "VIP"});
    Add("Baker", "Chicago", "IL", {"DEALER"});
    Add("Clark", "Denver", "CO", {"CUSTOMER"});
    // CUSTOMER stands third here, after a blank field, so a search that stopped at the first
    // description or at a blank one would miss Davis.
    Add("Davis", "Erie", "PA", {"PROSPECT", "", "CUSTOMER"});
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void Add(const std::string& last, const std::string& city, const std::string& state,
           const std::vector<std::string>& descs) {
    files::CompanyFile& c = p().COM;
    c.Clear();
    c.LASTNAME = last;
    c.FIRSTNAME = "Ann";
    c.COMPANY = last + " Ltd";
    c.CITY = city;
    c.STATE = state;
    auto fields = c.descriptions();
    for (std::size_t i = 0; i < descs.size(); ++i) *fields[i] = descs[i];
    ASSERT_TRUE(files::AddContact(p().files));
  }
  // Walks the file by LASTKEY, so the names come in last-name order and the expected lists are
  // written that way without sorting.
  std::vector<std::string> Marked() {
    std::vector<std::string> names;
    p().COM.Set(p().COM.LASTKEY);
    for (;;) {
      p().COM.Next();
      if (p().engine.ErrorCode() != 0) break;
      if (p().COM.SELECTED.str() == "Y") names.push_back(p().COM.LASTNAME.str());
    }
    return names;
  }
  // Runs the procedure until the key script runs out (it then waits for a
  // key) and returns the screen as it was at that moment.
  std::string UntilKeysRunOut(const std::function<void(Program&)>& procedure) {
    // The exception leaves the procedure and closes its windows, but the backend keeps the rows it
    // last showed, so they can still be read afterwards. A procedure that returns by itself fails
    // this check.
    EXPECT_THROW(procedure(p()), screen::KeyScriptExhausted);
    return screen().Text();
  }

  TempDir dir_;
  Station s_;
};

TEST_F(SelectionScreensTest, TheMenuWindow) {
  const std::string shown = UntilKeysRunOut(SELECT_MENU);
  // Both flags are set by entering the menu alone; no key has been typed yet.
  EXPECT_EQ(p().SEL_FOR_VIEW, U"Y");
  EXPECT_EQ(p().SEL_FOR_LABELS, U"N");
  const std::u32string title = FromUtf8(screen().Row(5));
  // In the 39 columns from column 42 the 14 letters of the title are centred, with 12 columns
  // before them and 13 after.
  EXPECT_EQ(title.substr(41, 39).find(U"Selection Menu"), 12u) << screen().Row(5);
  EXPECT_TRUE(Contains(screen().Row(8), "View Last Selection"));
  EXPECT_TRUE(Contains(screen().Row(10), "─ CREATE NEW SELECTION ─")) << screen().Row(10);
  const std::vector<std::string> items = {"ONE Description of Four", "ALL Descriptions of Four",
                                          "City-State-ZIP-Phone", "City-State-ZIP-Phone + Desc String"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::u32string row = FromUtf8(screen().Row(12 + static_cast<int>(i)));
    // The slice begins with the bar in column 44, so the item's text must start right behind it in
    // column 45.
    EXPECT_EQ(ToUtf8(row.substr(43, 1 + items[i].size())), "│" + items[i]) << ToUtf8(row);
  }
  EXPECT_EQ(screen().AttrAt(8, 45), screen::kBlackOnGrey);  // the bar on the first item
}

TEST_F(SelectionScreensTest, ARunMatchingNothingAndTheLastSelectionShowNoRecords) {
  // City "Q" to "Q": nobody. The run ends in the empty list's notice.
  screen().Type(Times(3, "{Down}") + "{Enter}Q{Enter}Q" + Times(7, "{Enter}") + "{Enter}");
  // Three steps down reach City-State-ZIP-Phone. Q goes into the first two entries; of the seven
  // Enters that follow, one ends the second Q and six pass the remaining entries. The last Enter
  // confirms the run.
  std::string shown = UntilKeysRunOut(SELECT_MENU);
  EXPECT_TRUE(Contains(screen().Row(25), "No Records Available!")) << shown;
  EXPECT_TRUE(Marked().empty());
  // Later, "View Last Selection" says the same.
  screen().Type("{Enter}");
  shown = UntilKeysRunOut(SELECT_MENU);
  EXPECT_TRUE(Contains(screen().Row(25), "No Records Available!")) << shown;
  // A key takes the notice away and the menu is back.
  screen().Type("{Enter}{Space}{Esc}");
  // Called directly, since Esc makes the menu return by itself: Enter opens the last selection,
  // Space answers the notice and Esc leaves.
  SELECT_MENU(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().screen.depth(), 0);
}

TEST_F(SelectionScreensTest, BlankUpperBoundsAreFilledWithTheHighestValues) {
  screen().Type(kPastTheRanges);
  const std::string shown = UntilKeysRunOut(DEFINE_INPT);
  // Only upper bounds are filled in. A lower bound can stay blank, because blank already sorts
  // below everything else.
  EXPECT_EQ(p().SEL_CITY_FROM, U"");
  EXPECT_EQ(p().SEL_CITY_TO, std::u32string(20, U'z'));
  EXPECT_EQ(p().SEL_STATE_TO, U"ZZ");
  EXPECT_EQ(p().SEL_ZIP_TO, U"zzzzz");
  EXPECT_EQ(p().SEL_PHONE_TO, U"999-999-9999");
  // Shown where they were typed: window row 4 is screen row 20.
  const std::u32string city = FromUtf8(screen().Row(20));
  EXPECT_EQ(ToUtf8(city.substr(2, 4)), "City");
  EXPECT_EQ(ToUtf8(city.substr(39, 20)), std::string(20, 'z'));
  EXPECT_TRUE(Contains(screen().Row(23), "999-999-9999")) << shown;
  EXPECT_TRUE(Contains(screen().Row(24), "\"Enter\" to Continue \"Esc\" to Abort"));
  EXPECT_TRUE(Contains(screen().Row(18), "City-State-ZIP-Phone Selection"));
}

TEST_F(SelectionScreensTest, EveryRangeLeftOpenSelectsEveryoneAndTheListShowsThem) {
  p().SEL_FOR_VIEW = U"Y";
  p().SEL_CITY_FROM = U"left over";  // cleared on entry
  // Eight Enters pass the range entries and the ninth confirms. As SEL_FOR_VIEW is Y, the run goes
  // on to the list, which then waits for a key.
  screen().Type(kPastTheRanges + "{Enter}");
  const std::string shown = UntilKeysRunOut(DEFINE_INPT);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Adams", "Baker", "Clark", "Davis"}));
  EXPECT_TRUE(Contains(screen().Row(5), "Contact by Selection")) << shown;
  // The count is right-aligned in seven columns, so the blanks before the 4 are part of the check.
  EXPECT_EQ(FromUtf8(screen().Row(5)).substr(68, 7), U"      4");
  EXPECT_TRUE(Contains(screen().Row(8), "Adams, Ann"));
  EXPECT_TRUE(Contains(screen().Row(11), "Davis, Ann"));
}

TEST_F(SelectionScreensTest, TabOnTheConfirmationBeepsAndRunsNothing) {
  // Tab must leave the form waiting at the confirmation, where Ctrl-Esc then ends it without a
  // run.
  screen().Type(kPastTheRanges + "{Tab}{Ctrl-Esc}");
  const int beeps = screen().beeps();
  DEFINE_INPT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(screen().beeps(), beeps + 1);
  EXPECT_TRUE(Marked().empty());
}

TEST_F(SelectionScreensTest, CtrlEnterFillsTheBoundsAndRunsFromAnyField) {
  p().SEL_FOR_VIEW = U"N";
  // C becomes the lowest city, and Ctrl-Enter skips the seven other entries and the confirmation.
  // Chicago, Denver and Erie lie within the filled bounds; Boston sorts below C.
  screen().Type("C{Ctrl-Enter}");
  DEFINE_INPT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().SEL_ZIP_TO, U"zzzzz");
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Baker", "Clark", "Davis"}));
  EXPECT_EQ(p().ACTION, 0);
}

TEST_F(SelectionScreensTest, EscBacksUpAndLeavesFromTheFirstField) {
  // Two Enters lead to the third entry. Two Escs go back to the first, and the third Esc leaves
  // the form.
  screen().Type("{Enter}{Enter}{Esc}{Esc}{Esc}");
  DEFINE_INPT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  // The bound was filled in when its entry was passed, and backing out does not blank it again.
  EXPECT_EQ(p().SEL_CITY_TO, std::u32string(20, U'z'));
  EXPECT_TRUE(Marked().empty());
}

TEST_F(SelectionScreensTest, ARunRepeatedFromTheFormGivesTheSameMarks) {
  p().SEL_FOR_VIEW = U"N";
  // One Enter ends each of the four descriptions and the fifth confirms. VIP is typed three times
  // because each entry needs a description from the list.
  screen().Type("VIP{Enter}DEALER{Enter}VIP{Enter}VIP{Enter}{Enter}");
  INPUTDESOR(p());
  EXPECT_EQ(screen().keys_left(), 0);
  const std::vector<std::string> first = Marked();
  EXPECT_EQ(first, (std::vector<std::string>{"Adams", "Baker"}));
  // The descriptions of the last time are offered again.
  screen().Type("{Enter}{Enter}{Enter}{Enter}{Enter}");
  INPUTDESOR(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(Marked(), first);
  EXPECT_EQ(TrimRight(p().SEL_DESC2), U"DEALER");
}

// The look-up folds letter case; the criteria take the list's spelling, so
// the run (which compares exactly) marks the contacts of that entry. With
// two entries differing in case only, the one typed stays.
TEST_F(SelectionScreensTest, ADescriptionInAnotherCaseTakesTheListsSpelling) {
  p().DSC.Clear();
  p().DSC.DESCRIPTION = "Dealer";
  p().DSC.Add();
  p().COM.Clear();
  Add("Evans", "Fargo", "ND", {"Dealer"});
  p().SEL_FOR_VIEW = U"N";
  struct Case {
    const char* typed;
    const char32_t* criteria;
    std::vector<std::string> marked;
  } cases[] = {
      {"customer", U"CUSTOMER", {"Adams", "Clark", "Davis"}},
      {"Vip", U"VIP", {"Adams"}},
      {"Dealer", U"Dealer", {"Evans"}},
      {"DEALER", U"DEALER", {"Baker"}},
      {"dealer", U"DEALER", {"Baker"}},  // the first the key finds
  };
  for (const Case& c : cases) {
    // Ctrl-Y empties the entry first, as the form offers the description of the previous round
    // again. All four criteria get the same text, so the marks depend on that one spelling alone.
    screen().Type(Times(4, "{Ctrl-Y}" + std::string(c.typed) + "{Enter}") + "{Enter}");
    INPUTDESOR(p());
    EXPECT_EQ(screen().keys_left(), 0) << c.typed;  // no description list opened
    EXPECT_EQ(TrimRight(p().SEL_DESC1), c.criteria) << c.typed;
    // DEALER marks only Baker and Dealer only Evans, which shows that the run itself does not fold
    // case.
    EXPECT_EQ(Marked(), c.marked) << c.typed;
  }
}

TEST_F(SelectionScreensTest, ADescriptionNotInTheListIsPickedThereOrKeepsTheCursor) {
  p().SEL_FOR_VIEW = U"N";
  // "PRO" is not a description: the list opens at PROSPECT, Esc cancels and
  // the cursor stays; the second time Enter picks it.
  screen().Type("PRO{Enter}{Esc}{Enter}{Enter}");
  // Had Esc moved the cursor on, the next Enter would have worked on the second entry, and the
  // first could not read PROSPECT at the end.
  const std::string shown = UntilKeysRunOut(INPUTDESAND);
  EXPECT_EQ(TrimRight(p().SEL_DESC1), U"PROSPECT");
  EXPECT_TRUE(Contains(screen().Row(20), "First Description  :PROSPECT")) << shown;
  EXPECT_TRUE(Contains(screen().Row(18), "Search Matching ALL Descriptions"));
}

TEST_F(SelectionScreensTest, F10CancelledLeavesTheDescriptionTextAndAPickReplacesIt) {
  p().SEL_FOR_VIEW = U"N";
  screen().Type(kPastTheRanges + "VI{F10}{Esc}");
  UntilKeysRunOut(ONE_INPUT);
  EXPECT_EQ(TrimRight(p().SEL_DESC_STRING), U"VI");
  // The picker opens near the text typed: Enter takes VIP; then the run.
  screen().Type(kPastTheRanges + "VI{F10}{Enter}{Enter}{Enter}");
  ONE_INPUT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  // The pick takes the place of the typed VI and is not added behind it.
  EXPECT_EQ(TrimRight(p().SEL_DESC_STRING), U"VIP");
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Adams"}));
}

TEST_F(SelectionScreensTest, TheDescriptionTextMustNotBeBlank) {
  p().SEL_FOR_VIEW = U"N";
  // Enter and then Ctrl-Enter are each refused with a beep while the text is blank. Only the
  // Ctrl-Enter after CUSTOMER starts the run, hence exactly two beeps.
  screen().Type(kPastTheRanges + "{Enter}{Ctrl-Enter}CUSTOMER{Ctrl-Enter}");
  const int beeps = screen().beeps();
  ONE_INPUT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(screen().beeps(), beeps + 2);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Adams", "Clark", "Davis"}));
}


TEST_F(SelectionScreensTest, F1ShowsTheHelpOfTheMenuTheFieldAndTheList) {
  struct Where {
    std::function<void(Program&)> procedure;
    std::string keys;
    std::string title;
  };
  // Each script walks to one place and presses F1 there; the help title shows which topic belongs
  // to it. After the same eight Enters, DEFINE_INPT stands at its confirmation while ONE_INPUT
  // stands at the description text, so the two expect different titles.
  const std::vector<Where> cases = {
      {SELECT_MENU, "{F1}", "SELECTION MENU"},
      {DEFINE_INPT, "{Enter}{F1}", "HIGHEST CITY"},
      {DEFINE_INPT, kPastTheRanges + "{F1}", "CITY-STATE-ZIP-PHONE SELECTION"},
      {ONE_INPUT, kPastTheRanges + "{F1}", "DESCRIPTION STRING"},
      {INPUTDESOR, "{F1}", "DESCRIPTION"},
      {INPUTDESAND, Times(4, "CUSTOMER{Enter}") + "{F1}", "SEARCH MATCHING ALL DESCRIPTIONS"},
  };
  for (const Where& w : cases) {
    SCOPED_TRACE(w.title);
    screen().Type(w.keys);
    // The keys run out while the help is open, so its title is still on the screen that is
    // returned.
    const std::string shown = UntilKeysRunOut(w.procedure);
    EXPECT_TRUE(Contains(shown, w.title)) << shown;
  }
}

class LastSelectionTest : public SelectionScreensTest {
 protected:
  // Marks Adams, Clark and Davis without showing the list, as SEL_FOR_VIEW is N. Baker and Cole
  // have only DEALER and stay unmarked; Cole sorts between Clark and Davis and gives the tests a
  // name the list must leave out.
  LastSelectionTest() {
    Add("Cole", "Austin", "TX", {"DEALER"});
    p().SEL_FOR_VIEW = U"N";
    // All four are set alike, so a contact matches only if it carries CUSTOMER.
    p().SEL_DESC1 = p().SEL_DESC2 = p().SEL_DESC3 = p().SEL_DESC4 = U"CUSTOMER";
    LAST_OR(p());
  }
  // Screen row of list row 1.
  static constexpr int kFirstRow = 8;
};

TEST_F(LastSelectionTest, TheMarkedContactsWithTheirCount) {
  const std::string shown = UntilKeysRunOut(VIEW_LST_SEL);
  EXPECT_TRUE(Contains(screen().Row(5), "Contact by Selection")) << shown;
  // The count covers the marked contacts only; the file holds five.
  EXPECT_EQ(FromUtf8(screen().Row(5)).substr(68, 7), U"      3");
  EXPECT_TRUE(Contains(screen().Row(6), "Locate:"));
  const std::u32string first = FromUtf8(screen().Row(kFirstRow));
  EXPECT_EQ(ToUtf8(first.substr(5, 10)), "Adams, Ann");
  EXPECT_EQ(ToUtf8(first.substr(39, 9)), "Adams Ltd");
  EXPECT_TRUE(Contains(screen().Row(kFirstRow + 1), "Clark, Ann"));
  EXPECT_TRUE(Contains(screen().Row(kFirstRow + 2), "Davis, Ann"));
  // The list ends at the last marked one.
  EXPECT_EQ(Trim(ToUtf8(FromUtf8(screen().Row(kFirstRow + 3)).substr(1, 78))), "");
}

TEST_F(LastSelectionTest, TheLocatorStaysWithinTheMarkedContacts) {
  // "co": Cole is not marked, so the bar goes to the next marked name.
  screen().Type("co{Pause}");
  UntilKeysRunOut(VIEW_LST_SEL);
  EXPECT_TRUE(Contains(screen().Row(6), "co")) << screen().Row(6);
  // Cole would be the match in the whole file. Clark sorts before "co", so the bar lands on Davis,
  // the third row.
  EXPECT_EQ(screen().AttrAt(kFirstRow + 2, 6), screen::kBlackOnGrey) << screen().Text();
  EXPECT_TRUE(Contains(screen().Row(kFirstRow + 2), "Davis, Ann"));
}

TEST_F(LastSelectionTest, ADeleteLowersTheCountAndInsAddsNothing) {
  const int beeps = screen().beeps();
  // Ins is refused with the one beep counted below. Down moves the bar to Clark, Del asks for
  // confirmation and Enter gives it.
  screen().Type("{Ins}{Down}{Del}{Enter}");
  UntilKeysRunOut(VIEW_LST_SEL);
  EXPECT_EQ(screen().beeps(), beeps + 1);
  EXPECT_EQ(FromUtf8(screen().Row(5)).substr(68, 7), U"      2");
  EXPECT_TRUE(Contains(screen().Row(kFirstRow + 1), "Davis, Ann")) << screen().Text();
  // The contact itself is gone from the file, not just its mark: five records become four.
  EXPECT_EQ(p().COM.Records(), 4);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Adams", "Davis"}));
}

TEST_F(LastSelectionTest, EnterChangesTheContactOnTheContactForm) {
  screen().Type("{Down}{Enter}");
  // The keys run out with the contact form open, so the form is what the screen still shows.
  UntilKeysRunOut(VIEW_LST_SEL);
  EXPECT_TRUE(Contains(screen().Text(), "Primary Contact"));
  EXPECT_TRUE(Contains(screen().Text(), "Clark"));
  EXPECT_EQ(p().ACTION, 2);
}

}  // namespace
}  // namespace brinmore
