// The four reports, their contact pickers and the reports menu, over the
// real files. The output of each report to a disk file is compared byte for
// byte with a golden file (tests/letters/golden), which shows its layout.
#include "letters/reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contacts/register.h"
#include "text/dates.h"
#include "files/files.h"
#include "text/text.h"
#include "letters/register.h"
#include "support/contacts.h"
#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

using dates::FromCivil;
using testing::Station;
using testing::TempDir;

std::string Golden(const std::string& name) {
  return ReadFile(std::filesystem::path(BRINMORE_SOURCE_DIR) / "tests/letters/golden" / name);
}

// A report written to out.txt and the golden file it must equal. With
// BRINMORE_WRITE_GOLDEN set, the golden file is written instead (to look at
// and commit after a deliberate change of layout).
void ExpectGolden(const std::filesystem::path& out, const std::string& name) {
  const std::string got = ReadFile(out);
  if (std::getenv("BRINMORE_WRITE_GOLDEN") != nullptr) {
    std::ofstream(std::filesystem::path(BRINMORE_SOURCE_DIR) / "tests/letters/golden" / name, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, Golden(name)) << name;
}

constexpr const char* kToDisk = "D{Enter}out.txt{Enter}{Enter}";

class ReportsTest : public ::testing::Test {
 protected:
  ReportsTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterContacts(p());
    RegisterLetters(p());
    p().Register(proc::DATEINPUT, [this](Program& p) {
      p.RANGE_FROM = from_;
      p.RANGE_TO = to_;
      p.ACTION = 0;
    });
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }
  std::filesystem::path Out() const { return dir_.path() / "out.txt"; }

  int32_t AddContact(std::string_view last, std::string_view first, std::string_view company) {
    return brinmore::testing::AddTestContact(p(), {last, first, company}, [](files::CompanyFile& c) {
      c.SUITE = "Suite 200";
      c.STREET = "12 Main Street";
      c.CITY = "Springfield";
      c.STATE = "IL";
      c.ZIP = "62701";
      c.PHONE1 = "217-555-0100";
      c.EXT1 = "12";
      c.PHONE2 = "217-555-0101";
      c.POSITION = "Buyer";
      c.LASTCONTACT = FromCivil(2026, 12, 1);
      c.NEXTCONTACT = FromCivil(2027, 1, 4);
      c.DESC1 = "DEALER";
      c.DESC6 = "GOLF";
    });
  }
  int32_t AddOther(int32_t company, std::string_view last, std::string_view first) {
    return brinmore::testing::AddTestOtherContact(p(), company, last, [first](files::ContactFile& c) {
      c.FIRSTNAME = first;
      c.POSITION = "Engineer";
      c.PHONE = "217-555-0199";
    });
  }
  void AddNote(int32_t company, int32_t other, int32_t date, std::string_view text) {
    p().NTS.Clear();
    p().NTS.COMNUMBER = company;
    p().NTS.CONNUMBER = other;
    p().NTS.DATE = date;
    p().NTS.NOTE = text;
    p().NTS.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  // Runs a report to the disk file out.txt.
  void Print(void (*report)(Program&)) {
    screen().Type(kToDisk);
    p().ACTION = 2;
    report(p());
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(p().ACTION, 0);
  }

  TempDir dir_;
  Station s_;
  int32_t from_ = 0, to_ = 0;
};

TEST_F(ReportsTest, AContactWithNineOtherContactsFillsTwoPages) {
  AddContact("Aaron", "Al", "Neighbour Ltd");
  const int32_t smith = AddContact("Smith", "John", "Smith Engineering");
  AddOther(1, "Other", "Neighbour's");
  for (const char* last : {"Adams", "Baker", "Clark", "Davis", "Evans", "Frost", "Green", "Hayes", "Irwin"})
    AddOther(smith, last, "Eve");
  // A last name an earlier screen left in the buffer starts no walk late.
  p().CON.LASTNAME = "Zz";
  p().CON.COMNUMBER = smith;
  Print(CALL_RPT);
  ExpectGolden(Out(), "contact_report.txt");
  const std::string out = ReadFile(Out());
  EXPECT_NE(out.find("Adams"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 2);
}

TEST_F(ReportsTest, AContactNumberWithoutItsRecordPrintsBlankFields) {
  AddOther(77, "Adams", "Eve");
  p().CON.COMNUMBER = 77;
  Print(CALL_RPT);
  const std::string out = ReadFile(Out());
  // Line 9 of the header holds the name and the first phone: blank.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find("\r\n", at);
    lines.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 2;
  }
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(TrimRight(std::string_view(lines[1 + 8])), "");  // a lone CR line creates the file first
  EXPECT_NE(out.find("Eve Adams"), std::string::npos);
}

TEST_F(ReportsTest, NotesOldestFirstWithTheirOtherContactAndTheirLines) {
  const int32_t smith = AddContact("Smith", "John", "Smith Engineering");
  const int32_t adams = AddOther(smith, "Adams", "Eve");
  std::string three_lines(50 * 4, ' ');
  three_lines.replace(0, 16, "Visited the site");
  three_lines.replace(150, 18, "Wants a new quote.");  // lines 2 and 3 blank, 4 holds text
  AddNote(smith, adams, FromCivil(2026, 12, 3), three_lines);
  AddNote(smith, 0, FromCivil(2026, 11, 30), "Only a first line");
  AddNote(smith + 1, 0, FromCivil(2026, 12, 1), "Another contact's note");
  p().NTS.DATE = FromCivil(2030, 1, 1);  // left by an earlier screen
  p().NTS.COMNUMBER = smith;
  Print(NOTE_RPT);
  ExpectGolden(Out(), "notes_report.txt");
}

// Notes that fill the last page to its 58th line: the closing part, which
// has no lines, starts no second (empty) page.
TEST_F(ReportsTest, NotesThatFillThePageEndOnIt) {
  const int32_t smith = AddContact("Smith", "John", "Smith Engineering");
  for (int i = 0; i < 17; ++i) AddNote(smith, 0, FromCivil(2026, 11, 1 + i), "Called");  // 3 lines each
  std::string five_lines(50 * 5, ' ');
  for (int i = 0; i < 5; ++i) five_lines.replace(static_cast<std::size_t>(50 * i), 4, "Line");
  AddNote(smith, 0, FromCivil(2026, 12, 1), five_lines);  // 2 + 4 + 1 lines
  p().NTS.COMNUMBER = smith;
  Print(NOTE_RPT);
  const std::string out = ReadFile(Out());
  EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 1) << out;
  EXPECT_NE(out.find(std::string(36, ' ') + "  1\f"), std::string::npos);
  EXPECT_EQ(out.find("  2\f"), std::string::npos);
}

TEST_F(ReportsTest, PhoneDirectoryHasBracketsAroundBlankExtensions) {
  AddContact("Young", "Bob", "Young & Co");
  AddContact("Baker", "Ann", "A company with a name longer than twenty");
  Print(CON_LIST);
  ExpectGolden(Out(), "phone_directory.txt");
}

TEST_F(ReportsTest, NextCallReportListsTheRangeWithTheWeekday) {
  AddContact("Young", "Bob", "Young & Co");  // due 01/04/27, outside
  AddContact("Baker", "Ann", "Baker Ltd");
  p().COM.NEXTCONTACT = FromCivil(1992, 1, 1);
  p().COM.Put();
  AddContact("Clark", "Cy", "Clark Inc");
  p().COM.NEXTCONTACT = FromCivil(1992, 1, 3);
  p().COM.Put();
  from_ = FromCivil(1991, 12, 1);
  to_ = FromCivil(1992, 1, 31);
  Print(NXTCALL_RPT);
  ExpectGolden(Out(), "next_call_report.txt");
  EXPECT_NE(ReadFile(Out()).find("Wednesday"), std::string::npos);
}

TEST_F(ReportsTest, NextCallReportOfAnEndBeforeItsStartIsTheTitleBlockAlone) {
  AddContact("Young", "Bob", "Young & Co");
  from_ = FromCivil(2027, 2, 1);
  to_ = FromCivil(2027, 1, 1);
  Print(NXTCALL_RPT);
  ExpectGolden(Out(), "next_call_title_only.txt");
}

TEST_F(ReportsTest, ThePickerPrintsTheChosenContactAndACancelledDestinationComesBackToThePrompt) {
  AddContact("Baker", "Ann", "Baker Ltd");
  const int32_t smith = AddContact("Smith", "John", "Smith Engineering");
  AddOther(smith, "Adams", "Eve");
  // The pick list opens first (Smith is second by company); Enter at the
  // prompt opens the destination, Esc cancels it, and the prompt is back;
  // Enter again prints.
  screen().Type("{Down}{Enter}{Enter}{Esc}{Enter}" + std::string(kToDisk));
  RPT_INPUT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().CON.COMNUMBER.get(), smith);
  EXPECT_NE(ReadFile(Out()).find("Eve Adams"), std::string::npos);
  EXPECT_NE(ReadFile(Out()).find("Smith Engineering"), std::string::npos);
}

TEST_F(ReportsTest, ThePickListOpensAtItsFirstEntryWhateverAnEarlierScreenRead) {
  // Equal in every key: the list orders them as they were added.
  const int32_t first = AddContact("Adams", "Ann", "Acme");
  AddContact("Adams", "Bob", "Acme");
  const int32_t last = AddContact("Adams", "Cal", "Acme");
  for (void (*picker)(Program&) : {RPT_INPUT, NOTE_INPUT}) {
    // An earlier screen left the last of them current.
    p().COM.Clear();
    p().COM.NUMBER = last;
    p().COM.Get(p().COM.NUMBERKEY);
    ASSERT_EQ(p().engine.ErrorCode(), 0);
    // Enter picks the entry under the bar; Esc at the prompt and in the list
    // leave without printing.
    screen().Type("{Enter}{Esc}{Esc}");
    picker(p());
    EXPECT_EQ(screen().keys_left(), 0);
    EXPECT_EQ(picker == RPT_INPUT ? p().CON.COMNUMBER.get() : p().NTS.COMNUMBER.get(), first);
  }
  EXPECT_FALSE(std::filesystem::exists(Out()));
}

TEST_F(ReportsTest, LeavingThePickListLeavesThePicker) {
  AddContact("Baker", "Ann", "Baker Ltd");
  screen().Type("{Esc}");
  NOTE_INPUT(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_FALSE(std::filesystem::exists(Out()));
}

}  // namespace
}  // namespace brinmore
