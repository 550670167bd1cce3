// Test contacts and what is filed under them, added as the program numbers
// them, for every test folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "text/dates.h"
#include "files/files.h"
#include "shell/program.h"

namespace brinmore::testing {

struct NewContact {
  std::string_view last;
  std::string_view first;
  std::string_view company;
};

// A contact numbered as the lists number it (the highest number + 1);
// `more` fills further fields before it is added. Returns its number; the
// record is current in the buffer.
inline int32_t AddTestContact(Program& p, const NewContact& c,
                              const std::function<void(files::CompanyFile&)>& more = {}) {
  p.COM.Clear();
  p.COM.LASTNAME = c.last;
  p.COM.FIRSTNAME = c.first;
  p.COM.COMPANY = c.company;
  if (more) more(p.COM);
  EXPECT_TRUE(files::AddContact(p.files)) << p.engine.Error();
  return p.COM.NUMBER.get();
}

// An other contact of contact `company`, numbered as the lists number it.
inline int32_t AddTestOtherContact(Program& p, int32_t company, std::string_view last,
                                   const std::function<void(files::ContactFile&)>& more = {}) {
  p.CON.Clear();
  p.CON.COMNUMBER = company;
  p.CON.LASTNAME = last;
  if (more) more(p.CON);
  EXPECT_TRUE(files::AddOtherContact(p.files)) << p.engine.Error();
  return p.CON.NUMBER.get();
}

// Two records under contact `number` in each of its six dependent files
// (other contacts "Aaron" and "Zorn", notes, history, appointments,
// follow-ups, hot-list items), dated 100 days before and after today plus
// the number, so that they sort on both sides of other contacts' records.
inline void AddTestDependents(Program& p, int32_t number) {
  const int32_t today = p.Today();
  for (int i = 0; i < 2; ++i) {
    const int32_t date = today + (i == 0 ? -100 : 100) + number;
    AddTestOtherContact(p, number, i == 0 ? "Aaron" : "Zorn");
    p.NTS.Clear();
    p.NTS.COMNUMBER = number;
    p.NTS.DATE = date;
    p.NTS.Add();
    p.HIS.Clear();
    p.HIS.COMNUMBER = number;
    p.HIS.DATE = date;
    p.HIS.Add();
    p.APP.Clear();
    p.APP.COMNUMBER = number;
    p.APP.DATE = date;
    p.APP.TIME = dates::TimeOf(9 + i, 0);
    p.APP.Add();
    p.FOL.Clear();
    p.FOL.COMNUMBER = number;
    p.FOL.DATE = date;
    p.FOL.Add();
    p.HOT.Clear();
    p.HOT.COMNUMBER = number;
    p.HOT.DATE = date;
    p.HOT.Add();
    ASSERT_EQ(p.engine.ErrorCode(), 0);
  }
}

// Reads every record of `file` in record order into its buffer and runs
// `each` on it; the number of records read.
template <typename Each>
int ForEachRecord(record::File& file, Each each) {
  int n = 0;
  file.Set();
  for (file.Next(); file.engine().ErrorCode() == 0; file.Next()) {
    ++n;
    each();
  }
  file.engine().ClearError();
  return n;
}

}  // namespace brinmore::testing
