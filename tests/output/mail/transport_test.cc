// Handing messages over: a sendmail stand-in that records what it was given
// or fails as a transport fails, the test run's folder, the From setting.
#include "output/mail/transport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace brinmore::output::mail {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SendmailTest : public ::testing::Test {
 protected:
  // A sendmail program made of a shell script's body.
  std::string Program(const std::string& body) {
    const std::string path = (dir.path() / ("sendmail" + std::to_string(++made))).string();
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  testing::TempDir dir;
  int made = 0;
};

TEST_F(SendmailTest, TheProgramGetsTheMessageOnItsInputAndOnlyTheTwoOptions) {
  const std::string got = (dir.path() / "got").string();
  const std::string args = (dir.path() / "args").string();
  SendmailTransport t(Program("echo \"$#:$*\" > '" + args + "'\ncat > '" + got + "'\n"));
  // Large enough that the program's input pipe fills while it is written.
  std::string message = "To: ann@example.com\nSubject: x\n\n";
  for (int i = 0; i < 20000; ++i) message += "line " + std::to_string(i) + "\n.\n";
  const Status s = t.Send(message, "id@host");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(ReadFile(args), "2:-t -oi\n");
  EXPECT_EQ(ReadFile(got), message);
}

TEST_F(SendmailTest, AFailingOrMissingTransportSaysWhyInItsOwnWords) {
  struct Case {
    std::string program;
    std::string said;
  };
  const Case cases[] = {
      {Program("cat >/dev/null\necho 'msmtp: cannot connect to 127.0.0.1, port 2525: Connection refused' >&2\n"
               "exit 69\n"),
       "failed (exit status 69): msmtp: cannot connect to 127.0.0.1, port 2525: Connection refused"},
      // Gone before it read the message: a failure, not the end of the program.
      {Program("echo 'no configuration' >&2\nexit 78\n"), "failed (exit status 78): no configuration"},
      {Program("kill -9 $$\n"), "ended by signal 9"},
      {(dir.path() / "none").string(), "No mail transport: " + (dir.path() / "none").string() +
                                           ": No such file or directory"},
  };
  std::string big(1 << 20, 'x');
  for (const Case& c : cases) {
    const Status s = SendmailTransport(c.program).Send("To: a@b.c\n\n" + big + "\n", "id");
    EXPECT_FALSE(s.ok()) << c.program;
    EXPECT_NE(s.error.find(c.said), std::string::npos) << s.error;
  }
  // A program that reads everything yet fails is told the same way.
  const std::string quiet = Program("cat >/dev/null; exit 1\n");
  EXPECT_EQ(SendmailTransport(quiet).Send("To: a@b.c\n\nx\n", "id").error, quiet + " failed (exit status 1)");
}

TEST(FolderTransportTest, EachMessageIsAFileOfItsOwnWithCrLfAndNameStaysInside) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "outbox";
  FolderTransport t(folder.string());
  ASSERT_TRUE(t.Send("To: a@b.c\n\nHello\n", "r1.17@host").ok());
  ASSERT_TRUE(t.Send("To: a@b.c\n\nAgain\n", "../../escape").ok());
  EXPECT_EQ(ReadFile(folder / "r1.17@host.eml"), "To: a@b.c\r\n\r\nHello\r\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "_.._.._escape.eml"));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);  // nothing but the two messages, no part left over
  // A folder that is a file cannot be written into.
  std::ofstream(dir.path() / "plain") << "x";
  EXPECT_NE(FolderTransport((dir.path() / "plain").string()).Send("x\n", "n").error.find("Not a folder"),
            std::string::npos);
}

// A hard link left under the temporary name (to a data file, say) is never
// written through: the file it names keeps its bytes.
TEST(FolderTransportTest, ALinkUnderTheTemporaryNameIsNotWrittenThrough) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "outbox";
  std::filesystem::create_directory(folder);
  std::ofstream(dir.path() / "COMPANY.DAT") << "records";
  std::filesystem::create_hard_link(dir.path() / "COMPANY.DAT", folder / "m1.eml.part");
  ASSERT_TRUE(FolderTransport(folder.string()).Send("To: a@b.c\n\nHello\n", "m1").ok());
  EXPECT_EQ(ReadFile(dir.path() / "COMPANY.DAT"), "records");
  EXPECT_EQ(ReadFile(folder / "m1.eml"), "To: a@b.c\r\n\r\nHello\r\n");
}

TEST(FromSettingTest, TheSettingElseTheUserAtTheHostWithANotice) {
  Sender s = FromSetting("Hill Office <office@hill.example>", "ann", "desk1");
  EXPECT_EQ(s.from.name, "Hill Office");
  EXPECT_EQ(s.from.address, "office@hill.example");
  EXPECT_EQ(s.notice, "");
  EXPECT_EQ(s.error, "");

  s = FromSetting("office", "ann", "desk1");
  EXPECT_EQ(s.error, "BRINMORE_MAIL_FROM is not an e-mail address: office");

  s = FromSetting(nullptr, "ann", "desk1.example");
  EXPECT_EQ(s.from.address, "ann@desk1.example");
  EXPECT_EQ(s.notice, "Mail goes out from ann@desk1.example; set BRINMORE_MAIL_FROM for another address");
  s = FromSetting("", "ann", "desk1");
  EXPECT_EQ(s.from.address, "ann@desk1");

  s = FromSetting(nullptr, "ann", "");
  EXPECT_NE(s.error.find("Set BRINMORE_MAIL_FROM"), std::string::npos);
}

}  // namespace
}  // namespace brinmore::output::mail
