#include "contacts/deletion.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "files/files.h"
#include "text/text.h"
#include "support/contacts.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The warnings open at screen row 10: window row r is screen row 9 + r.
int WarningRow(int window_row) { return 9 + window_row; }
// The lists' window opens at screen row 4 with its rows from window row 5.
constexpr int kFirstListRow = 8;
constexpr int kRows = 17;

// Records filed under a contact, per dependent file, in the order the
// cascade walks them: CONTACT, NOTES, HISTORY, APPOINT, FOLLOWUP, HOT.
using Dependents = std::array<int, 6>;

int CountLinked(Program& p, record::File& file, const record::LongField& link, int32_t number) {
  int n = 0;
  file.Set();
  for (file.Next(); p.engine.ErrorCode() == 0; file.Next())
    if (link.get() == number) ++n;
  p.engine.ClearError();
  return n;
}

class DeletionTest : public ::testing::Test {
 protected:
  DeletionTest() : a_(dir_.path()), b_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    for (Station* s : {&a_, &b_}) {
      s->p().multi_user = 'M';
      for (record::File* f : s->p().files.order) f->Share();
    }
    a().screen.SetHelpFile(Program::kHelpFile);
  }
  Program& a() { return a_.p(); }
  Program& b() { return b_.p(); }
  screen::HeadlessBackend& screen() { return a_.screen(); }

  // Adds a contact from station b; returns its number.
  int32_t AddContact(std::string_view last, std::string_view first, std::string_view company) {
    return testing::AddTestContact(b(), {last, first, company});
  }
  // Files records under contact `number` in every dependent file.
  void AddDependents(int32_t number) { testing::AddTestDependents(b(), number); }
  Dependents DependentsOf(int32_t number) {
    Program& p = b();
    return {CountLinked(p, p.CON, p.CON.COMNUMBER, number), CountLinked(p, p.NTS, p.NTS.COMNUMBER, number),
            CountLinked(p, p.HIS, p.HIS.COMNUMBER, number), CountLinked(p, p.APP, p.APP.COMNUMBER, number),
            CountLinked(p, p.FOL, p.FOL.COMNUMBER, number), CountLinked(p, p.HOT, p.HOT.COMNUMBER, number)};
  }
  bool ContactExists(int32_t number) {
    b().COM.NUMBER = number;
    b().COM.Get(b().COM.NUMBERKEY);
    const bool found = b().engine.ErrorCode() == 0;
    b().engine.ClearError();
    return found;
  }

  // The contacts by company name, deleting through DEL_FORM and removing the
  // dependents afterwards, as the program's contact lists do. `meddle` runs
  // just before the warning opens, with the highlighted record loaded: what
  // another station does while the user reads the warning.
  browse::BrowseMember Companies() {
    return {
        .file = &a().COM,
        .key = &a().COM.COMPANYKEY,
        .window = {.row = 4, .rows = 22, .cols = 80, .border = screen::Border::kDouble},
        .title = U"Contact by Company Name",
        .list = {.row = 5, .col = 5, .rows = kRows, .width = 71},
        .columns = {{.col = 6, .width = 35, .text = [](Program& p) { return std::u32string(p.COM.COMPANY.view()); }}},
        .delete_form =
            [this](Program& p) {
              if (meddle) meddle();
              DEL_FORM(p);
              returned.push_back(p.ACTION);
            },
        .numbering = machinery::ContactNumbering(),
        .after_delete =
            [this](Program& p) {
              seen_on_delete = screen().Text();
              common::RemoveDependentsOfContact(p);
            },
        .clear_before_form = common::ContactDependentFiles(a()),
    };
  }
  // The other contacts by last name, deleting through DEL_FORMC.
  browse::BrowseMember OtherContacts() {
    return {
        .file = &a().CON,
        .key = &a().CON.LASTKEY,
        .window = {.row = 4, .rows = 22, .cols = 80, .border = screen::Border::kDouble},
        .list = {.row = 5, .col = 5, .rows = kRows, .width = 71},
        .columns = {{.col = 6, .width = 15, .text = [](Program& p) { return std::u32string(p.CON.LASTNAME.view()); }}},
        .delete_form =
            [this](Program& p) {
              DEL_FORMC(p);
              returned.push_back(p.ACTION);
            },
        .numbering = machinery::OtherContactNumbering(),
        .after_delete = common::RemoveNotesOfOtherContact,
    };
  }

  void Run(const browse::BrowseMember& m, std::string_view keys) {
    a().ACTION = 0;
    screen().Type(keys);
    browse::RunBrowse(a(), m);
    EXPECT_EQ(screen().keys_left(), 0) << keys;
  }
  // Runs until the script runs out while the list or a warning waits.
  void RunOpen(const browse::BrowseMember& m, std::string_view keys) {
    a().ACTION = 0;
    screen().Type(keys);
    EXPECT_THROW(browse::RunBrowse(a(), m), screen::KeyScriptExhausted) << keys;
  }
  // The screen's cells from column col, width wide, as UTF-8.
  std::string Cells(int row, int col, int width) {
    const std::u32string r = Fit(FromUtf8(screen().Row(row)), 80);
    return ToUtf8(r.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width)));
  }
  // The text stands alone on the row inside the border, as many blanks on
  // either side (one more on the right when the count is odd).
  ::testing::AssertionResult Centred(int row, std::string_view text) {
    const std::string inside = Cells(row, 2, 78);
    const std::size_t at = inside.find(text);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << text << "\" in [" << inside << "]";
    const std::size_t right = inside.size() - at - text.size();
    if (Trim(inside) != text || right < at || right > at + 1)
      return ::testing::AssertionFailure() << "[" << inside << "]";
    return ::testing::AssertionSuccess();
  }
  // The first column of every list row shown, and the bar's row (0: none).
  std::vector<std::string> ListShown(int* bar) {
    std::vector<std::string> rows;
    *bar = 0;
    for (int r = 0; r < kRows; ++r) {
      const std::u32string row = FromUtf8(screen().Row(kFirstListRow + r));
      const std::string text = row.size() > 5 ? ToUtf8(TrimRight(row.substr(5, 35))) : "";
      if (!text.empty()) rows.push_back(text);
      if (screen().AttrAt(kFirstListRow + r, 5) == screen::kBlackOnGrey) *bar = r + 1;
    }
    return rows;
  }

  TempDir dir_;
  Station a_;
  Station b_;
  std::function<void()> meddle;
  std::vector<int16_t> returned;
  std::string seen_on_delete;
};

TEST_F(DeletionTest, WarningNamesTheContactOrItsCompany) {
  const struct {
    const char* last;
    const char* first;
    const char* company;
    const char* name;
  } cases[] = {
      {"Smith", "John", "Acme Tools", "Smith, John"},
      {"", "John", "Acme Tools", "Acme Tools"},
      // The name line is 35 wide: a company name fills it.
      {"", "", "Northern Lights Sheet Metal Company", "Northern Lights Sheet Metal Company"},
  };
  for (const auto& c : cases) {
    b().COM.Empty();
    AddContact(c.last, c.first, c.company);
    RunOpen(Companies(), "{Del}");
    EXPECT_EQ(Cells(WarningRow(2), 3, 76),
              "WARNING! A delete from this list will permanently delete the CONTACT Record ");
    EXPECT_EQ(Cells(WarningRow(3), 3, 70), "and ALL associated information to " + Fit(std::string(c.name), 36));
    EXPECT_TRUE(Centred(WarningRow(6), "\"Enter\" to DELETE or \"ESC\" to ABORT"));
    EXPECT_EQ(screen().AttrAt(WarningRow(2), 10), screen::Attr(screen::kYellow, screen::kRed));
  }
  RunOpen(Companies(), "{Del}{F1}");
  EXPECT_TRUE(Contains(screen().Text(), "DELETE A CONTACT"));
}

TEST_F(DeletionTest, ContactWithoutDependentsIsDeletedAloneAndThePageStays) {
  for (const char* company : {"Alpha", "Beta", "Gamma", "Delta"}) AddContact("", "", company);
  AddDependents(1);  // Alpha's
  RunOpen(Companies(), "{Down}{Down}{Del}{Enter}");  // Delta
  EXPECT_EQ(returned, std::vector<int16_t>{0});
  int bar = 0;
  EXPECT_EQ(ListShown(&bar), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(bar, 3);
  EXPECT_EQ(b().COM.Records(), 3);
  EXPECT_FALSE(ContactExists(4));
  EXPECT_EQ(DependentsOf(1), (Dependents{2, 2, 2, 2, 2, 2}));
}

TEST_F(DeletionTest, DependentsGoWithTheContactAndNoneOfItsNeighbours) {
  for (const char* company : {"Alpha", "Beta", "Gamma"}) AddContact("", "", company);
  for (int32_t n : {1, 2, 3}) AddDependents(n);
  Run(Companies(), "{Down}{Del}{Enter}{Esc}");  // Beta, number 2
  EXPECT_EQ(returned, std::vector<int16_t>{0});
  EXPECT_FALSE(ContactExists(2));
  EXPECT_EQ(DependentsOf(2), (Dependents{0, 0, 0, 0, 0, 0}));
  for (int32_t n : {1, 3}) {
    EXPECT_TRUE(ContactExists(n)) << n;
    EXPECT_EQ(DependentsOf(n), (Dependents{2, 2, 2, 2, 2, 2})) << n;
  }
}

TEST_F(DeletionTest, OtherContactTakesItsNotesButNotItsCompanys) {
  const int32_t company = AddContact("Smith", "John", "Acme");
  AddDependents(company);  // two other contacts (Aaron, Zorn) and two notes of the company
  // Notes of each other contact, and of an other contact of no one (0).
  std::vector<int32_t> others;
  b().CON.Set(b().CON.LASTKEY);
  for (b().CON.Next(); b().engine.ErrorCode() == 0; b().CON.Next()) others.push_back(b().CON.NUMBER.get());
  ASSERT_EQ(others.size(), 2u);
  for (int32_t con : others) {
    for (int i = 0; i < 2; ++i) {
      b().NTS.Clear();
      b().NTS.COMNUMBER = company;
      b().NTS.CONNUMBER = con;
      b().NTS.DATE = b().Today() + i;
      b().NTS.Add();
    }
  }
  b().CON.Clear();
  b().CON.FIRSTNAME = "Mary";
  b().CON.LASTNAME = "Aaron";
  b().CON.COMNUMBER = company;
  b().CON.NUMBER = others[0];
  b().CON.Get(b().CON.NUMBERKEY);
  b().CON.FIRSTNAME = "Mary";
  b().CON.Put();

  RunOpen(OtherContacts(), "{Del}{F1}");
  EXPECT_TRUE(Contains(screen().Text(), "DELETE AN OTHER CONTACT"));
  RunOpen(OtherContacts(), "{Del}");
  EXPECT_TRUE(Centred(WarningRow(2), "The following OTHER CONTACT and all associated NOTES will be Deleted"));
  EXPECT_TRUE(Centred(WarningRow(3), "Mary Aaron"));
  EXPECT_TRUE(Centred(WarningRow(5), "\"ENTER\" to Delete - \"ESC\" to Abort"));

  Run(OtherContacts(), "{Del}{Enter}{Esc}");
  EXPECT_EQ(returned, std::vector<int16_t>{0});
  EXPECT_EQ(b().CON.Records(), 1);
  EXPECT_EQ(CountLinked(b(), b().NTS, b().NTS.CONNUMBER, others[0]), 0);
  EXPECT_EQ(CountLinked(b(), b().NTS, b().NTS.CONNUMBER, others[1]), 2);
  // The company's own notes (other contact 0) stay.
  EXPECT_EQ(CountLinked(b(), b().NTS, b().NTS.CONNUMBER, 0), 2);
  EXPECT_TRUE(ContactExists(company));
}

TEST_F(DeletionTest, BackingOutOfEitherWarningChangesNothing) {
  const int32_t company = AddContact("Smith", "John", "Acme");
  AddDependents(company);
  for (const char* keys : {"{Esc}", "{Ctrl-Esc}"}) {
    returned.clear();
    Run(Companies(), std::string("{Del}") + keys + "{Esc}");
    Run(OtherContacts(), std::string("{Del}") + keys + "{Esc}");
    EXPECT_EQ(returned, (std::vector<int16_t>{3, 3})) << keys;
    EXPECT_TRUE(ContactExists(company)) << keys;
    EXPECT_EQ(DependentsOf(company), (Dependents{2, 2, 2, 2, 2, 2})) << keys;
  }
  // Called on its own, the warning returns ACTION as it came.
  a().COM.NUMBER = company;
  a().COM.Get(a().COM.NUMBERKEY);
  a().ACTION = 3;
  screen().Type("{Esc}");
  DEL_FORM(a());
  EXPECT_EQ(a().ACTION, 3);
  EXPECT_TRUE(ContactExists(company));
}

TEST_F(DeletionTest, ContactChangedMeanwhileIsShownAgainNotDeleted) {
  AddContact("Smith", "John", "Acme");
  const int32_t number = AddContact("Jones", "Ann", "Beta");
  AddDependents(number);
  meddle = [&] {
    b().COM.NUMBER = number;
    b().COM.Get(b().COM.NUMBERKEY);
    b().COM.LASTNAME = "Brown";
    b().COM.Put();
  };
  // Enter meets the change: the warning shows the contact as it now is and
  // waits, with nothing deleted.
  RunOpen(Companies(), "{Down}{Del}{Enter}");
  EXPECT_TRUE(returned.empty());
  EXPECT_EQ(screen().beeps(), 1);
  EXPECT_TRUE(Contains(screen().Text(), "information to Brown, Ann")) << screen().Text();
  EXPECT_TRUE(ContactExists(number));
  const Dependents all = DependentsOf(number);
  EXPECT_NE(all, (Dependents{0, 0, 0, 0, 0, 0}));
  // Esc leaves it and every dependent standing.
  meddle = nullptr;
  Run(Companies(), "{Down}{Del}{Esc}{Esc}");
  EXPECT_EQ(returned, std::vector<int16_t>{3});
  EXPECT_TRUE(ContactExists(number));
  EXPECT_EQ(DependentsOf(number), all);
}

TEST_F(DeletionTest, ContactDeletedMeanwhileWritesNothing) {
  for (const char* company : {"Alpha", "Beta", "Gamma"}) AddContact("", "", company);
  for (int32_t n : {1, 3}) AddDependents(n);
  meddle = [&] {
    b().COM.NUMBER = 2;
    b().COM.Get(b().COM.NUMBERKEY);
    b().COM.Delete();
  };
  RunOpen(Companies(), "{Down}{Del}{Enter}");
  EXPECT_EQ(returned, std::vector<int16_t>{0});
  EXPECT_EQ(screen().beeps(), 0);
  int bar = 0;
  EXPECT_EQ(ListShown(&bar), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(b().COM.Records(), 2);
  for (int32_t n : {1, 3}) EXPECT_EQ(DependentsOf(n), (Dependents{2, 2, 2, 2, 2, 2})) << n;
}

TEST_F(DeletionTest, NumberGivenOutAgainMeanwhileKeepsTheNewContactsRecords) {
  // Another station deletes the highest contact while the warning is open
  // and adds a new one, which gets the same number, with records of its own.
  AddContact("", "", "Alpha");
  const int32_t number = AddContact("", "", "Beta");
  meddle = [&] {
    b().COM.NUMBER = number;
    b().COM.Get(b().COM.NUMBERKEY);
    b().COM.Delete();
    // As a station of an earlier release does, which keeps no numbers given.
    b().COM.SetMark(files::kNumbersGivenMark, "");
    ASSERT_EQ(AddContact("", "", "Newcomer"), number);
    AddDependents(number);
  };
  Run(Companies(), "{Down}{Del}{Enter}{Esc}");
  EXPECT_EQ(returned, std::vector<int16_t>{0});
  ASSERT_TRUE(ContactExists(number));
  EXPECT_EQ(b().COM.COMPANY.str(), "Newcomer");
  EXPECT_EQ(DependentsOf(number), (Dependents{2, 2, 2, 2, 2, 2}));
}

TEST_F(DeletionTest, OtherContactNumberGivenOutAgainKeepsTheNewNotes) {
  const int32_t company = AddContact("Smith", "John", "Acme");
  b().CON.Clear();
  b().CON.LASTNAME = "Miller";
  b().CON.COMNUMBER = company;
  ASSERT_TRUE(files::AddOtherContact(b().files));
  const int32_t other = b().CON.NUMBER.get();
  a().CON.NUMBER = other;
  a().CON.Get(a().CON.NUMBERKEY);
  ASSERT_EQ(a().engine.ErrorCode(), 0);
  // Deleted over there and its number given to a new other contact with a note.
  b().CON.Delete();
  // As a station of an earlier release does, which keeps no numbers given.
  b().CON.SetMark(files::kNumbersGivenMark, "");
  b().CON.Clear();
  b().CON.LASTNAME = "Newman";
  ASSERT_TRUE(files::AddOtherContact(b().files));
  ASSERT_EQ(b().CON.NUMBER.get(), other);
  b().NTS.Clear();
  b().NTS.CONNUMBER = other;
  b().NTS.Add();

  a().ACTION = 3;
  screen().Type("{Enter}");
  DEL_FORMC(a());
  EXPECT_EQ(a().ACTION, 0);
  common::RemoveNotesOfOtherContact(a());
  EXPECT_EQ(b().CON.Records(), 1);
  EXPECT_EQ(CountLinked(b(), b().NTS, b().NTS.CONNUMBER, other), 1);
}

}  // namespace
}  // namespace brinmore
