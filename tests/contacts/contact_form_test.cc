// The contact form, its Activity menu and the phone call, driven as the
// contact lists call them: ACTION set and the record in the COMPANY buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "contacts/update_client.h"
#include "contacts_fixture.h"
#include "text/dates.h"
#include "screen/headless.h"
#include "shell/prompts.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ContactsTest;
using testing::kLook;
using testing::Seen;
using testing::Station;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Fields of the form from Last Contact (where a change starts) back to
// Last Name.
const std::string kUpToLastName = [] {
  std::string s;
  for (int i = 0; i < 20; ++i) s += "{Up}";
  return s;
}();

class ContactFormTest : public ContactsTest {
 public:
  // A record pre-added as the lists do before the form opens (ACTION 5).
  int32_t PreAdd() { return Add({}); }
  void Run(int16_t action, const std::string& keys) {
    p().ACTION = action;
    screen().Type(keys);
    UPDATECLIENT(p());
  }
  // The record on file.
  files::CompanyFile& OnFile(int32_t number) {
    Load(number);
    return p().COM;
  }
};

TEST_F(ContactFormTest, EachRequestStartsWhereItsWorkIs) {
  const int32_t thursday = dates::FromCivil(2026, 12, 17);
  struct Case {
    int16_t action;
    std::string keys;
    std::function<void(ContactFormTest&, int32_t n, int beeps)> check;
  };
  const std::vector<Case> cases = {
      // A new record: typing goes into Last Name; completing writes the
      // record the list added (PUT, so still one record) under "Record will
      // be Added".
      {5, "Jones{Enter}" + std::string(kLook) + "{Ctrl-Enter}",
       [](ContactFormTest& t, int32_t n, int) {
         EXPECT_TRUE(Contains(t.seen_.at(0).Row(3), "Record will be Added")) << t.seen_.at(0).Row(3);
         EXPECT_EQ(t.p().COM.Records(), 1);
         EXPECT_EQ(t.OnFile(n).LASTNAME.str(), "Jones");
       }},
      // A change: typing goes into Last Contact.
      {2, "01/07/27{Ctrl-Enter}",
       [](ContactFormTest& t, int32_t n, int) {
         EXPECT_EQ(t.OnFile(n).LASTCONTACT.get(), dates::FromCivil(2027, 1, 7));
         EXPECT_EQ(t.p().COM.LASTNAME.str(), "Smith");
       }},
      // A view waits at the pause: a letter beeps, Enter confirms, nothing
      // is written.
      {4, "x{Enter}",
       [thursday](ContactFormTest& t, int32_t n, int beeps) {
         EXPECT_EQ(beeps, 1);
         EXPECT_EQ(t.OnFile(n).LASTCONTACT.get(), thursday);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    p().COM.Empty();
    seen_.clear();
    const int32_t n = c.action == 5 ? PreAdd() : Add({"Smith", "John", "Smith Co"});
    if (c.action != 5) {
      Load(n);
      p().COM.LASTCONTACT = thursday;
      p().COM.Put();
    }
    Load(n);
    const int before = screen().beeps();
    Run(c.action, c.keys);
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(screen().keys_left(), 0);
    c.check(*this, n, screen().beeps() - before);
  }
}

TEST_F(ContactFormTest, TypingGoesOverTheFieldJustEntered) {
  // A change opens in Last Contact, an add in Last Name: what is typed
  // there replaces the old value, a date filling around its slashes.
  struct Case {
    int16_t action;
    std::string keys;
    std::string last;
    int32_t last_contact;
  };
  const std::vector<Case> cases = {
      {2, "010527{Ctrl-Enter}", "Zeller", dates::FromCivil(2027, 1, 5)},
      {5, "Aardvark{Ctrl-Enter}", "Aardvark", dates::FromCivil(2026, 9, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    p().COM.Empty();
    const int32_t n = Add({"Zeller", "Ann", "Zeller Inc"});
    Load(n);
    p().COM.LASTCONTACT = dates::FromCivil(2026, 9, 30);
    p().COM.Put();
    Load(n);
    const int beeps = screen().beeps();
    Run(c.action, c.keys);
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(screen().beeps(), beeps);
    EXPECT_EQ(OnFile(n).LASTNAME.str(), c.last);
    EXPECT_EQ(p().COM.LASTCONTACT.get(), c.last_contact);
  }
}

TEST_F(ContactFormTest, OnlyTheLetterMenuWithTheFocusShowsTheBar) {
  // Row 15: "Send Letters?" items at columns 19 and 22, "First/Last Name
  // for Letters" at 60 and 63. Shift-Tab walks back from Last Contact.
  const uint8_t field = screen::kYellowOnBlue, bar = screen::kBlackOnGrey;
  const uint8_t dim = screen::Attr(screen::kBrown, screen::kBlue);
  struct Case {
    std::string keys;
    std::array<uint8_t, 4> attrs;
  };
  const std::vector<Case> cases = {
      {"", {field, dim, field, dim}},
      {"{Shift-Tab}", {field, dim, bar, field}},
      {"{Shift-Tab}{Shift-Tab}", {bar, field, field, dim}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const int32_t n = Add({"Smith", "John", "Smith Co"});
    Load(n);
    p().ACTION = 2;
    screen().Type(c.keys);
    EXPECT_THROW(UPDATECLIENT(p()), screen::KeyScriptExhausted);
    const int cols[] = {19, 22, 60, 63};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(screen().AttrAt(15, cols[i]), c.attrs[i]) << cols[i];
  }
}

TEST_F(ContactFormTest, BlankNamesShowTheMessageAndGoBackToLastName) {
  PreAdd();
  // First name and position typed, last name and company left blank: the
  // form stops at the message with a beep.
  p().ACTION = 5;
  screen().Type("{Enter}John{Enter}{Enter}{Enter}Boss{Enter}{Enter}");
  EXPECT_THROW(UPDATECLIENT(p()), screen::KeyScriptExhausted);
  EXPECT_TRUE(Contains(screen().Row(25), "Last Name & Company Name Cannot be Blank - Any key to Continue"))
      << screen().Row(25);
  EXPECT_GE(screen().beeps(), 1);
}

TEST_F(ContactFormTest, BlankNamesRefuseCompletionUntilOneIsGiven) {
  // Whether the user walks through Company Name or completes the form at
  // once from a later field, nothing is written until a name is given: the
  // key after the message lands back in Last Name.
  const std::vector<std::string> scripts = {
      "{Enter}John{Enter}{Enter}{Enter}Boss{Enter}{Enter}{Space}Jones{Ctrl-Enter}",
      "{Enter}John{Enter}{Ctrl-Enter}{Space}Jones{Ctrl-Enter}",
  };
  for (const std::string& keys : scripts) {
    SCOPED_TRACE(keys);
    p().COM.Empty();
    const int32_t n = PreAdd();
    Load(n);
    p().COM.CITY = "Boston";
    p().COM.Put();
    Load(n);
    Run(5, keys);
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(screen().keys_left(), 0);
    const files::CompanyFile& c = OnFile(n);
    EXPECT_EQ(c.LASTNAME.str(), "Jones");
    EXPECT_EQ(c.FIRSTNAME.str(), "John");
    EXPECT_EQ(c.CITY.str(), "Boston");
  }
}

TEST_F(ContactFormTest, AnEmptySecondPhoneSkipsTheThirdPhone) {
  // Last Name, then 10 fields to Phone 1; after Phone 2 the next keys go to
  // the E-mail address when Phone 2 is empty, to Extension 2 otherwise.
  const std::string to_phone1 = "Smith{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}";
  struct Case {
    std::string phone2;
    std::string then;
    std::string ext2, phone3, send_letters;
  };
  const std::vector<Case> cases = {
      {"", "ann@hill.example{Enter}{Right}{Enter}{Ctrl-Enter}", "", "", "N"},
      {"6175550100", "12{Enter}6175550199{Enter}{Ctrl-Enter}", "12", "617-555-0199", "Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone2);
    p().COM.Empty();
    const int32_t n = PreAdd();
    Load(n);
    Run(5, to_phone1 + "6175550123{Enter}{Enter}" + c.phone2 + "{Enter}" + c.then);
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(screen().keys_left(), 0);
    const files::CompanyFile& r = OnFile(n);
    EXPECT_EQ(r.PHONE1.str(), "617-555-0123");
    EXPECT_EQ(r.EXT2.str(), c.ext2);
    EXPECT_EQ(r.PHONE3.str(), c.phone3);
    EXPECT_EQ(r.SENDLETTERS.str(), c.send_letters);
    EXPECT_EQ(r.EMAIL.str(), c.phone2.empty() ? "ann@hill.example" : "");
  }
}

TEST_F(ContactFormTest, TheAddressScrollsInItsRowAndWhatIsNoAddressIsRefusedWithTheReason) {
  const int32_t n = Add({"Smith", "Ann", "Hill"});
  Load(n);
  // From Last Contact back over the two letter menus to the address.
  const std::string address = "ann.smith.purchasing.department@hill-office-supply-company.example";
  Run(2, "{Up}{Up}{Up}" + address + "{Ctrl-Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(OnFile(n).EMAIL.str(), address);
  // As it was typed: its last 57 characters and the cursor after them.
  const std::string row = screen().Row(14);
  EXPECT_EQ(row, "\u2551 E-mail        : " + address.substr(address.size() - 57) + "    \u2551") << row;
  EXPECT_NE(screen().Row(25).find("F4 - E-mail"), std::string::npos);

  // Each refusal says why on row 25 until a key, and the cursor stays.
  for (const std::string bad : {"ann smith@hill.example", "ann.hill.example", "ann@hill@example"}) {
    SCOPED_TRACE(bad);
    Load(n);
    p().ACTION = 2;
    screen().Type("{Up}{Up}{Up}" + bad + "{Enter}");
    EXPECT_THROW(UPDATECLIENT(p()), screen::KeyScriptExhausted);
    EXPECT_NE(screen().Row(25).find("Not an e-mail address: "), std::string::npos) << screen().Row(25);
  }
  const int beeps = screen().beeps();
  Load(n);
  // After the notice the field is typed anew; blank is allowed.
  Run(2, "{Up}{Up}{Up}ann@{Enter}x{Ctrl-Y}{Enter}{Ctrl-Enter}");
  EXPECT_EQ(screen().beeps() - beeps, 1);
  EXPECT_EQ(OnFile(n).EMAIL.str(), "");
}

TEST_F(ContactFormTest, F4OpensTheMailProgramOnTheAddressAndTheScreenComesBack) {
  const std::string out = (dir_.path() / "mailer.out").string();
  const std::string mailer = (dir_.path() / "mailer").string();
  std::ofstream(mailer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << out << "'\n";
  std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
  const int32_t n = Add({"Smith", "Ann", "Hill"});
  Load(n);
  p().COM.EMAIL = "ann@hill.example";
  p().COM.Put();
  ASSERT_EQ(p().engine.ErrorCode(), 0);
  struct Restore {
    ~Restore() { unsetenv("MAILER"); }
  } restore;

  // MAILER is a command and its words; the address comes last, as one word.
  setenv("MAILER", (mailer + "  -s  'Hello there'").c_str(), 1);
  Run(2, "{F4}{Ctrl-Esc}");
  EXPECT_EQ(testing::ReadFile(out), "[-s]\n['Hello]\n[there']\n[ann@hill.example]\n");
  EXPECT_EQ(screen().suspends(), 1);
  EXPECT_FALSE(screen().suspended());
  EXPECT_NE(screen().Row(2).find("Primary Contact"), std::string::npos);  // the form is back

  const std::pair<const char*, const char*> refusals[] = {
      {"/nonexistent/mailer", "The mail program /nonexistent/mailer of MAILER was not found"},
  };
  for (const auto& [setting, said] : refusals) {
    setenv("MAILER", setting, 1);
    Load(n);
    p().ACTION = 2;
    screen().Type("{F4}");
    EXPECT_THROW(UPDATECLIENT(p()), screen::KeyScriptExhausted);
    EXPECT_NE(screen().Row(25).find(said), std::string::npos) << screen().Row(25);
  }
  // Without an address there is nothing to write to.
  Load(n);
  p().COM.EMAIL = "";
  p().COM.Put();
  setenv("MAILER", mailer.c_str(), 1);
  p().ACTION = 2;
  screen().Type("{F4}");
  EXPECT_THROW(UPDATECLIENT(p()), screen::KeyScriptExhausted);
  EXPECT_NE(screen().Row(25).find("No e-mail address to write to"), std::string::npos) << screen().Row(25);
  EXPECT_EQ(screen().suspends(), 1);
}

TEST_F(ContactFormTest, DatesShowTheirDayNameAndTabOpensTheDateFinder) {
  const int32_t thursday = dates::FromCivil(2026, 12, 17);
  ASSERT_EQ(dates::DayNameUpper3(dates::Weekday(thursday)), "THR");
  const int32_t n = Add({"Smith", "John", "Smith Co"});
  Load(n);
  p().COM.LASTCONTACT = thursday;
  p().COM.Put();
  Load(n);
  // The test's date finder answers the day after the date in the field.
  Run(2, std::string(kLook) + "{Tab}" + kLook + "{Ctrl-Enter}");
  EXPECT_EQ(p().ACTION, 0);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].Cells(17, 19, 3), "THR");
  EXPECT_EQ(seen_[0].Cells(17, 23, 8), "12/17/26");
  EXPECT_EQ(seen_[0].Cells(17, 56, 3), "   ") << "no next contact date, no day name";
  EXPECT_EQ(seen_[1].Cells(17, 19, 3), "FRI");
  EXPECT_EQ(OnFile(n).LASTCONTACT.get(), thursday + 1);
  EXPECT_EQ(p().COM.NEXTCONTACT.get(), 0);
}

// ---- Descriptions ------------------------------------------------------------

class DescriptionTest : public ContactFormTest {
 public:
  DescriptionTest() {
    AddDescriptions({"CUSTOMER", "PROSPECT", "SUPPLIER"});
    number_ = Add({"Smith", "John", "Smith Co"});
    Load(number_);
  }
  // From Last Contact, where a change starts, to the first description.
  static constexpr const char* kToDesc1 = "{Enter}{Enter}";
  int32_t number_ = 0;
};

TEST_F(DescriptionTest, AMissingDescriptionOpensTheLookupAtTheNearestFollowingEntry) {
  // Enter in the lookup takes the highlighted entry, so what was stored
  // shows where the list opened.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pro", "PROSPECT"}, {"PZ", "SUPPLIER"}, {"A", "CUSTOMER"}};
  for (const auto& [typed, chosen] : cases) {
    SCOPED_TRACE(typed);
    Load(number_);
    Run(2, std::string(kToDesc1) + typed + "{Enter}{Enter}{Ctrl-Enter}");
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(OnFile(number_).DESC1.str(), chosen);
  }
  EXPECT_EQ(p().DSC.Records(), 3);
}

TEST_F(DescriptionTest, ANewDescriptionAddedInTheLookupIsChosenWithEnter) {
  // Enter in the description form adds it; Enter in the rebuilt list
  // chooses it.
  Run(2, std::string(kToDesc1) + "Partner{Enter}{Ins}PARTNER{Enter}{Enter}{Ctrl-Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(OnFile(number_).DESC1.str(), "PARTNER");
  EXPECT_EQ(p().DSC.Records(), 4);
}

TEST_F(DescriptionTest, ADescriptionInOtherLetterCaseTakesTheListsSpelling) {
  // The key finds the entry whatever the letter case, so no lookup opens;
  // the field takes the spelling of the list, which the selections compare
  // exactly. Where the list holds the typed spelling too, that one stays.
  AddDescriptions({"Supplier"});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"customer", "CUSTOMER"}, {"Supplier", "Supplier"}, {"SUPPLIER", "SUPPLIER"}};
  for (const auto& [typed, stored] : cases) {
    SCOPED_TRACE(typed);
    Load(number_);
    Run(2, std::string(kToDesc1) + "{Enter}{Enter}" + typed + "{Ctrl-Enter}");
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(OnFile(number_).DESC2.str(), stored);
  }
}

TEST_F(DescriptionTest, ACancelledLookupKeepsTheTextAndTheCursor) {
  // Esc in the lookup: the typed text stays (the probe sees it) and the
  // cursor with it, so completing the form checks it again; the second
  // lookup's Enter takes CUSTOMER.
  Run(2, std::string(kToDesc1) + "Cus{Enter}{Esc}" + kLook + "{Ctrl-Enter}{Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].desc1, "Cus");
  EXPECT_EQ(OnFile(number_).DESC1.str(), "CUSTOMER");
}

TEST_F(DescriptionTest, AFillFromTheLookupIsAChangeThatLeavingAsksAbout) {
  // A stored description no longer on file, passed with Enter and nothing
  // typed: the text the lookup puts in its place is the form's only
  // change, so Ctrl-Esc asks "Lose Changes?" and Ctrl-Enter there saves it.
  p().COM.DESC1 = "Gone";
  p().COM.Put();
  ASSERT_EQ(p().engine.ErrorCode(), 0);
  Load(number_);
  Run(2, std::string(kToDesc1) + "{Enter}{Enter}{Ctrl-Esc}{Ctrl-Enter}");
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(OnFile(number_).DESC1.str(), "PROSPECT");
}

// ---- The Activity menu -------------------------------------------------------

TEST_F(ContactFormTest, TheActivityMenuStaysOpenAndKeepsTheFormsAction) {
  const int32_t n = Add({"Smith", "John", "Smith Co"});
  int calendar_calls = 0;
  int16_t calendar_action = -1;
  std::string calendar_contact;
  p().Register(proc::APT_CALNDR, [&](Program& p) {
    ++calendar_calls;
    calendar_action = p.ACTION;
    calendar_contact = p.COM.LASTNAME.str();
    p.ACTION = 4;  // whatever the calendar leaves, the form gets its own back
  });
  Load(n);
  // Calendar (item 4), then History (item 5, not there yet: a message and a
  // key), then Esc closes the menu; the unchanged form is left with
  // Ctrl-Esc.
  Run(2, "{F10}{Down}{Down}{Down}{Enter}{Down}{Enter}{Space}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(calendar_calls, 1);
  EXPECT_EQ(calendar_action, 0);
  EXPECT_EQ(calendar_contact, "Smith");
  EXPECT_EQ(p().ACTION, 2);
}

// ---- The phone call ----------------------------------------------------------

TEST_F(ContactFormTest, APhoneCallIsLoggedUnderTheNameOrTheCompany) {
  struct Case {
    std::string last, first, company, logged_as;
  };
  const std::vector<Case> cases = {
      {"", "", "Acme Ltd", "Acme Ltd"},
      {"Smith", "John", "Smith Co", "Smith, John"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged_as);
    p().HIS.Empty();
    const int32_t n = Add({c.last, c.first, c.company});
    Load(n);
    // The call is logged; the contact form itself is left unchanged.
    Run(2, "{F2}Called about the order{Enter}{Ctrl-Esc}");
    EXPECT_EQ(p().ACTION, 2);
    EXPECT_EQ(screen().keys_left(), 0);
    ASSERT_EQ(p().HIS.Records(), 1);
    p().HIS.Set();
    p().HIS.Next();
    EXPECT_EQ(p().HIS.NAME.str(), c.logged_as);
    EXPECT_EQ(p().HIS.ACTIVITY.str(), "Phone");
    EXPECT_EQ(p().HIS.ACTION.str(), "Called about the order");
    EXPECT_EQ(p().HIS.COMNUMBER.get(), n);
    EXPECT_EQ(p().HIS.DATE.get(), p().Today());
    EXPECT_EQ(OnFile(n).LASTCONTACT.get(), 0);
  }
}

TEST_F(ContactFormTest, AnAbandonedPhoneCallAsksAndLogsNothing) {
  const int32_t n = Add({"Smith", "John", "Smith Co"});
  Load(n);
  // Ctrl-Esc with text typed asks "Lose Changes?" (Ctrl-Esc: yes), then the
  // unchanged form is left.
  Run(2, "{F2}Left a message{Ctrl-Esc}{Ctrl-Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().HIS.Records(), 0);
  EXPECT_EQ(p().ACTION, 2);
}

// ---- Two stations --------------------------------------------------------------

class TwoStationTest : public ContactFormTest {
 public:
  TwoStationTest() : other_(dir_.path()) {
    for (Station* s : {&s_, &other_}) {
      for (record::File* f : s->p().files.order) f->Close();
      s->p().multi_user = 'M';
      for (record::File* f : s->p().files.order) f->Share();
    }
    number_ = Add({"Smith", "John", "Smith Co"});
  }
  Station other_;
  int32_t number_ = 0;
};

TEST_F(TwoStationTest, AChangeMadeMeanwhileIsShownAndNothingIsOverwritten) {
  // While this station has the form open with a new Last Contact typed,
  // the other station moves the contact to Denver.
  during_probe = [this](Program&) {
    if (seen_.size() != 1) return;
    Load(other_.p(), number_);
    other_.p().COM.CITY = "Denver";
    other_.p().COM.Put();
    ASSERT_EQ(other_.p().engine.ErrorCode(), 0);
  };
  Load(number_);
  Run(2, "01/07/27" + std::string(kLook) + "{Ctrl-Enter}" + kLook + "{Del}{Del}{Del}{Del}{Del}Smithers{Ctrl-Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_TRUE(Contains(seen_[1].Row(3), "Changed By Another Station!")) << seen_[1].Row(3);
  EXPECT_EQ(seen_[1].city, "Denver");
  // The second completion started in Last Name, with the other station's
  // values in place of the date typed first.
  const files::CompanyFile& c = OnFile(number_);
  EXPECT_EQ(c.LASTNAME.str(), "Smithers");
  EXPECT_EQ(c.CITY.str(), "Denver");
  EXPECT_EQ(c.LASTCONTACT.get(), 0);
  EXPECT_EQ(p().COM.Records(), 1);
}

TEST_F(TwoStationTest, AContactDeletedMeanwhileIsAddedAgainWithItsNumber) {
  during_probe = [this](Program&) {
    Load(other_.p(), number_);
    other_.p().COM.Delete();
    ASSERT_EQ(other_.p().engine.ErrorCode(), 0);
  };
  Load(number_);
  Run(2, "01/07/27" + std::string(kLook) + "{Ctrl-Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().COM.Records(), 1);
  const files::CompanyFile& c = OnFile(number_);
  EXPECT_EQ(c.LASTNAME.str(), "Smith");
  EXPECT_EQ(c.LASTCONTACT.get(), dates::FromCivil(2027, 1, 7));
}

}  // namespace
}  // namespace brinmore
