// The Find screen: hits as the user types, Enter opens the record's own
// form, and the list is searched again on the way back.
#include "home/find_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/startup.h"
#include "support/station.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore {
namespace {

using testing::Station;
using testing::TempDir;

class FindScreenTest : public ::testing::Test {
 protected:
  FindScreenTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    G_OPENFILES(p());
    AddContact(1, U"Müller", U"Hans", U"Zahnarzt Praxis");
    AddContact(2, U"Mullins", U"Ann", U"Acme");
    p().NTS.Clear();
    p().NTS.COMNUMBER = 2;
    p().NTS.DATE = dates::FromCivil(2026, 12, 1);
    p().NTS.NOTE.set(U"Wants the blue catalogue");
    p().NTS.Add();
    // The forms a hit opens, as stand-ins that say what they were given.
    p().Register(proc::UPDATECLIENT, [this](Program& pr) {
      opened_.push_back("UPDATECLIENT " + std::to_string(pr.COM.NUMBER.get()) + " " + std::to_string(pr.ACTION));
      screen_seen_ = screen().Text();
      if (delete_on_open_ != 0) {
        pr.COM.Clear();
        pr.COM.NUMBER = delete_on_open_;
        pr.COM.Get(pr.COM.NUMBERKEY);
        pr.COM.Delete();
      }
    });
    p().Register(proc::UPDATENOTE, [this](Program& pr) {
      opened_.push_back("UPDATENOTE " + std::to_string(pr.NTS.COMNUMBER.get()) + " " + ToUtf8(TrimRight(pr.COM.LASTNAME.view())));
    });
  }
  void AddContact(int32_t number, const char32_t* last, const char32_t* first, const char32_t* company) {
    p().COM.Clear();
    p().COM.NUMBER = number;
    p().COM.LASTNAME.set(last);
    p().COM.FIRSTNAME.set(first);
    p().COM.COMPANY.set(company);
    p().COM.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  TempDir dir_;
  Station s_;
  std::vector<std::string> opened_;
  std::string screen_seen_;
  int32_t delete_on_open_ = 0;
};

TEST_F(FindScreenTest, TypingSearchesAndEnterOpensTheHitsForm) {
  screen().Type("mul{Down}{Enter}{Esc}");
  FIND(p());
  // Both contacts, neither with a date: by name, Müller before Mullins.
  ASSERT_EQ(opened_, std::vector<std::string>{"UPDATECLIENT 2 2"});
  EXPECT_NE(screen_seen_.find("Find : mul"), std::string::npos);
  EXPECT_NE(screen_seen_.find("Contact   Müller, Hans       Zahnarzt Praxis"), std::string::npos) << screen_seen_;
  EXPECT_NE(screen_seen_.find("Contact   Mullins, Ann       Acme"), std::string::npos);
  EXPECT_NE(screen_seen_.find("2 hits"), std::string::npos);
}

TEST_F(FindScreenTest, ANoteOpensInItsFormWithItsContact) {
  screen().Type("catal{Enter}{Esc}");
  FIND(p());
  EXPECT_EQ(opened_, std::vector<std::string>{"UPDATENOTE 2 Mullins"});
}

TEST_F(FindScreenTest, TheListIsSearchedAgainOnTheWayBack) {
  // The first form's visit deletes the other hit, as another station might.
  delete_on_open_ = 2;
  screen().Type("mul{Enter}{Enter}{Esc}");
  FIND(p());
  EXPECT_EQ(opened_, (std::vector<std::string>{"UPDATECLIENT 1 2", "UPDATECLIENT 1 2"}));
  EXPECT_NE(screen().Text().find("1 hit "), std::string::npos) << screen().Text();
}

}  // namespace
}  // namespace brinmore
