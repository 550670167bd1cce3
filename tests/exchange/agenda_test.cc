// The agenda of the command line: what is due in a range of days from the
// four sources the hot list merges, in date and time order, read beside a
// station that has the files open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/agenda.h"
#include "support/read_file.h"
#include "support/station.h"
#include "support/temp_dir.h"
#include "support/test_store.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore::exchange {
namespace {

using testing::Backend;

// Seeds one store through a station that keeps its files open and shared, then reads the same
// store through a second engine, or through RunAgenda, and checks what comes out. SetUp must run
// in its order: skip if the backend cannot be used, create the files, share them, then fill them
// with records around day_. The tests rely on Fill's dates, so a record added there changes the
// expected lines and the counts further down. The suite runs once for each backend given at its
// end.
class AgendaTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!store_.usable(GetParam())) GTEST_SKIP() << testing::kNoServer;
    testing::CreateFiles(store_.store());
    // A station beside the agenda, sharing the files and writing them.
    station_.p().multi_user = 'M';
    for (record::File* f : p().files.order) {
      f->Share();
      ASSERT_EQ(p().engine.ErrorCode(), 0) << f->name();
    }
    Fill();
  }
  Program& p() { return station_.p(); }

  void Add(record::File& f) {
    // An ASSERT leaves only this helper, not the test: Fill goes on with the next record and the
    // test is reported as failed.
    f.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0) << f.name();
  }
  void Contact(const char* last, const char* first, const char* company, int32_t next, const char* phone = "") {
    // Clearing first keeps values of the record added before from showing up in fields this one
    // does not set.
    p().COM.Clear();
    p().COM.LASTNAME.set(FromUtf8(last));
    p().COM.FIRSTNAME.set(FromUtf8(first));
    p().COM.COMPANY.set(FromUtf8(company));
    p().COM.NEXTCONTACT = next;
    p().COM.NUMBER = ++number_;
    p().COM.PHONE1.set(FromUtf8(phone));
    Add(p().COM);
  }
  void Appointment(int32_t date, int32_t time, const char* name, const char* company, const char* comment) {
    p().APP.Clear();
    p().APP.DATE = date;
    p().APP.TIME = time;
    p().APP.NAME.set(FromUtf8(name));
    p().APP.COMPANY.set(FromUtf8(company));
    p().APP.COMMENT.set(FromUtf8(comment));
    Add(p().APP);
  }
  void FollowUp(int32_t date, const char* name, const char* action) {
    p().FOL.Clear();
    p().FOL.DATE = date;
    // Each follow-up points at contact 1, which is Abbott, the first one Fill adds; the name on
    // the agenda line is still the follow-up's own.
    p().FOL.COMNUMBER = 1;
    p().FOL.NAME.set(FromUtf8(name));
    p().FOL.ACTION.set(FromUtf8(action));
    Add(p().FOL);
  }
  void Reminder(int32_t date, const char* note) {
    p().PER.Clear();
    p().PER.DATE = date;
    p().PER.NOTE.set(FromUtf8(note));
    Add(p().PER);
  }

  // Around 4 January 2027: the day before, the two days asked for, the day after.
  void Fill() {
    Contact("Abbott", "Jason", "Abbott & Sons", day_ + 1, "617-555-0101");
    Contact("Zeller", "Ann", "", day_);
    Contact("Early", "Ed", "Past Inc", day_ - 1);
    Contact("Nobody", "Ned", "", 0);  // no next-contact date
    // The 14:30 appointment goes in before the 9:05 one, so the expected order has to come from
    // sorting and not from the order of adding.
    Appointment(day_, dates::TimeOf(14, 30), "Baker, Bea", "Baker Ltd", "Bring the blue catalogue");
    Appointment(day_, dates::TimeOf(9, 5), "Carter, Cy", "", "");
    Appointment(day_ + 2, dates::TimeOf(10, 0), "Later, Lou", "", "");
    FollowUp(day_, "Dunn, Di", "Send the price list");
    FollowUp(day_ + 3, "Far, Fay", "Too late");
    Reminder(day_ + 1, "Dentist at four");
    Reminder(day_ - 2, "Gone");
  }

  testing::TempDir dir_;
  // The order of these members matters: the store needs the directory and the station needs the
  // store, and they are destroyed in reverse.
  testing::TestStore store_{GetParam(), dir_.path()};
  testing::Station station_{store_.store()};
  int32_t number_ = 0;
  const int32_t day_ = dates::FromCivil(2027, 1, 4);
};

TEST_P(AgendaTest, TheDaysAskedForInDateAndTimeOrder) {
  // An engine and files of its own, so that the agenda reads beside station_ instead of through
  // its open handles.
  record::Engine engine(store_.store());
  files::DataFiles files(engine);
  for (record::File* f : files.order) f->Share();
  std::string error;
  std::vector<std::string> lines;
  for (const AgendaItem& item : AgendaOf(files, day_, day_ + 1, error)) lines.push_back(AgendaLine(item));
  EXPECT_EQ(error, "");
  const std::vector<std::string> expected = {
      "2027-01-04        Follow-up    Dunn, Di  Send the price list",
      "2027-01-04        Call         Zeller, Ann",
      "2027-01-04 09:05  Appointment  Carter, Cy",
      "2027-01-04 14:30  Appointment  Baker, Bea (Baker Ltd)  Bring the blue catalogue",
      "2027-01-05        Call         Abbott, Jason (Abbott & Sons)  617-555-0101",
      "2027-01-05        Reminder     Dentist at four",
  };
  EXPECT_EQ(lines, expected);
}

TEST_P(AgendaTest, AnEmptyDayPrintsNothingAndSucceeds) {
  testing::TempDir out_dir;
  const auto path = out_dir.path() / "agenda.txt";
  struct Case {
    int32_t today;
    int days;
    size_t lines;
  };
  // The count of days includes today: one day from day_ + 2 gives that day's appointment but not
  // the follow-up of day_ + 3. Seven days from day_ - 2 take in every dated record: 1 + 1 + 4 + 2
  // + 1 + 1 = 10.
  const Case cases[] = {{day_ + 10, 1, 0}, {day_ + 2, 1, 1}, {day_ - 2, 7, 10}};
  for (const Case& c : cases) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(RunAgenda(store_.store(), c.today, c.days, out), 0);
    // Closing writes out what is still buffered; read before this, the file could look short.
    std::fclose(out);
    const std::string text = testing::ReadFile(path);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), c.lines) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AgendaTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         testing::BackendName);

}  // namespace
}  // namespace brinmore::exchange
