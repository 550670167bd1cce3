// Messages handed to a real mail transport (msmtp, configured by its own
// file) and received by a real SMTP server on 127.0.0.1, then read back by
// a real MIME parser.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "output/mail/message.h"
#include "output/mail/transport.h"
#include "support/mail.h"

namespace brinmore::output::mail {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MailDeliveryTest, ThroughMsmtpToTheServerEachMessageArrivesForItsOwnRecipientOnly) {
  auto server = testing::TestMailServer();
  if (!server) GTEST_SKIP() << "no mail server in this test run";
  SendmailTransport transport(server->sendmail);
  const std::string names[] = {"Ann Smith", "Jos\xc3\xa9 M\xc3\xbcller", "Eve\r\nBcc: thief@stolen.example"};
  const std::string body = "Our spring prices are in.\n\n.\nWith regards,\nHill Office Supply\n";
  for (int i = 0; i < 3; ++i) {
    const Message m{.from = {"Hill Office Supply", "office@hill.example"},
                    .to = {names[i], "c" + std::to_string(i) + "@delivery.example"},
                    .subject = "Spring prices \xe2\x80\x94 2027",
                    .body = body,
                    .message_id = "run1." + std::to_string(i) + "@hill.example",
                    .date = 1799017200};
    const Status s = transport.Send(Compose(m), m.message_id);
    ASSERT_TRUE(s.ok()) << s.error;
  }
  const auto files = server->Received("delivery.example", 3);
  ASSERT_EQ(files.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The envelope names the one recipient of the To header, no other.
    EXPECT_EQ(ReadFile(files[i].string() + ".rcpt"), "c" + std::to_string(i) + "@delivery.example\n");
    auto v = testing::ParseMessage(files[i]);
    EXPECT_EQ(v["defects"], "0");
    EXPECT_EQ(v["to.count"], "1");
    EXPECT_EQ(v["to.address"], "'c" + std::to_string(i) + "@delivery.example'");
    EXPECT_EQ(v["from.address"], "'office@hill.example'");
    EXPECT_EQ(v["subject"], "'Spring prices \xe2\x80\x94 2027'");
    EXPECT_EQ(v["message-id"], "'<run1." + std::to_string(i) + "@hill.example>'");
    EXPECT_EQ(v["body"], "'Our spring prices are in.\\n\\n.\\nWith regards,\\nHill Office Supply\\n'");
  }
  EXPECT_EQ(testing::ParseMessage(files[1])["to.name"], "'Jos\xc3\xa9 M\xc3\xbcller'");
  EXPECT_EQ(testing::ParseMessage(files[2])["to.name"], "'Eve  Bcc: thief@stolen.example'");
  EXPECT_TRUE(server->Received("stolen.example").empty());
}

TEST(MailDeliveryTest, AServerThatRefusesTheRecipientFailsTheMessageInTheTransportsWords) {
  auto server = testing::TestMailServer();
  if (!server) GTEST_SKIP() << "no mail server in this test run";
  // msmtp refuses a message whose To header holds no address it can use.
  SendmailTransport transport(server->sendmail);
  const Status s = transport.Send("From: a@b.example\nTo: undisclosed-recipients:;\nSubject: x\n\nx\n", "id");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.error.find("msmtp"), std::string::npos) << s.error;
}

}  // namespace
}  // namespace brinmore::output::mail
