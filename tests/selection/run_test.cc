// The selection runs: the four tests over a fixture of contacts, and the
// pass that marks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "text/text.h"
#include "selection/register.h"
#include "selection/run.h"
#include "shell/program.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

// A contact may give fewer than six descriptions; the remaining fields stay blank because the
// record is cleared before it is filled.
struct Contact {
  std::string last;
  std::string city;
  std::string state;
  std::string zip;
  std::string phone;
  std::vector<std::string> desc;  // DESC1 .. DESC6 in order
};

// Both texts fill a description field to its last character. With no blanks between them, the end
// of one runs straight into the start of the next.
const std::string k30a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30 characters
const std::string k30b = "5678ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Each contact shows one rule: letter case, trailing blanks, a text running
// across two full descriptions, blank fields, a city above the 20 z.
const std::vector<Contact> kContacts = {
    {"Upper", "Boston", "MA", "02101", "617-555-0100", {"CUSTOMER", "VIP"}},
    {"Lower", "boston", "MA", "02102", "617-555-0101", {"customer"}},
    {"Trailing", "Chicago", "IL", "60601", "312-555-0102", {"", "CUSTOMER   ", "VIP"}},
    {"Span", "Denver", "CO", "80201", "303-555-0103", {k30a, k30b, "PROSPECT", "VIP", "DEALER", "CUSTOMER"}},
    {"Short", "Denver", "CO", "80202", "", {"ABC", "DEF", "PROSPECT", "VIP", "DEALER", "CUSTOMER"}},
    {"Inside", "Erie", "PA", "16501", "814-555-0105", {"XABCX"}},
    {"NoCity", "", "", "", "", {"PROSPECT"}},
    {"Umlaut", "Ölstadt", "NY", "10001", "212-555-0107", {"CUSTOMER"}},
};

// Ö has a higher character code than z, so Ölstadt lies above even this bound and no range case
// below marks Umlaut.
const std::u32string kHighCity(20, U'z');

// One run: the test picks the procedure, and the criteria function fills the program's fields that
// the procedure reads.
struct Case {
  const char* name;
  selection::Test test;
  std::function<void(Program&)> criteria;
  std::vector<std::string> marked;  // last names, sorted
};

// Sets all eight bounds, so nothing is left from the case before. State, ZIP and phone are opened
// wide; a case that narrows one of them must do so after this call.
void Ranges(Program& p, std::u32string city_from, std::u32string city_to) {
  p.SEL_CITY_FROM = std::move(city_from);
  p.SEL_CITY_TO = std::move(city_to);
  p.SEL_STATE_FROM = U"";
  p.SEL_STATE_TO = U"ZZ";
  p.SEL_ZIP_FROM = U"";
  p.SEL_ZIP_TO = U"zzzzz";
  p.SEL_PHONE_FROM = U"";
  p.SEL_PHONE_TO = U"999-999-9999";
}

void Descriptions(Program& p, std::u32string a, std::u32string b, std::u32string c, std::u32string d) {
  p.SEL_DESC1 = std::move(a);
  p.SEL_DESC2 = std::move(b);
  p.SEL_DESC3 = std::move(c);
  p.SEL_DESC4 = std::move(d);
}

using selection::Test;

// Texts compare by character code: "boston" sorts above "Boston", and a blank field fails a
// non-blank lower bound. A description text is searched as if the six fields stood side by side at
// full width. "12345678" is therefore found in Span, where DESC1 ends and DESC2 begins, but "ABC
// DEF" is not found in Short, where 27 blanks stand between ABC and DEF.
const std::vector<Case> kCases = {
    {"EveryRangeOpenSelectsAllButTheCityAboveTheZs", Test::kCityStateZipPhone,
     [](Program& p) { Ranges(p, U"", kHighCity); },
     {"Inside", "Lower", "NoCity", "Short", "Span", "Trailing", "Upper"}},
    {"ABlankCityFailsANonBlankLowerBound", Test::kCityStateZipPhone,
     [](Program& p) { Ranges(p, U"A", kHighCity); },
     {"Inside", "Lower", "Short", "Span", "Trailing", "Upper"}},
    {"LowerCaseSortsAboveUpperCase", Test::kCityStateZipPhone,
     [](Program& p) { Ranges(p, U"", U"Boston"); },
     {"NoCity", "Upper"}},
    {"BoundsAreInclusiveAndTrailingBlanksDoNotCount", Test::kCityStateZipPhone,
     [](Program& p) {
       Ranges(p, U"Denver   ", U"Denver");
       // Both Span and Short are in Denver. Span's 80201 now falls below the range, while Short's
       // 80202 equals the bound and stays in.
       p.SEL_ZIP_FROM = U"80202";
     },
     {"Short"}},
    {"PhoneBoundsLeaveOutBlankPhonesAboveABlankLowerBound", Test::kCityStateZipPhone,
     [](Program& p) {
       Ranges(p, U"", kHighCity);
       // Upper's number equals the upper bound and is in; Lower's, one higher, is out. The blank
       // phones of Short and NoCity sort below the lower bound.
       p.SEL_PHONE_FROM = U"300-000-0000";
       p.SEL_PHONE_TO = U"617-555-0100";
     },
     {"Span", "Trailing", "Upper"}},
    {"ATextInsideALongerDescription", Test::kCityStateZipPhoneDescription,
     [](Program& p) {
       Ranges(p, U"", kHighCity);
       p.SEL_DESC_STRING = U"ABC";
     },
     {"Inside", "Short", "Span"}},
    {"ATextAcrossTwoFullDescriptions", Test::kCityStateZipPhoneDescription,
     [](Program& p) {
       Ranges(p, U"", kHighCity);
       // The two literals join to "12345678": the last four characters of Span's first description
       // and the first four of its second.
       p.SEL_DESC_STRING = U"1234" U"5678";
     },
     {"Span"}},
    {"NoTextAcrossTheBlanksOfAShortDescription", Test::kCityStateZipPhoneDescription,
     [](Program& p) {
       Ranges(p, U"", kHighCity);
       p.SEL_DESC_STRING = U"ABC DEF";
     },
     {}},
    {"TheSearchIsCaseSensitiveAndKeepsTheRanges", Test::kCityStateZipPhoneDescription,
     [](Program& p) {
       Ranges(p, U"C", kHighCity);
       // Upper carries CUSTOMER, but Boston sorts below C. Lower is within the range, as "boston"
       // sorts above C, but its "customer" differs in case. The trailing blanks of the search text
       // do not count.
       p.SEL_DESC_STRING = U"CUSTOMER  ";
     },
     {"Short", "Span", "Trailing"}},
    {"ABlankSearchTextMatchesNothing", Test::kCityStateZipPhoneDescription,
     [](Program& p) {
       Ranges(p, U"", kHighCity);
       p.SEL_DESC_STRING = U"   ";
     },
     {}},
    {"OneOfFourExactInCaseIgnoringTrailingBlanks", Test::kAnyDescription,
     [](Program& p) { Descriptions(p, U"NOBODY", U"CUSTOMER", U"NOBODY", U"NOBODY"); },
     {"Short", "Span", "Trailing", "Umlaut", "Upper"}},
    {"OneOfFourNeverMatchesPartOfADescription", Test::kAnyDescription,
     [](Program& p) { Descriptions(p, U"ABC", U"ABC", U"ABC", U"ABC"); },
     {"Short"}},
    {"ABlankCriterionMatchesABlankDescription", Test::kAnyDescription,
     [](Program& p) { Descriptions(p, U"", U"NOBODY", U"NOBODY", U"NOBODY"); },
     {"Inside", "Lower", "NoCity", "Trailing", "Umlaut", "Upper"}},
    {"AllOfFourTheSameSelectsItsCarriers", Test::kAllDescriptions,
     [](Program& p) { Descriptions(p, U"VIP", U"VIP", U"VIP", U"VIP"); },
     {"Short", "Span", "Trailing", "Upper"}},
    {"AllOfFourEachPresent", Test::kAllDescriptions,
     [](Program& p) { Descriptions(p, U"PROSPECT", U"VIP", U"DEALER", U"CUSTOMER"); },
     {"Short", "Span"}},
    {"AllOfFourWithABlankNeedsABlankDescription", Test::kAllDescriptions,
     [](Program& p) { Descriptions(p, U"CUSTOMER", U"VIP", U"", U"VIP"); },
     {"Trailing", "Upper"}},
};

class SelectionRunTest : public ::testing::Test {
 protected:
  // The order matters: the files must exist before they are opened, and the recording list
  // procedure is registered after RegisterSelection so that a run calls it and not the real list.
  SelectionRunTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterSelection(p());
    // Reads the marks at the moment the list is called, which shows that marking was finished by
    // then and not merely by the end of the run.
    p().Register(proc::VIEW_LST_SEL, [this](Program& p) {
      ++views_;
      marked_when_viewed_ = Marked(p);
    });
    for (const Contact& c : kContacts) {
      files::CompanyFile& com = p().COM;
      // Without this, descriptions of the previous contact would stay in the record wherever the
      // new one has fewer.
      com.Clear();
      com.LASTNAME = c.last;
      com.CITY = c.city;
      com.STATE = c.state;
      com.ZIP = c.zip;
      com.PHONE1 = c.phone;
      auto fields = com.descriptions();
      for (std::size_t i = 0; i < c.desc.size(); ++i) *fields[i] = c.desc[i];
      // EXPECT and not ASSERT, because ASSERT contains a return that a constructor does not allow.
      EXPECT_TRUE(files::AddContact(p().files));
    }
  }
  Program& p() { return s_.p(); }

  // Last names of the marked contacts, sorted; also checks that every mark
  // is "Y" or blank.
  static std::vector<std::string> Marked(Program& p) {
    // Walks the whole file until Next sets an error code at its end. This moves COM's current
    // record, so callers must not count on it afterwards. The names are sorted because the walk
    // does not follow the last-name key.
    std::vector<std::string> names;
    p.COM.Set();
    for (;;) {
      p.COM.Next();
      if (p.engine.ErrorCode() != 0) break;
      const std::string mark = p.COM.SELECTED.str();
      EXPECT_TRUE(mark == "Y" || mark.empty()) << mark;
      if (mark == "Y") names.push_back(p.COM.LASTNAME.str());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Marked() { return Marked(p()); }

  // Declared before the station, which works in this directory; members are destroyed in reverse,
  // so the station goes first.
  TempDir dir_;
  Station s_;
  int views_ = 0;
  std::vector<std::string> marked_when_viewed_;
};

TEST_F(SelectionRunTest, TheFourTests) {
  // Indexed by the numeric value of selection::Test, so this order has to match the order of its
  // enumerators.
  const std::vector<void (*)(Program&)> runs = {LAST_CSZP, LAST_CSZPD, LAST_OR, LAST_ALL};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Whatever the last run marked, each run starts from every mark removed.
    p().SEL_FOR_VIEW = U"Y";
    c.criteria(p());
    // In the case of a blank criterion, Short and Span are left out because all six of their
    // descriptions are filled. The other six contacts have at least one blank field and match.
    runs[static_cast<std::size_t>(c.test)](p());
    EXPECT_EQ(Marked(), c.marked);
    EXPECT_EQ(marked_when_viewed_, c.marked) << "the list is shown on the new marks";
  }
  // The list is called once for each run, including the runs that mark nobody.
  EXPECT_EQ(views_, static_cast<int>(kCases.size()));
}

TEST_F(SelectionRunTest, ARunRepeatedGivesTheSameMarksAndAMissReplacesThemAll) {
  p().SEL_FOR_VIEW = U"Y";
  Descriptions(p(), U"CUSTOMER", U"VIP", U"PROSPECT", U"DEALER");
  LAST_OR(p());
  const std::vector<std::string> first = Marked();
  // All but two contacts carry one of these descriptions: Lower's "customer" differs in case and
  // Inside has only "XABCX".
  EXPECT_EQ(first.size(), 6u);
  LAST_OR(p());
  EXPECT_EQ(Marked(), first);
  Descriptions(p(), U"NOBODY", U"NOBODY", U"NOBODY", U"NOBODY");
  LAST_OR(p());
  EXPECT_TRUE(Marked().empty());
}

TEST_F(SelectionRunTest, ThePassShowsTheProcessingWindow) {
  p().SEL_FOR_VIEW = U"Y";
  Descriptions(p(), U"VIP", U"VIP", U"VIP", U"VIP");
  LAST_ALL(p());
  // The window is gone from the grid, but the terminal last showed it.
  const std::u32string row = FromUtf8(s_.screen().Row(13));
  // The substr calls below throw when they start beyond the end of the row; this stops the test
  // with a clear failure first.
  ASSERT_GE(row.size(), 48u);
  EXPECT_EQ(ToUtf8(row.substr(21, 24)), "PROCESSING - PLEASE WAIT");
  EXPECT_EQ(ToUtf8(row.substr(46, 10)), "..........");
  EXPECT_EQ(p().screen.depth(), 0);
}

TEST_F(SelectionRunTest, ThePurposeFlagsHandOnTheSelection) {
  std::vector<std::string> called;
  // The procedure it returns holds a reference to the local vector, so it may be called only while
  // this test is running.
  auto record = [&called](const char* name) {
    return [&called, name](Program&) { called.push_back(name); };
  };
  Descriptions(p(), U"VIP", U"VIP", U"VIP", U"VIP");
  // The label and letter runs come with the letters; until they are there
  // a run for them ends once the contacts are marked.
  p().SEL_FOR_VIEW = U"";
  p().SEL_FOR_LABELS = U"Y";
  LAST_ALL(p());
  p().SEL_FOR_LABELS = U"N";
  LAST_ALL(p());
  EXPECT_EQ(views_, 0);
  EXPECT_EQ(Marked().size(), 4u);

  p().Register(proc::PRT_LABEL1, record("PRT_LABEL1"));
  p().Register(proc::PRT_MASS, record("PRT_MASS"));
  p().SEL_FOR_LABELS = U"Y";
  LAST_ALL(p());
  p().SEL_FOR_LABELS = U"N";
  LAST_ALL(p());
  p().SEL_FOR_VIEW = U"N";  // neither: the run only marks
  LAST_ALL(p());
  // With SEL_FOR_VIEW blank, SEL_FOR_LABELS decides: Y calls PRT_LABEL1 and N calls PRT_MASS. The
  // last run has SEL_FOR_VIEW at N and calls neither, although SEL_FOR_LABELS was last set to N,
  // so two names are expected and not three.
  EXPECT_EQ(called, (std::vector<std::string>{"PRT_LABEL1", "PRT_MASS"}));
  EXPECT_EQ(views_, 0);
}

TEST_F(SelectionRunTest, AnEmptyFileEndsWithAnEmptySelection) {
  p().COM.Empty();
  p().SEL_FOR_VIEW = U"Y";
  Ranges(p(), U"", kHighCity);
  LAST_CSZP(p());
  // The recorded marks start out empty, so the check after this one means something only once the
  // list is known to have been called.
  EXPECT_EQ(views_, 1);
  EXPECT_TRUE(marked_when_viewed_.empty());
}

}  // namespace
}  // namespace brinmore
