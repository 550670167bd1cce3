// The letter list and form, and the forms that print letters and labels,
// driven by key scripts over the real files, with the contact list and the
// selection runs of their own subsystems.
#include "letters/letter_forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "contacts/register.h"
#include "files/files.h"
#include "screen/headless.h"
#include "text/text.h"
#include "letters/letter_maintenance.h"
#include "letters/register.h"
#include "selection/register.h"
#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

using testing::Station;
using testing::TempDir;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Answers the destination dialog: D moves the bar to Disk, Enter takes it, the file name follows,
// and the last Enter confirms the prompt to begin. The relative name lands in the station's
// directory, where Output() and Printed() look for it.
constexpr const char* kToDisk = "D{Enter}out.txt{Enter}{Enter}";

// Gives each test its own directory with newly created files, opened on one station. The contact
// list and the selection runs are registered along with the letters, because the forms under test
// open them. A test adds its records, types a script and then calls the form's procedure directly.
class LetterFormsTest : public ::testing::Test {
 protected:
  LetterFormsTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    Register(p());
  }
  // Static and given the program, so that Other() can register the same subsystems for the second
  // station.
  static void Register(Program& p) {
    RegisterContacts(p);
    RegisterSelection(p);
    RegisterLetters(p);
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }
  std::string Output() const { return ReadFile(dir_.path() / "out.txt"); }
  bool Printed() const { return std::filesystem::exists(dir_.path() / "out.txt"); }

  // Company and city are built from the last name, so "Smith" gives "Smith Ltd" and "Smithville",
  // and a test can tell contacts apart by either. The new contact stays current in COM afterwards,
  // which some tests rely on.
  int32_t AddContact(std::string_view last, std::string_view first, std::string_view send = "Y") {
    files::CompanyFile& c = p().COM;
    c.Clear();
    c.LASTNAME = last;
    c.FIRSTNAME = first;
    c.SALUTATION = "Mr.";
    c.LETTERNAME = "L";
    c.SENDLETTERS = send;
    c.COMPANY = std::string(last) + " Ltd";
    c.CITY = std::string(last) + "ville";
    c.STATE = "IL";
    c.ZIP = "62701";
    EXPECT_TRUE(files::AddContact(p().files));
    return c.NUMBER.get();
  }
  // A failed assertion here leaves this helper, not the test that called it.
  void AddLetter(std::string_view description, std::string_view text) {
    p().LET.Clear();
    p().LET.DESCRIPTION = description;
    p().LET.LETTER = text;
    p().LET.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  // The error code is checked as well, so that a failed count is not taken for a real number of
  // records.
  long Count(record::File& file) {
    const long n = static_cast<long>(file.Records());
    EXPECT_EQ(p().engine.ErrorCode(), 0);
    return n;
  }
  // Runs the procedure until the script runs out; the screen then shows
  // where it stopped.
  void RunUntilKeysEnd(void (*procedure)(Program&)) {
    // The headless screen throws when a form asks for a key and the script has none left. The
    // exception abandons the procedure, so a later call in the same test starts the form from its
    // beginning.
    EXPECT_THROW(procedure(p()), screen::KeyScriptExhausted);
  }

  // A second station on the same files; both share them.
  std::unique_ptr<Station> Other() {
    auto other = std::make_unique<Station>(dir_.path());
    // The fixture has already opened its own files unshared, so both stations' files are closed
    // before they are opened again with Share. Tests read their records after this call, not
    // before it.
    for (Program* station : {&p(), &other->p()}) {
      station->multi_user = 'M';
      for (record::File* f : station->files.order) {
        f->Close();
        f->Share();
      }
    }
    Register(other->p());
    return other;
  }

  // Declared before the station, which is built on its path: members are constructed in this order
  // and destroyed in reverse, so the directory outlives the station.
  TempDir dir_;
  Station s_;
};

TEST_F(LetterFormsTest, OneLetterPicksTheLetterThenTheContactAndACancelledDestinationComesBackToThePrompt) {
  AddContact("Baker", "Ann");
  const int32_t smith = AddContact("Smith", "John");
  AddLetter("Offer", "Our new catalogue is enclosed.");
  AddLetter("Reminder", "A friendly reminder.");
  // Enter on the switch ("N"); the letter list opens at once: Reminder;
  // the contact list opens at once: Smith; Enter at the prompt, Esc in the
  // destination dialog, Enter at the prompt again, and the disk file.
  screen().Type("{Enter}{Down}{Enter}{Down}{Enter}{Enter}{Esc}{Enter}" + std::string(kToDisk));
  LTR_INPUT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 0);
  const std::string out = Output();
  EXPECT_TRUE(Has(out, "Mr. John Smith")) << out;
  EXPECT_TRUE(Has(out, "A friendly reminder.")) << out;
  // One record for two visits to the destination dialog: the cancelled one leaves no history.
  EXPECT_EQ(Count(p().HIS), 1);
  p().HIS.Set();
  p().HIS.Next();
  // Smith was added second, so this number shows that the contact picked in the list was filed,
  // not simply the first in the file.
  EXPECT_EQ(p().HIS.COMNUMBER.get(), smith);
  EXPECT_EQ(p().HIS.ACTION.str(), "Reminder");
}

TEST_F(LetterFormsTest, TheFormShowsTheChoicesAndLeavingTheContactListGoesBackToTheLetterList) {
  AddContact("Smith", "John");
  AddLetter("Offer", "Our new catalogue is enclosed.");
  // One Enter each for the switch, the letter and the contact; the form then waits at its prompt
  // with the choices on display.
  screen().Type("{Enter}{Enter}{Enter}");
  RunUntilKeysEnd(LTR_INPUT);
  std::string text = screen().Text();
  EXPECT_TRUE(Has(text, "F o r m   L e t t e r")) << text;
  EXPECT_TRUE(Has(text, "Letter Description  : Offer")) << text;
  EXPECT_TRUE(Has(text, "Smith, John")) << text;
  EXPECT_TRUE(Has(text, "Smith Ltd")) << text;
  EXPECT_TRUE(Has(text, "\"Enter\" to Print Letter or Labels - \"Esc\" to Cancel")) << text;

  // Esc in the contact list: back one field, where the letter list opens again.
  screen().Type("{Enter}{Enter}{Esc}");
  RunUntilKeysEnd(LTR_INPUT);
  text = screen().Text();
  EXPECT_TRUE(Has(text, "Select Letter")) << text;
  EXPECT_FALSE(Printed());
}

TEST_F(LetterFormsTest, TheLabelOfTheContactOnScreenPrintsWhateverItsLetterSetting) {
  // AddContact leaves Smith in COM, and that is the contact this form prints: the script has no
  // key for a contact list.
  AddContact("Smith", "John", "N");
  AddLetter("Offer", "Our new catalogue is enclosed.");
  // "Y" on the switch; the letter is still asked for.
  screen().Type("{Right}{Enter}{Enter}{Enter}" + std::string(kToDisk));
  LTR_INPTC(p());
  EXPECT_EQ(screen().keys_left(), 0);
  const std::string out = Output();
  EXPECT_TRUE(Has(out, "Mr. John Smith")) << out;
  EXPECT_FALSE(Has(out, "catalogue")) << out;
  // A label is not a letter sent, so it leaves no history.
  EXPECT_EQ(Count(p().HIS), 0);
}

TEST_F(LetterFormsTest, LabelsOfARangeSelectionNeedNoLetter) {
  AddContact("Baker", "Ann");
  AddContact("Smith", "John");
  // Young is set up like the other two except for the names and the "N", which keeps him out of
  // the labels of a selection.
  AddContact("Young", "Bob", "N");
  // "Y" goes straight to the city; Ctrl-Enter fills the upper bounds and
  // runs the selection, which hands the marked contacts to the labels.
  screen().Type("{Right}{Enter}{Ctrl-Enter}" + std::string(kToDisk));
  LTR_CSZP(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 0);
  const std::string out = Output();
  EXPECT_TRUE(Has(out, "Mr. Ann Baker")) << out;
  EXPECT_TRUE(Has(out, "Mr. John Smith")) << out;
  EXPECT_FALSE(Has(out, "Young")) << out;
}

TEST_F(LetterFormsTest, AMassLetterToARangeAndItsCancelledDestinationBackAtThePrompt) {
  AddContact("Baker", "Ann");
  AddContact("Smith", "John");
  AddLetter("Offer", "Our new catalogue is enclosed.");
  p().SEL_DESC_STRING = U"kept";
  // "Smith" is typed as the lower bound for the city: "Smithville" sorts after it and "Bakerville"
  // before it, so Baker falls outside the range. Esc then leaves the destination dialog.
  screen().Type("{Enter}{Enter}Smith{Enter}{Ctrl-Enter}{Esc}");
  RunUntilKeysEnd(LTR_CSZP);
  const std::string text = screen().Text();
  EXPECT_TRUE(Has(text, "Letters with City-State-ZIP-Phone Selection")) << text;
  EXPECT_TRUE(Has(text, "Letter Description: Offer")) << text;
  EXPECT_FALSE(Printed());
  // The range form leaves the description text alone.
  EXPECT_EQ(p().SEL_DESC_STRING, U"kept");

  // The same keys again from the start, since the first run was abandoned; this time Enter at the
  // prompt reopens the dialog and the disk file is chosen.
  screen().Type("{Enter}{Enter}Smith{Enter}{Ctrl-Enter}{Esc}{Enter}" + std::string(kToDisk));
  LTR_CSZP(p());
  EXPECT_EQ(screen().keys_left(), 0);
  const std::string out = Output();
  EXPECT_TRUE(Has(out, "Mr. John Smith")) << out;
  EXPECT_FALSE(Has(out, "Baker")) << out;
  EXPECT_EQ(Count(p().HIS), 1);
}

TEST_F(LetterFormsTest, ADescriptionFormOffersTheLastDescriptionsAndLettersWhoCarriesOne) {
  p().DSC.Clear();
  p().DSC.DESCRIPTION = "DEALER";
  p().DSC.Add();
  AddContact("Baker", "Ann");
  // Works on the Baker record that AddContact left current, so it has to come before Smith is
  // added and takes its place in COM.
  p().COM.DESC3 = "DEALER";
  p().COM.Put();
  AddContact("Smith", "John");
  AddLetter("Offer", "Our new catalogue is enclosed.");
  // Stands for the descriptions of an earlier run: the form offers them, and Ctrl-Enter accepts
  // all four at once. Baker carries DEALER in DESC3 alone, so one matching description is enough.
  for (std::u32string* d : {&p().SEL_DESC1, &p().SEL_DESC2, &p().SEL_DESC3, &p().SEL_DESC4}) *d = U"DEALER";
  screen().Type("{Enter}{Enter}{Ctrl-Enter}" + std::string(kToDisk));
  LTR_DES_ONE(p());
  EXPECT_EQ(screen().keys_left(), 0);
  const std::string out = Output();
  EXPECT_TRUE(Has(out, "Mr. Ann Baker")) << out;
  EXPECT_FALSE(Has(out, "Smith")) << out;
}

TEST_F(LetterFormsTest, TheManyLettersMenuOpensTheFourForms) {
  // Set beforehand so that the last check can show it was cleared on the way to the form.
  p().SEL_FOR_VIEW = U"Y";
  screen().Type("{Down}{Down}{Down}{Enter}");
  RunUntilKeysEnd(MANY_MENU);
  const std::string text = screen().Text();
  EXPECT_TRUE(Has(text, "Many Letters")) << text;
  EXPECT_TRUE(Has(text, "City-State-Zip-Phone and Desc String")) << text;
  EXPECT_TRUE(Has(text, "Letters with City-State-ZIP-Phone and Description String")) << text;
  EXPECT_TRUE(Has(text, "Description String :")) << text;
  EXPECT_TRUE(p().SEL_FOR_VIEW.empty());
}

// ---- The letter list and form ----

TEST_F(LetterFormsTest, AnEmptyLetterListOpensTheFormForANewLetter) {
  // Enter after the description moves on to the text, Enter inside the text starts its next line,
  // Ctrl-Enter stores the letter and Esc leaves the list.
  screen().Type("Offer{Enter}Dear friends{Enter}Second line{Ctrl-Enter}{Esc}");
  LETTER_TBL(p());
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(Count(p().LET), 1);
  p().LET.Set();
  p().LET.Next();
  EXPECT_EQ(p().LET.DESCRIPTION.str(), "Offer");
  const std::u32string memo(p().LET.LETTER.view());
  // The text is stored as rows of 65 characters padded with blanks, without line breaks: row 1 is
  // at offsets 0 to 64 and row 2 starts at 65.
  EXPECT_EQ(TrimRight(memo.substr(0, 65)), U"Dear friends");
  EXPECT_EQ(TrimRight(memo.substr(65, 65)), U"Second line");
}

TEST_F(LetterFormsTest, TheListShowsEachLetterWithTheStartOfItsText) {
  AddLetter("Offer", "Our new catalogue is enclosed.");
  // The same description twice is accepted, and the start of the text is what tells the two
  // letters apart in the list.
  AddLetter("Offer", "A second letter of the same description.");
  screen().Type("{End}");
  RunUntilKeysEnd(LETTER_TBL);
  const std::string text = screen().Text();
  EXPECT_TRUE(Has(text, "Letter Maintenance")) << text;
  EXPECT_TRUE(Has(text, "Offer                      Our new catalogue is enclosed.")) << text;
  EXPECT_TRUE(Has(text, "A second letter of the same description.")) << text;
}

TEST_F(LetterFormsTest, ALetterChangedMeanwhileByAnotherStationIsShownAndNotOverwritten) {
  AddLetter("Offer", "Our new catalogue is enclosed.");
  std::unique_ptr<Station> second = Other();
  Station& other = *second;
  // Both stations read the letter before either writes, so this station's copy is out of date once
  // the other has stored its change.
  p().LET.Set();
  p().LET.Next();
  other.p().LET.Set();
  other.p().LET.Next();
  other.p().LET.LETTER = "Changed over there.";
  other.p().LET.Put();
  ASSERT_EQ(other.p().engine.ErrorCode(), 0);

  // With ACTION at 2 the form edits the letter already read into LET. Enter passes over the
  // description, "Mine" goes into the text, and Ctrl-Enter tries to store it.
  p().ACTION = 2;
  screen().Type("{Enter}Mine{Ctrl-Enter}");
  RunUntilKeysEnd(ADD_LTR);
  EXPECT_TRUE(Has(screen().Text(), "Changed By Another Station!")) << screen().Text();
  EXPECT_TRUE(Has(screen().Text(), "Changed over there.")) << screen().Text();
  // Read again through the other station, to check what the file holds and not what this form
  // shows.
  other.p().LET.Set();
  other.p().LET.Next();
  EXPECT_EQ(TrimRight(std::u32string(other.p().LET.LETTER.view().substr(0, 65))), U"Changed over there.");
}

TEST_F(LetterFormsTest, ALetterDeletedMeanwhileByAnotherStationIsAddedAgain) {
  AddLetter("Offer", "Our new catalogue is enclosed.");
  std::unique_ptr<Station> second = Other();
  Station& other = *second;
  p().LET.Set();
  p().LET.Next();
  other.p().LET.Set();
  other.p().LET.Next();
  other.p().LET.Delete();
  ASSERT_EQ(other.p().engine.ErrorCode(), 0);

  // The form still holds the letter it read, so storing it finds no record to change and adds it
  // anew; the count is back at 1.
  p().ACTION = 2;
  screen().Type("{Ctrl-Enter}");
  ADD_LTR(p());
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(Count(p().LET), 1);
}

TEST_F(LetterFormsTest, SelectLetterPicksAndChangesNothing) {
  AddLetter("Offer", "Our new catalogue is enclosed.");
  AddLetter("Reminder", "A friendly reminder.");
  // A value other than 0, so that the 0 checked below must come from the pick.
  p().ACTION = 4;
  p().MESSAGE.clear();
  const int beeps = screen().beeps();
  screen().Type("{Ins}{Del}{Down}{Enter}");
  SELECT_LTR(p());
  EXPECT_EQ(p().ACTION, 0);
  // The picked letter is left current in LET, where the caller finds it.
  EXPECT_EQ(p().LET.DESCRIPTION.str(), "Reminder");
  EXPECT_EQ(Count(p().LET), 2);
  // Ins and Del are no keys of this list: no beep, and no refusal left in
  // MESSAGE for the destination dialog that comes next to show.
  EXPECT_EQ(screen().beeps(), beeps);
  EXPECT_EQ(TrimRight(p().MESSAGE), U"");
}

}  // namespace
}  // namespace brinmore
