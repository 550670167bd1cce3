// The pick lists a form opens after blanking the file's buffer (the letters,
// the descriptions, the contacts of the letter forms, the criteria's
// description look-ups): each opens at its first entry, whatever record an
// earlier screen or an earlier, cancelled pick left current, even among
// entries whose keys are equal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contacts/register.h"
#include "files/files.h"
#include "letters/letter_maintenance.h"
#include "letters/register.h"
#include "machinery/action.h"
#include "support/contacts.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

class PickListTest : public ::testing::Test {
 protected:
  PickListTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterContacts(p());
    RegisterLetters(p());
  }
  Program& p() { return s_.p(); }

  TempDir dir_;
  Station s_;
};

TEST_F(PickListTest, EachOpensAtItsFirstEntryAmongEqualKeys) {
  struct Case {
    const char* name;
    record::File& file;
    std::function<void(Program&)> list;
    std::function<void(Program&, int)> add;  // the i-th of three records equal in the list's key
  };
  const Case cases[] = {
      {"SELECT_LTR", p().LET, SELECT_LTR,
       [](Program& p, int i) {
         p.LET.Clear();
         p.LET.DESCRIPTION = "Thank you";
         p.LET.LETTER = "Version " + std::to_string(i);
         p.LET.Add();
       }},
      {"DESLOOKUP", p().DSC, [](Program& p) { p.Call(proc::DESLOOKUP); },
       [](Program& p, int i) {
         p.DSC.Clear();
         p.DSC.DESCRIPTION = std::vector<std::string>{"golf", "Golf", "GOLF"}[static_cast<std::size_t>(i)];
         p.DSC.Add();
       }},
      {"DESC_LOOK", p().DSC, [](Program& p) { p.Call(proc::DESC_LOOK); }, {}},  // the same three
      {"COMPANIES", p().COM, [](Program& p) { p.Call(proc::COMPANIES); },
       [](Program& p, int i) {
         testing::AddTestContact(p, {.last = std::vector<std::string_view>{"Adams", "Baker", "Clark"}[static_cast<std::size_t>(i)],
                                     .first = "Ann", .company = "Acme"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> records;
    if (c.add) {
      for (int i = 0; i < 3; ++i) {
        c.add(p(), i);
        ASSERT_EQ(p().engine.ErrorCode(), 0) << p().engine.Error();
        records.push_back(c.file.Pointer());
      }
    } else {
      c.file.Set();
      for (c.file.Next(); p().engine.ErrorCode() == 0; c.file.Next()) records.push_back(c.file.Pointer());
      p().engine.ClearError();
    }
    ASSERT_EQ(records.size(), 3u);
    // An earlier screen read the last of them; the form blanked the buffer.
    c.file.Get(records.back());
    ASSERT_EQ(p().engine.ErrorCode(), 0);
    c.file.Clear();
    p().ACTION = action::kLookup;
    s_.screen().Type("{Enter}");
    c.list(p());
    EXPECT_EQ(p().ACTION, action::kDone);
    EXPECT_EQ(c.file.Pointer(), records.front());

    // A pick cancelled further down leaves its last read current; the form
    // puts the blank buffer back, and the list opens at the top again.
    p().ACTION = action::kLookup;
    s_.screen().Type("{Down}{Down}{Esc}");
    c.list(p());
    c.file.Clear();
    p().ACTION = action::kLookup;
    s_.screen().Type("{Enter}");
    c.list(p());
    EXPECT_EQ(p().ACTION, action::kDone);
    EXPECT_EQ(c.file.Pointer(), records.front());
    EXPECT_EQ(s_.screen().keys_left(), 0);
  }
}

}  // namespace
}  // namespace brinmore
