// The personal records list and form, driven on the headless screen.
#include "personal/personal_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/dates.h"
#include "screen/help.h"
#include "text/text.h"
#include "support/help.h"
#include "support/station.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The list's window is at screen row 4: its list rows start on screen row 7.
constexpr int kFirstListRow = 7;
// The form's window is at screen row 3, column 10: the date on screen row 7.
constexpr int kFormDateRow = 7;

const int32_t kThursday = dates::FromCivil(2026, 12, 17);

class PersonalTest : public ::testing::Test {
 protected:
  PersonalTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    p().screen.SetHelpFile(Program::kHelpFile);
    p().Register(proc::PER_UPDATE, PER_UPDATE);
    p().RegisterDateFinder([this](Program&, int32_t given) {
      finder_given_ = given;
      form_at_finder_ = Cells(kFormDateRow, 18, 12);
      return kThursday;
    });
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void AddRecord(int32_t date, std::string_view note) {
    p().PER.Clear();
    p().PER.DATE = date;
    p().PER.NOTE = note;
    p().PER.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  struct OnFile {
    int32_t date;
    std::string note;
    bool operator==(const OnFile&) const = default;
  };
  std::vector<OnFile> Records() {
    std::vector<OnFile> all;
    p().PER.Set(p().PER.DATEKEY);
    for (p().PER.Next(); p().engine.ErrorCode() == 0; p().PER.Next())
      all.push_back({p().PER.DATE, TrimRight(p().PER.NOTE.str())});
    p().engine.ClearError();
    return all;
  }
  // Screen cells from column col, width wide.
  std::string Cells(int row, int col, int width) {
    const std::u32string r = Fit(FromUtf8(screen().Row(row)), 80);
    return ToUtf8(r.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width)));
  }
  void RunList(std::string_view keys) {
    screen().Type(keys);
    try {
      PER_RECORDS(p());
    } catch (const screen::KeyScriptExhausted&) {
      ADD_FAILURE() << keys << " left the list open:\n" << screen().Text();
      return;
    }
    EXPECT_EQ(screen().keys_left(), 0) << keys;
  }

  TempDir dir_;
  Station s_;
  int32_t finder_given_ = -1;
  std::string form_at_finder_;
};

TEST_F(PersonalTest, TheListShowsWeekdayAbbreviatedDateAndTextInDateOrder) {
  AddRecord(kThursday + 3, "Dentist at ten");
  AddRecord(kThursday, "Call the bank");
  // A second line of text stays out of the list.
  AddRecord(kThursday, Fit(std::string("Renew the car insurance"), 50) + "before March");
  screen().Type("");
  EXPECT_THROW(PER_RECORDS(p()), screen::KeyScriptExhausted);
  EXPECT_TRUE(Contains(screen().Row(5), "Personal Records"));
  // Both records of one date, next to each other, then the later one.
  EXPECT_EQ(Cells(kFirstListRow, 5, 3), "Thr");
  EXPECT_EQ(Cells(kFirstListRow, 9, 11), "Dec 17,2026");
  EXPECT_EQ(TrimRight(Cells(kFirstListRow, 24, 53)), "Call the bank");
  EXPECT_EQ(TrimRight(Cells(kFirstListRow + 1, 24, 53)), "Renew the car insurance");
  EXPECT_EQ(Cells(kFirstListRow + 1, 9, 11), "Dec 17,2026");
  EXPECT_EQ(Cells(kFirstListRow + 2, 5, 15), "Sun Dec 20,2026");
  EXPECT_EQ(screen().AttrAt(kFirstListRow, 5), screen::kBlackOnGrey);
}

TEST_F(PersonalTest, ARecordIsAddedChangedAndDeletedFromTheList) {
  // Ins: the date (the form shows its weekday in capitals) and two lines.
  RunList("{Ins}12/17/26{Enter}Call the bank{Enter}about the loan{Ctrl-Enter}{Esc}");
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].date, kThursday);
  EXPECT_TRUE(Contains(Records()[0].note, "Call the bank"));
  EXPECT_TRUE(Contains(Records()[0].note, "about the loan"));

  // Enter opens the change at the date; Tab there opens the date finder,
  // whose day replaces the date.
  AddRecord(kThursday + 7, "Later");
  RunList("{Down}{Enter}{Tab}{Ctrl-Enter}{Esc}");
  EXPECT_EQ(finder_given_, kThursday + 7);
  EXPECT_EQ(form_at_finder_, "THR 12/24/26");
  EXPECT_EQ(Records()[1].date, kThursday);
  EXPECT_EQ(Records()[1].note, "Later");

  // Del asks through the form at its pause; Enter deletes.
  RunList("{Del}{Enter}{Esc}");
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].note, "Later");
}

TEST_F(PersonalTest, ANewRecordCannotBeCompletedWithoutADate) {
  p().PER.Clear();
  p().ACTION = 1;
  // Enter keeps the cursor in the empty date; Ctrl-Enter's pass through the
  // fields stops there too.
  screen().Type("{Enter}{Ctrl-Enter}");
  EXPECT_THROW(PER_UPDATE(p()), screen::KeyScriptExhausted);
  EXPECT_EQ(screen().cursor_row(), kFormDateRow);
  EXPECT_EQ(p().PER.Records(), 0);
  // Once a date is typed the record completes.
  screen().Type("12/17/26{Ctrl-Enter}");
  PER_UPDATE(p());
  EXPECT_EQ(p().ACTION, 0);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].date, kThursday);
}

TEST_F(PersonalTest, UpStaysInsideTheText) {
  AddRecord(kThursday, "first");
  p().PER.Set(p().PER.DATEKEY);
  p().PER.Next();
  p().ACTION = 2;
  // From the second line Up goes to the first: the typed text lands there
  // and the date is left as it was.
  screen().Type("{Enter}{Down}{Up}X{Ctrl-Enter}");
  PER_UPDATE(p());
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(Records()[0].date, kThursday);
  EXPECT_TRUE(Records()[0].note.starts_with("Xfirst")) << Records()[0].note;
}

TEST(PersonalHelp, EveryHelpNameHasItsText) {
  testing::ExpectHelpTexts({"T14", "PER1"});
}

}  // namespace
}  // namespace brinmore
