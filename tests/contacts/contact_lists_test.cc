// The contact lists: by last name, by company, and the contact pick list,
// with the real contact form, delete warning and description lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/client.h"
#include "contacts/company.h"
#include "contacts_fixture.h"
#include "text/text.h"

namespace brinmore {
namespace {

using testing::ContactsTest;
using testing::Station;
using testing::kLook;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// From Last Contact, where a change starts, back to Last Name.
const std::string kUpToLastName = [] {
  std::string s;
  for (int i = 0; i < 20; ++i) s += "{Up}";
  return s;
}();

// Screen row of list row 1 in the two full-screen lists.
constexpr int kFirstListRow = 8;

class ContactListTest : public ContactsTest {
 protected:
  int32_t AddNumbered(int count) {
    int32_t last = 0;
    for (int i = 1; i <= count; ++i) {
      const std::string name = std::string("N") + (i < 10 ? "0" : "") + std::to_string(i);
      last = Add({name, "Ann", name + " Ltd"});
    }
    return last;
  }
};

TEST_F(ContactListTest, AnEmptyFileOpensANewContactAndAbandoningLeavesNothing) {
  // The form opens at once on the record added for it; a call logged from
  // it goes with the record when the form is abandoned ("Lose Changes?",
  // Ctrl-Esc: yes), and the list, still empty, closes.
  screen().Type("Smith{F2}Called{Enter}{Ctrl-Esc}{Ctrl-Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().COM.Records(), 0);
  EXPECT_EQ(p().HIS.Records(), 0);
}

TEST_F(ContactListTest, AnEmptyFileSavesTheFirstContactAsNumberOne) {
  screen().Type("Smith{Ctrl-Enter}{F2}{Esc}");
  CLIENT(p());
  ASSERT_EQ(p().COM.Records(), 1);
  Load(1);
  EXPECT_EQ(p().COM.LASTNAME.str(), "Smith");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].lastname, "Smith");
  EXPECT_TRUE(Contains(seen_[0].Row(kFirstListRow), "Smith,")) << seen_[0].Row(kFirstListRow);
}

TEST_F(ContactListTest, ScreenColumnsAndLocatorOfBothLists) {
  Add({"Baker", "Ann", "Zeta Corp"});
  Add({"Young", "Bob", "Acme Industries"});
  screen().Type("{F2}{Esc}");
  CLIENT(p());
  screen().Type("{F2}{Esc}");
  COMPANY(p());
  ASSERT_EQ(seen_.size(), 2u);
  const std::u32string by_name = FromUtf8(seen_[0].Row(kFirstListRow));
  EXPECT_TRUE(Contains(seen_[0].Row(5), "Contact by Last Name"));
  EXPECT_TRUE(Contains(seen_[0].Row(6), "Locate:"));
  EXPECT_EQ(ToUtf8(by_name.substr(5, 11)), "Baker, Ann ");
  EXPECT_EQ(ToUtf8(by_name.substr(39, 9)), "Zeta Corp");
  const std::u32string by_company = FromUtf8(seen_[1].Row(kFirstListRow));
  EXPECT_TRUE(Contains(seen_[1].Row(5), "Contact by Company Name"));
  EXPECT_EQ(ToUtf8(by_company.substr(5, 15)), "Acme Industries");
  EXPECT_EQ(ToUtf8(by_company.substr(42, 10)), "Young, Bob");
}

TEST_F(ContactListTest, TheCompanyLocatorLooksAtSevenCharacters) {
  Add({"Baker", "Ann", "Baker Supply"});
  Add({"Young", "Bob", "Acme Industries"});
  Add({"Ames", "Cy", "Acme Inc"});
  Add({"Cole", "Di", "Acme Corp"});
  // "acme inz": the eighth character is not taken, so the list stops at
  // the first "ACME IN" company; counting it would land on Baker Supply.
  screen().Type("acme inz{Pause}{F2}{Esc}");
  COMPANY(p());
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].company.substr(0, 7), "Acme In");
  EXPECT_TRUE(Contains(seen_[0].Row(6), "acme in ")) << seen_[0].Row(6);
}

TEST_F(ContactListTest, ChangingTheLastNameMovesTheBarToTheNewPlace) {
  Add({"Adams", "Ann", "Adams Ltd"});
  AddNumbered(30);
  // Entries insert: the old name is deleted first.
  screen().Type("{Enter}" + kUpToLastName + "{Del}{Del}{Del}{Del}{Del}Zimmerman{Ctrl-Enter}{F2}{Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].lastname, "Zimmerman");
  // The last page, Zimmerman on its last row with the bar on it.
  EXPECT_TRUE(Contains(seen_[0].Row(kFirstListRow + 16), "Zimmerman, Ann")) << seen_[0].screen;
  EXPECT_TRUE(Contains(seen_[0].Row(kFirstListRow + 15), "N30, Ann"));
}

TEST_F(ContactListTest, CtrlCCopiesEverythingButTheNumberAndTheSelectionMark) {
  AddDescriptions({"CUSTOMER"});
  const int32_t n = Add({"Smith", "John", "Smith Co"});
  Load(n);
  files::CompanyFile& c = p().COM;
  c.CITY = "Boston";
  c.STATE = "MA";
  c.PHONE1 = "617-555-0123";
  c.PHONE2 = "617-555-0124";
  c.PHONE3 = "617-555-0125";
  c.EXT3 = "9";
  c.SENDLETTERS = "N";
  c.LETTERNAME = "F";
  c.LASTCONTACT = 100000;
  c.NEXTCONTACT = 100007;
  c.DESC1 = "CUSTOMER";
  c.SELECTED = "*";
  c.Put();
  Load(n);
  const record::Image original = c.Snapshot();
  screen().Type("{Ctrl-C}{Ctrl-Enter}{Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(c.Records(), 2);
  Load(n + 1);
  EXPECT_TRUE(c.SELECTED.blank());
  c.NUMBER = n;
  c.SELECTED = "*";
  EXPECT_TRUE(c.Snapshot() == original) << "every other field is the original's";
}

TEST_F(ContactListTest, DeletingAContactRemovesItsRecordsInTheSixFilesAndNoOneElses) {
  const int32_t a = Add({"Adams", "Ann", "A Ltd"});
  const int32_t b = Add({"Baker", "Bob", "B Ltd"});
  const int32_t c = Add({"Cole", "Cy", "C Ltd"});
  for (int32_t n : {a, b, c}) {
    p().CON.Clear(); p().CON.COMNUMBER = n; p().CON.LASTNAME = "Other"; ASSERT_TRUE(files::AddOtherContact(p().files));
    p().NTS.Clear(); p().NTS.COMNUMBER = n; p().NTS.Add();
    p().HIS.Clear(); p().HIS.COMNUMBER = n; p().HIS.Add();
    p().APP.Clear(); p().APP.COMNUMBER = n; p().APP.DATE = 100000 + n; p().APP.Add();
    p().FOL.Clear(); p().FOL.COMNUMBER = n; p().FOL.Add();
    p().HOT.Clear(); p().HOT.COMNUMBER = n; p().HOT.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  // Baker is on row 2: Del, and Enter on the warning.
  screen().Type("{Down}{Del}{Enter}{F2}{Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().COM.Records(), 2);
  struct Dependent {
    record::File* file;
    record::LongField* number;
  };
  for (const Dependent& d : std::vector<Dependent>{{&p().CON, &p().CON.COMNUMBER},
                                                   {&p().NTS, &p().NTS.COMNUMBER},
                                                   {&p().HIS, &p().HIS.COMNUMBER},
                                                   {&p().APP, &p().APP.COMNUMBER},
                                                   {&p().FOL, &p().FOL.COMNUMBER},
                                                   {&p().HOT, &p().HOT.COMNUMBER}}) {
    SCOPED_TRACE(d.file->name());
    std::vector<int32_t> left;
    d.file->Set();
    for (d.file->Next(); p().engine.ErrorCode() == 0; d.file->Next()) left.push_back(d.number->get());
    p().engine.ClearError();
    EXPECT_EQ(left, (std::vector<int32_t>{a, c}));
  }
  // The list stays on the same row: Cole moved up into it.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].lastname, "Cole");
}

TEST_F(ContactListTest, EscOnTheDeleteWarningChangesNothing) {
  Add({"Adams", "Ann", "A Ltd"});
  screen().Type("{Del}{Esc}{Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().COM.Records(), 1);
}

// ---- Two stations --------------------------------------------------------------

class SharedContactListTest : public ContactListTest {
 protected:
  SharedContactListTest() {
    for (Station* s : {&s_, &other_}) {
      for (record::File* f : s->p().files.order) f->Close();
      s->p().multi_user = 'M';
      for (record::File* f : s->p().files.order) f->Share();
    }
  }
  Station other_{dir_.path()};
};

TEST_F(SharedContactListTest, AbandoningANewContactAnotherStationFilledInKeepsIt) {
  // While this station's new-contact form is open on its pre-added record,
  // the other station's list shows the blank contact and its user fills it
  // in; this station then leaves its form with Ctrl-Esc.
  during_probe = [this](Program&) {
    Program& o = other_.p();
    Load(o, 1);
    const int64_t record = o.COM.Pointer();
    o.COM.Hold();
    o.COM.Get(record);
    o.COM.LASTNAME = "Newman";
    o.COM.Put();
    ASSERT_EQ(o.engine.ErrorCode(), 0) << o.engine.Error();
  };
  screen().Type(std::string("{F2}Called{Enter}") + kLook + "{Ctrl-Esc}{Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(seen_.size(), 1u);
  ASSERT_EQ(p().COM.Records(), 1);
  Load(1);
  EXPECT_EQ(p().COM.LASTNAME.str(), "Newman");
  EXPECT_EQ(p().HIS.Records(), 1);  // the call logged on the form stays with it
  // Nothing left for a start-up to take for abandoned.
  EXPECT_FALSE(p().COM.StillPreAdded(p().COM.Pointer()));
}

TEST_F(SharedContactListTest, AbandoningANewContactNoOneElseTouchedRemovesIt) {
  screen().Type(std::string("{F2}Called{Enter}") + kLook + "{Ctrl-Esc}");
  CLIENT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(other_.p().COM.Records(), 0);
  EXPECT_EQ(other_.p().HIS.Records(), 0);
}

// ---- The pick list -------------------------------------------------------------

class PickListTest : public ContactListTest {
 protected:
  PickListTest() {
    Add({"Adams", "Ann", "A Ltd"});
    Add({"Baker", "Bob", "B Ltd"});
    // The caller has no contact current: the list opens by the (blank) name.
    p().COM.Clear();
    p().COM.Get(int64_t{0});
    p().engine.ClearError();
  }
};

TEST_F(PickListTest, EnterChoosesAndNothingElseChangesTheFile) {
  // Ins is refused; Del and Ctrl-Enter only load the highlighted contact.
  p().ACTION = 4;
  screen().Type("{Ins}{Del}{Ctrl-Enter}{Down}{Enter}");
  const int beeps = screen().beeps();
  COMPANIES(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().COM.LASTNAME.str(), "Baker");
  EXPECT_EQ(p().COM.Records(), 2);
  EXPECT_EQ(screen().beeps() - beeps, 1);
  EXPECT_TRUE(Contains(ToUtf8(p().MESSAGE), "You may not add records!"));
}

TEST_F(PickListTest, EscReturnsWithoutAChoice) {
  p().ACTION = 4;
  screen().Type("b{Pause}{Esc}");
  COMPANIES(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 4);
}

TEST_F(PickListTest, ScreenOfThePickList) {
  p().ACTION = 4;
  screen().Type("{Enter}");
  COMPANIES(p());
  // Window rows 4 to 17: the title, the locator, then list rows from
  // screen row 8 with last name, first name and company at window columns
  // 3, 19 and 35.
  EXPECT_TRUE(Contains(screen().Row(5), "Select Contact for Report/Letter"));
  EXPECT_TRUE(Contains(screen().Row(6), "Locate LName:"));
  const std::u32string row = FromUtf8(screen().Row(kFirstListRow));
  EXPECT_EQ(ToUtf8(row.substr(2, 5)), "Adams");
  EXPECT_EQ(ToUtf8(row.substr(18, 3)), "Ann");
  EXPECT_EQ(ToUtf8(row.substr(34, 5)), "A Ltd");
  EXPECT_EQ(p().COM.LASTNAME.str(), "Adams");
}

TEST(PickListEmptyTest, AnEmptyFileSaysSoAndCloses) {
  testing::TempDir dir;
  testing::CreateFiles(dir.path());
  testing::Station s(dir.path());
  s.OpenAll();
  s.p().ACTION = 4;
  s.screen().Type("{Space}");
  COMPANIES(s.p());
  EXPECT_EQ(s.screen().keys_left(), 0);
  EXPECT_EQ(s.p().ACTION, 4);
  EXPECT_EQ(s.p().COM.Records(), 0);
}

}  // namespace
}  // namespace brinmore
