// Letters as e-mail messages, read back by a real MIME parser (Python's
// email package): headers no field can add to, encodings a reader decodes
// to exactly the letter's text.
#include "output/mail/message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "support/mail.h"

namespace brinmore::output::mail {
namespace {

// An empty second field marks an address that must be accepted; otherwise it is a fragment the
// problem text has to contain. The literal in "cher.example" is split because a hex escape takes
// in every hex digit that follows, and the "c" would become part of it.
TEST(MailAddressTest, PlausibleAddressesAndWhyOthersAreNot) {
  const std::pair<const char*, const char*> cases[] = {
      {"ann@example.com", ""},
      {"o'brien+letters@mail.example.org", ""},
      {"jos\xc3\xa9@b\xc3\xbc" "cher.example", ""},  // non-ASCII on both sides
      {"", "blank"},
      {"ann.example.com", "needs an @"},
      {"ann@b@example.com", "more than one @"},
      {"@example.com", "nothing before the @"},
      {"ann@", "nothing after the @"},
      {"ann@.example.com", "not a domain"},
      {"ann@example..com", "not a domain"},
      {"ann@example.com.", "not a domain"},
      {"ann smith@example.com", "a blank"},
      {"ann@example.com\r\nBcc: x@y.org", "control character"},
      {"ann@exa\tmple.com", "control character"},
      {"<ann@example.com>", "\"<\""},
      {"ann@example.com,bob@example.com", "\",\""},
      {"ann\xff@example.com", "not UTF-8"},
  };
  for (const auto& [address, why] : cases) {
    const std::string problem = AddressProblem(address);
    if (*why == '\0') {
      EXPECT_EQ(problem, "") << address;
    } else {
      EXPECT_NE(problem.find(why), std::string::npos) << address << ": " << problem;
      // rfind from position 0 can match only at the very start, so this checks the prefix of the
      // message.
      EXPECT_EQ(problem.rfind("Not an e-mail address: ", 0), 0u) << problem;
    }
  }
  // The lengths add up as 64 + 1 + 185 + 4 = 254, the longest address accepted; one more byte in
  // the domain is refused.
  EXPECT_TRUE(PlausibleAddress(std::string(64, 'a') + "@" + std::string(185, 'b') + ".com"));   // 254
  EXPECT_FALSE(PlausibleAddress(std::string(64, 'a') + "@" + std::string(186, 'b') + ".com"));  // 255
}

TEST(MailAddressTest, AFromSettingWithOrWithoutAName) {
  // Blanks around the setting and the quotes around the name are dropped. The refused settings
  // below have an address without an @, a bracket that is never closed, and a line break followed
  // by another header.
  auto named = ParseMailbox("  \"Hill & Co\" <office@hill.example>  ");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Hill & Co");
  EXPECT_EQ(named->address, "office@hill.example");
  auto bare = ParseMailbox("office@hill.example");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "");
  EXPECT_FALSE(ParseMailbox("Office <office>"));
  EXPECT_FALSE(ParseMailbox("Office <office@hill.example"));
  EXPECT_FALSE(ParseMailbox("office@hill.example\nBcc: x@y.org"));
}

// What the parser made of a message.
std::map<std::string, std::string> Parse(const std::string& message) {
  // The directory has to live until ParseMessage has read the file, so it is a local of this
  // function and not a temporary.
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "message.eml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the parser opens it. Binary mode keeps the line ends exactly as composed.
  std::ofstream(file, std::ios::binary) << message;
  return testing::ParseMessage(file);
}

// Python's repr of a text, for the texts of these tests (ASCII quotes).
std::string Repr(const std::string& s) { return "'" + s + "'"; }

// The tests of composed messages start from this all-ASCII letter and change only the fields they
// are about, so an unchanged field should come back with these values.
Message Letter() {
  return {.from = {"Hill Office Supply", "office@hill.example"},
          .to = {"Ann Smith", "ann@example.com"},
          .subject = "Spring prices",
          .body = "Dear Ann,\n\nOur spring prices are in.\n",
          .message_id = "r1a2b3c4.17@hill.example",
          .date = 1799017200};
}

TEST(MailMessageTest, APlainLetterIsSevenBitWithItsOwnLines) {
  const Message m = Letter();
  const std::string text = Compose(m);
  auto v = Parse(text);
  // The parser reports the header names in one string, so this pins their order as well as their
  // presence.
  EXPECT_EQ(v["headers"],
            "'From,To,Subject,Date,Message-ID,MIME-Version,Content-Type,Content-Transfer-Encoding,User-Agent'");
  EXPECT_EQ(v["defects"], "0");
  EXPECT_EQ(v["to.name"], Repr("Ann Smith"));
  EXPECT_EQ(v["to.address"], Repr("ann@example.com"));
  EXPECT_EQ(v["from.name"], Repr("Hill Office Supply"));
  EXPECT_EQ(v["subject"], Repr("Spring prices"));
  EXPECT_EQ(v["message-id"], Repr("<r1a2b3c4.17@hill.example>"));
  EXPECT_EQ(v["type"], Repr("text/plain"));
  EXPECT_EQ(v["charset"], Repr("utf-8"));
  EXPECT_EQ(v["cte"], Repr("7bit"));
  // The parser gives the body as a repr, where a line break appears as a backslash and an n; hence
  // the doubled backslashes.
  EXPECT_EQ(v["body"], Repr("Dear Ann,\\n\\nOur spring prices are in.\\n"));
  EXPECT_NE(text.find("\n\nDear Ann,\n\nOur spring"), std::string::npos);  // as written, not encoded
}

TEST(MailMessageTest, NonAsciiNamesSubjectsAndTextsComeBackAsTheyWere) {
  Message m = Letter();
  m.to.name = "Jos\xc3\xa9 M\xc3\xbcller-Gonz\xc3\xa1lez de la Pe\xc3\xb1" "a y Hern\xc3\xa1ndez";
  m.subject = "Pr\xc3\xa9" "cios de primavera \xe2\x80\x94 a very long subject that goes past one header line";
  // The body gathers what quoted-printable has to handle: each "=" must itself be escaped as
  // "=3D", so the run of 50 grows to 150 characters and needs soft breaks. Blanks at a line's end,
  // a line of a single dot and one starting with "From " must also survive.
  m.body = "Estimado Jos\xc3\xa9,\n" + std::string(50, 'x') + " \xe2\x82\xac 100 " + std::string(50, '=') +
           "\nA line ending in blanks   \n.\nFrom here\n";
  // A comma separates mailboxes in an address header, so this name has to be quoted, and its own
  // quotes escaped, to come back as one name.
  m.from.name = "Hill \"Supply\", Inc.";
  const std::string text = Compose(m);
  auto v = Parse(text);
  EXPECT_EQ(v["defects"], "0");
  EXPECT_EQ(v["to.name"], "'Jos\xc3\xa9 M\xc3\xbcller-Gonz\xc3\xa1lez de la Pe\xc3\xb1" "a y Hern\xc3\xa1ndez'");
  EXPECT_EQ(v["to.address"], Repr("ann@example.com"));
  EXPECT_EQ(v["from.name"], "'Hill \"Supply\", Inc.'");
  EXPECT_EQ(v["subject"], Repr(m.subject));
  EXPECT_EQ(v["cte"], Repr("quoted-printable"));
  EXPECT_EQ(v["body"], "'Estimado Jos\xc3\xa9,\\n" + std::string(50, 'x') + " \xe2\x82\xac 100 " +
                           std::string(50, '=') + "\\nA line ending in blanks   \\n.\\nFrom here\\n'");
  // No line of the message is longer than a header line may be.
  EXPECT_LE(std::stoi(v["longest"]), 78);
}

TEST(MailMessageTest, NoFieldCanAddARecipientOrAHeader) {
  Message m = Letter();
  m.to.name = "Ann\r\nBcc: thief@evil.example";
  m.subject = "Prices\nCc: thief@evil.example\r\n\r\nfake body";
  m.from.name = "Office\rReply-To: thief@evil.example";
  const std::string text = Compose(m);
  // The leading line break matters: the injected words may remain inside a value, but must not
  // start a line. The bare "\r" also shows that Compose ends its lines with "\n" alone.
  for (const char* header : {"\nBcc:", "\nCc:", "\nReply-To:", "\r"})
    EXPECT_EQ(text.find(header), std::string::npos) << header;
  auto v = Parse(text);
  EXPECT_EQ(v["headers"],
            "'From,To,Subject,Date,Message-ID,MIME-Version,Content-Type,Content-Transfer-Encoding,User-Agent'");
  EXPECT_EQ(v["to.count"], "1");
  EXPECT_EQ(v["to.address"], Repr("ann@example.com"));
  // Each control character becomes one blank, so "\r\n" leaves two. In the subject below, "\n"
  // leaves one and "\r\n\r\n" leaves four.
  EXPECT_EQ(v["to.name"], Repr("Ann  Bcc: thief@evil.example"));
  EXPECT_EQ(v["subject"], Repr("Prices Cc: thief@evil.example    fake body"));
  EXPECT_EQ(v["body"], Repr("Dear Ann,\\n\\nOur spring prices are in.\\n"));
}

// The 200 bytes become 600 characters of escapes. A line of at most 76 characters holds 25 escapes
// (75) and the "=" of a soft break, so at least eight lines are needed. The last of them has no
// "=" at its end and must be a multiple of three long.
TEST(MailMessageTest, QuotedPrintableKeepsItsLinesShortAndItsEscapesWhole) {
  const std::string line(200, '\xc3');  // every byte an escape of three characters
  const std::string qp = QuotedPrintable(line + "\n ok \n");
  std::istringstream lines(qp);
  for (std::string l; std::getline(lines, l);) {
    EXPECT_LE(l.size(), 76u) << l;
    // A soft break never cuts an escape: "=" ends the line or starts "=XX".
    EXPECT_TRUE(l.back() == '=' || l.size() % 3 == 0 || l == " ok=20") << l;
  }
  // Only the blank before the line break is escaped; the leading one stays as it is.
  EXPECT_NE(qp.find("\n ok=20\n"), std::string::npos);
}

}  // namespace
}  // namespace brinmore::output::mail
