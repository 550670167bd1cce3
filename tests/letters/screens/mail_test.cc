// Letters by e-mail: the destination "Mail" of the letter runs, through a
// real mail transport (msmtp) to a real SMTP server, read back with a real
// MIME parser; the history written before each hand-over, the resume after
// a failed transport and after a kill between the commit and the hand-over.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "letters/letter_print.h"
#include "letters/register.h"
#include "support/mail.h"
#include "support/read_file.h"
#include "support/station.h"
#include "text/text.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;

struct Person {
  std::string last, first, email;
  std::string send = "Y";
  std::string letter_name = "F";
};

const std::vector<std::string> kOffer = {"Our spring prices are in: ten per cent off", "every order before May.",
                                         "", "  With regards, Hill Office Supply"};
const std::string kOfferText =
    "Our spring prices are in: ten per cent off\nevery order before May.\n\n  With regards, Hill Office Supply\n";

// A sendmail program of the test's own: a shell script's body.
std::string Script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
  return path.string();
}

class MailLettersTest : public ::testing::Test {
 protected:
  MailLettersTest() {
    testing::CreateFiles(dir_.path());
    setenv("BRINMORE_MAIL_FROM", "Hill Office Supply <office@hill.example>", 1);
  }
  ~MailLettersTest() override {
    unsetenv("BRINMORE_MAIL_FROM");
    unsetenv("BRINMORE_SENDMAIL");
  }
  // The data set: the people, marked for the mass letter, and the letter.
  void Fill(const std::vector<Person>& people) {
    testing::Station s(dir_.path());
    s.OpenAll();
    for (const Person& who : people) {
      files::CompanyFile& c = s.p().COM;
      c.Clear();
      c.LASTNAME = who.last;
      c.FIRSTNAME = who.first;
      c.EMAIL = who.email;
      c.SENDLETTERS = who.send;
      c.LETTERNAME = who.letter_name;
      c.COMPANY = "Client Co";
      c.SELECTED = "Y";
      ASSERT_TRUE(files::AddContact(s.p().files));
      numbers_.push_back(c.NUMBER.get());
    }
    s.p().LET.Clear();
    s.p().LET.DESCRIPTION = "Spring offer";
    std::u32string memo(84 * 65, U' ');
    for (std::size_t i = 0; i < kOffer.size(); ++i) memo.replace(i * 65, kOffer[i].size(), FromUtf8(kOffer[i]));
    s.p().LET.LETTER.set(memo);
    s.p().LET.Add();
    ASSERT_EQ(s.p().engine.ErrorCode(), 0);
  }
  // The mass letter by e-mail on a station of its own; keys after the
  // dialog's (Mail, Send or Test run, begin). Returns row 25 as the run
  // ended (its summary waits for a key the script does not have).
  std::string MassMail(bool test_run = false, bool whole_screen = false) {
    testing::Station s(dir_.path());
    s.OpenAll();
    RegisterLetters(s.p());
    s.p().LET.Clear();
    s.p().LET.DESCRIPTION = "Spring offer";
    s.p().LET.Get(s.p().LET.DESCKEY);
    EXPECT_EQ(s.p().engine.ErrorCode(), 0);
    s.screen().Type(std::string("M{Enter}") + (test_run ? "{Right}" : "") + "{Enter}{Enter}");
    EXPECT_THROW(PRT_MASS(s.p()), screen::KeyScriptExhausted);
    return whole_screen ? s.screen().Text() : s.screen().Row(25);
  }
  struct History {
    int32_t number;
    std::string name, message_id;
    bool operator==(const History&) const = default;
  };
  std::vector<History> Histories() {
    testing::Station s(dir_.path());
    s.OpenAll();
    std::vector<History> all;
    s.p().HIS.Set();
    for (s.p().HIS.Next(); s.p().engine.ErrorCode() == 0; s.p().HIS.Next())
      all.push_back({s.p().HIS.COMNUMBER.get(), TrimRight(s.p().HIS.NAME.str()), Trim(s.p().HIS.MESSAGEID.str())});
    return all;
  }
  testing::TempDir dir_;
  std::vector<int32_t> numbers_;
};

TEST_F(MailLettersTest, AMassLetterGoesThroughTheTransportToEachContactWithAnAddress) {
  auto server = testing::TestMailServer();
  if (!server) GTEST_SKIP() << "no mail server in this test run";
  setenv("BRINMORE_SENDMAIL", server->sendmail.c_str(), 1);
  Fill({{"Adams", "John", "john.adams@mass.example"},
        {"M\xc3\xbcller", "Jos\xc3\xa9", "jose@mass.example"},
        {"Clark", "Cy", ""},                                           // no address: counted
        {"Dunn", "Dee", "dee@mass.example", "N"}});                    // takes no letters
  const std::string said = MassMail();
  EXPECT_NE(said.find("2 messages sent; 1 contact without an address"), std::string::npos) << said;

  const auto files = server->Received("mass.example", 2);
  ASSERT_EQ(files.size(), 2u);
  std::map<std::string, std::map<std::string, std::string>> by_address;
  for (const auto& f : files) {
    auto v = testing::ParseMessage(f);
    by_address[v["to.address"]] = v;
  }
  const auto& adams = by_address["'john.adams@mass.example'"];
  const auto& mueller = by_address["'jose@mass.example'"];
  ASSERT_FALSE(adams.empty());
  ASSERT_FALSE(mueller.empty());
  EXPECT_EQ(adams.at("to.name"), "'John Adams'");
  EXPECT_EQ(mueller.at("to.name"), "'Jos\xc3\xa9 M\xc3\xbcller'");
  for (const auto* v : {&adams, &mueller}) {
    EXPECT_EQ(v->at("defects"), "0");
    EXPECT_EQ(v->at("from.name"), "'Hill Office Supply'");
    EXPECT_EQ(v->at("from.address"), "'office@hill.example'");
    EXPECT_EQ(v->at("subject"), "'Spring offer'");
    EXPECT_EQ(v->at("type"), "'text/plain'");
    EXPECT_EQ(v->at("charset"), "'utf-8'");
  }
  std::string body = kOfferText;
  for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 2)) body.replace(at, 1, "\\n");
  EXPECT_EQ(adams.at("body"), "'Dear John,\\n\\n" + body + "'");
  EXPECT_EQ(mueller.at("body"), "'Dear Jos\xc3\xa9,\\n\\n" + body + "'");

  // History for the two, each with the Message-ID its message carried.
  const std::vector<History> h = Histories();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].number, numbers_[0]);
  EXPECT_EQ(h[0].name, "Adams, John");
  EXPECT_EQ(h[1].number, numbers_[1]);
  EXPECT_EQ("'<" + h[0].message_id + ">'", adams.at("message-id"));
  EXPECT_EQ("'<" + h[1].message_id + ">'", mueller.at("message-id"));

  // The same run again the same day sends nothing twice.
  EXPECT_NE(MassMail().find("0 messages sent; 1 contact without an address; 2 already sent today"), std::string::npos);
  EXPECT_EQ(server->Received("mass.example").size(), 2u);
  EXPECT_EQ(Histories().size(), 2u);
}

TEST_F(MailLettersTest, AFailingTransportStopsTheRunInItsWordsAndTheRunResumes) {
  const fs::path got = dir_.path() / "got";
  fs::create_directories(got);
  // The second message is refused; the others are kept, one file each.
  const std::string failing = Script(dir_.path(), "failing",
                                     "n=$(ls '" + got.string() + "' | wc -l)\n"
                                     "if [ \"$n\" = 1 ]; then cat >/dev/null; echo 'server says: mailbox full' >&2; exit 75; fi\n"
                                     "cat > '" + got.string() + "'/$(date +%s%N).eml\n");
  Fill({{"Adams", "Ann", "a@x.example"}, {"Baker", "Bo", "b@x.example"}, {"Cole", "Cy", "c@x.example"}});
  setenv("BRINMORE_SENDMAIL", failing.c_str(), 1);
  // Too long for row 25: a window of its own says it.
  const std::string said = MassMail(false, true);
  for (const char* part : {"Mail stopped after 1 message:", "(exit status 75)", "server says: mailbox full"})
    EXPECT_NE(said.find(part), std::string::npos) << said;
  // The refused letter left no history: it was not sent.
  ASSERT_EQ(Histories().size(), 1u);
  EXPECT_EQ(Histories()[0].number, numbers_[0]);

  const std::string working = Script(dir_.path(), "working", "cat > '" + got.string() + "'/$(date +%s%N).eml\n");
  setenv("BRINMORE_SENDMAIL", working.c_str(), 1);
  EXPECT_NE(MassMail().find("2 messages sent; 1 already sent today"), std::string::npos);
  std::vector<std::string> to;
  for (const auto& e : fs::directory_iterator(got)) to.push_back(testing::ParseMessage(e.path())["to.address"]);
  std::sort(to.begin(), to.end());
  EXPECT_EQ(to, (std::vector<std::string>{"'a@x.example'", "'b@x.example'", "'c@x.example'"}));
  EXPECT_EQ(Histories().size(), 3u);
}

TEST_F(MailLettersTest, KilledBetweenTheHistoryAndTheHandOverNoMessageGoesTwice) {
  const fs::path got = dir_.path() / "got";
  fs::create_directories(got);
  // At the second message the program is killed (SIGKILL) before the
  // transport takes it: its history record is committed, the message not sent.
  const std::string killing = Script(dir_.path(), "killing",
                                     "n=$(ls '" + got.string() + "' | wc -l)\n"
                                     "if [ \"$n\" = 1 ]; then kill -9 $PPID; sleep 5; exit 1; fi\n"
                                     "cat > '" + got.string() + "'/$(date +%s%N).eml\n");
  Fill({{"Adams", "Ann", "a@x.example"}, {"Baker", "Bo", "b@x.example"}, {"Cole", "Cy", "c@x.example"}});
  setenv("BRINMORE_SENDMAIL", killing.c_str(), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MassMail();
    _exit(0);  // not reached: the transport kills this process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run was to be killed";
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Both letters are logged: the one sent and the one the kill stopped.
  ASSERT_EQ(Histories().size(), 2u);

  const std::string working = Script(dir_.path(), "working", "cat > '" + got.string() + "'/$(date +%s%N).eml\n");
  setenv("BRINMORE_SENDMAIL", working.c_str(), 1);
  EXPECT_NE(MassMail().find("1 message sent; 2 already sent today"), std::string::npos);
  std::vector<std::string> to;
  for (const auto& e : fs::directory_iterator(got)) to.push_back(testing::ParseMessage(e.path())["to.address"]);
  std::sort(to.begin(), to.end());
  // Adams once, Cole once; Baker's letter was lost with the kill, never sent twice.
  EXPECT_EQ(to, (std::vector<std::string>{"'a@x.example'", "'c@x.example'"}));
  EXPECT_EQ(Histories().size(), 3u);
}

TEST_F(MailLettersTest, ATestRunWritesTheMessagesAsFilesAndNoHistory) {
  setenv("BRINMORE_SENDMAIL", "/nonexistent/sendmail", 1);  // never run
  Fill({{"Adams", "Ann", "a@x.example"}, {"Baker", "Bo", ""}});
  EXPECT_NE(MassMail(true).find("1 message written to MAILTEST; 1 contact without an address"), std::string::npos);
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(dir_.path() / "MAILTEST")) written.push_back(e.path());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].extension(), ".eml");
  const std::string text = testing::ReadFile(written[0]);
  EXPECT_NE(text.find("To: Ann Adams <a@x.example>\r\n"), std::string::npos) << text;
  EXPECT_EQ(testing::ParseMessage(written[0])["body"].substr(0, 14), "'Dear Ann,\\n\\n");
  EXPECT_TRUE(Histories().empty());
}

TEST_F(MailLettersTest, WithoutAFromSettingTheUsersOwnAddressIsToldOnce) {
  unsetenv("BRINMORE_MAIL_FROM");
  setenv("USER", "ann", 1);
  const fs::path got = dir_.path() / "got";
  fs::create_directories(got);
  setenv("BRINMORE_SENDMAIL", Script(dir_.path(), "working", "cat > '" + got.string() + "'/$(date +%s%N).eml\n").c_str(), 1);
  Fill({{"Adams", "Ann", "a@x.example"}});
  testing::Station s(dir_.path());
  s.OpenAll();
  RegisterLetters(s.p());
  s.p().LET.Clear();
  s.p().LET.DESCRIPTION = "Spring offer";
  s.p().LET.Get(s.p().LET.DESCKEY);
  // The notice waits for a key, then the summary (typed once the run is
  // under way: a key typed during a run pauses it); the second run says
  // nothing of the address.
  s.screen().Type("M{Enter}{Enter}{Enter}{Enter}{Pause}{Enter}");
  PRT_MASS(s.p());
  EXPECT_EQ(s.screen().keys_left(), 0);
  s.screen().Type("M{Enter}{Enter}{Enter}{Pause}{Enter}");
  PRT_MASS(s.p());
  EXPECT_EQ(s.screen().keys_left(), 0);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const auto v = testing::ParseMessage(fs::directory_iterator(got)->path());
  EXPECT_EQ(v.at("from.address"), "'ann@" + std::string(host) + "'");
}

}  // namespace
}  // namespace brinmore
