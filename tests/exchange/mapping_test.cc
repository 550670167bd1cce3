// The mapping of records to cards and of cards to vCard and CSV text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "exchange/cards.h"
#include "exchange/read.h"
#include "exchange/write.h"
#include "support/temp_dir.h"

namespace brinmore::exchange {
namespace {

// The lines of a card, unfolded, without the CRLF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    // A last line without CRLF fails the test and ends the loop; going on from npos would not move
    // forward properly.
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CRLF";
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    // 75 bytes is the longest line the vCard standard recommends, not counting the CRLF. The blank
    // that opens a continuation line counts.
    EXPECT_LE(line.size(), 75u) << line;
    // A leading blank marks a continuation. It is dropped and the rest joined to the line before.
    // At the start of the text there is no such line, so the line is kept as it is.
    if (line.starts_with(" ") && !out.empty()) out.back() += line.substr(1);
    else out.push_back(line);
    at = end + 2;
  }
  return out;
}

// A contact with values that need care in one format or the other: a comma in the company, a
// semicolon inside a category, a line break in a note, and a second phone without an extension.
// Tests change single fields of it.
Card Smith() {
  Card c;
  c.number = 7;
  c.uid = "urn:uuid:00000000-0000-0000-0000-010000000007";
  c.last = "Smith";
  c.first = "John";
  c.initial = "Q";
  c.salutation = "Mr.";
  c.company = "Acme, Inc.";
  c.position = "Buyer";
  c.suite = "Suite 4";
  c.street = "1 Main St.";
  c.city = "Boston";
  c.state = "MA";
  c.zip = "02110";
  c.phones = {{"617-555-0101", "12"}, {"617-555-0102", ""}, {"617-555-0103", "3"}};
  c.categories = {"Golf; Tennis", "Vendor"};
  c.notes = {{dates::FromCivil(2026, 12, 1), "Called back.\nWants a quote"}, {dates::FromCivil(2026, 3, 2), "First call"}};
  c.letter_name = "L";
  c.send_letters = "Y";
  c.last_contact = dates::FromCivil(2026, 12, 1);
  return c;
}

TEST(VcardTest, EveryPropertyOfAContactInBothVersions) {
  struct Case {
    VcardVersion version;
    std::vector<std::string> expected;
  };
  // Lines that are the same in both versions. Commas and semicolons inside a value get a backslash
  // and a line break becomes "\n", while the comma between the two categories stays bare because
  // it separates them.
  const std::vector<std::string> common = {
      "UID:urn:uuid:00000000-0000-0000-0000-010000000007",
      "FN:John Q Smith",
      "N:Smith;John;Q;;",
      "ORG:Acme\\, Inc.",
      "TITLE:Buyer",
      "CATEGORIES:Golf\\; Tennis,Vendor",
      "NOTE:2026-12-01: Called back.\\nWants a quote",
      "NOTE:2026-03-02: First call",
      "X-BRINMORE-SALUTATION:Mr.",
      "X-BRINMORE-LETTERNAME:L",
      "X-BRINMORE-SENDLETTERS:Y",
      "X-BRINMORE-LASTCONTACT:2026-12-01",
      "X-BRINMORE-NUMBER:7",
  };
  // The first entry of each list must be the VERSION line, because the loop compares it by
  // position. Version 4 writes phones as tel: URIs with PREF counting up from 1; version 3 writes
  // the number as text with " x12" for the extension.
  const Case cases[] = {
      {VcardVersion::k4,
       {"VERSION:4.0", "ADR;TYPE=work:;Suite 4;1 Main St.;Boston;MA;02110;",
        "TEL;VALUE=uri;TYPE=work,voice;PREF=1:tel:+1-617-555-0101;ext=12",
        "TEL;VALUE=uri;TYPE=work,voice;PREF=2:tel:+1-617-555-0102",
        "TEL;VALUE=uri;TYPE=work,voice;PREF=3:tel:+1-617-555-0103;ext=3"}},
      {VcardVersion::k3,
       {"VERSION:3.0", "ADR;TYPE=WORK:;Suite 4;1 Main St.;Boston;MA;02110;",
        "TEL;TYPE=WORK,VOICE:617-555-0101 x12", "TEL;TYPE=WORK,VOICE:617-555-0102",
        "TEL;TYPE=WORK,VOICE:617-555-0103 x3"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = Lines(VcardText(Smith(), c.version));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "BEGIN:VCARD");
    EXPECT_EQ(lines[1], c.expected[0]) << "VERSION comes right after BEGIN";
    EXPECT_EQ(lines.back(), "END:VCARD");
    std::vector<std::string> want = common;
    want.insert(want.end(), c.expected.begin(), c.expected.end());
    // The lines are looked for anywhere, so apart from BEGIN, VERSION and END their order is free.
    for (const std::string& w : want) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
    // Finding the expected lines would not reveal an extra one. The counts do: three phones, and
    // no link to another card, which belongs to other contacts.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("TEL"); }), 3);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("RELATED") || l.starts_with("X-BRINMORE-RELATED"); }), 0);
  }
}

// A number kept without its area code is written as the local number it
// is, and reads back as it was.
TEST(VcardTest, ALocalNumberIsNoNumberOfAreaCodeZero) {
  Card c = Smith();
  // 000 stands in the area code's place when there is none. It is dropped on writing,
  // "000-555-0188" becoming "555-0188", and put back on reading.
  c.phones = {{"000-555-0188", "12"}, {"000-555-0189", ""}};
  const struct {
    VcardVersion version;
    std::vector<std::string> tels;
  } cases[] = {{VcardVersion::k4, {"TEL;TYPE=work,voice;PREF=1:555-0188 x12", "TEL;TYPE=work,voice;PREF=2:555-0189"}},
               {VcardVersion::k3, {"TEL;TYPE=WORK,VOICE:555-0188 x12", "TEL;TYPE=WORK,VOICE:555-0189"}}};
  for (const auto& k : cases) {
    const std::string text = VcardText(c, k.version);
    const std::vector<std::string> lines = Lines(text);
    for (const std::string& w : k.tels) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
    std::vector<ReadCard> cards;
    std::vector<std::string> unknown;
    std::string error;
    // The text just written goes through the reader, so both directions are held to the same form.
    // The extension must come back as a field of its own.
    ASSERT_TRUE(ReadContacts("x.vcf", text, cards, unknown, error)) << error;
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(cards[0].card.phones.size(), 2u);
    EXPECT_EQ(cards[0].card.phones[0].number, "000-555-0188");
    EXPECT_EQ(cards[0].card.phones[0].ext, "12");
    EXPECT_EQ(cards[0].card.phones[1].number, "000-555-0189");
  }
}

TEST(VcardTest, AnOtherContactPointsAtItsCompanyCard) {
  Card o;
  o.kind = Card::Kind::kOther;
  o.number = 3;
  o.company_number = 7;
  o.uid = "urn:uuid:u-other";
  // This UID, not company_number, becomes the link between the cards. The number is written as
  // well, but as a property of its own.
  o.related_uid = "urn:uuid:u-company";
  o.last = "Doe";
  o.company = "Acme";
  o.comment = "Night shift";
  o.phones = {{"617-555-0199", "77"}};
  const struct {
    VcardVersion version;
    std::string related;
  } cases[] = {{VcardVersion::k4, "RELATED;TYPE=co-worker:urn:uuid:u-company"},
               {VcardVersion::k3, "X-BRINMORE-RELATED:urn:uuid:u-company"}};
  for (const auto& c : cases) {
    const std::vector<std::string> lines = Lines(VcardText(o, c.version));
    // The elements are spelled out as std::string because the loop needs a braced list of one
    // type. "N:Doe;;;;" keeps its four separators although only the last name is filled.
    for (const std::string& w : {c.related, std::string("FN:Doe"), std::string("N:Doe;;;;"), std::string("ORG:Acme"),
                                 std::string("X-BRINMORE-COMMENT:Night shift"),
                                 std::string("X-BRINMORE-CONTACT-NUMBER:3"), std::string("X-BRINMORE-COMPANY-NUMBER:7")})
      EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
    for (const std::string& l : lines) EXPECT_FALSE(l.starts_with("X-BRINMORE-NUMBER")) << "that is a contact's";
  }
}

TEST(VcardTest, FoldingNeverSplitsACharacterAndUnfoldsToTheLine) {
  // Lengths of 75 and 76 lie on either side of the limit, the first fitting on one line and the
  // second not. The long line mixes characters of two, three and four bytes.
  const std::vector<std::string> lines = {std::string(200, 'a'), "NOTE:" + std::string(100, 'x') + "ééééé€€€€😀😀😀" + std::string(60, 'y'),
                                          std::string(75, 'b'), std::string(76, 'c')};
  for (const std::string& line : lines) {
    const std::string folded = Fold(line) + "\r\n";
    // at + 3 is the first byte after the CRLF and the blank. In UTF-8 a byte whose top two bits
    // are 10 continues a character, so finding one there would mean that the fold had cut the
    // character in two.
    for (size_t at = folded.find("\r\n "); at != std::string::npos; at = folded.find("\r\n ", at + 1))
      EXPECT_NE(static_cast<unsigned char>(folded[at + 3]) & 0xC0, 0x80) << "a continuation byte starts a line";
    // Lines() also checks the length of each folded line, so this call tests the limit as well as
    // the unfolding.
    const std::vector<std::string> back = Lines(folded);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], line);
  }
}

// A note without a date goes out with the separator alone (": text") and
// comes back as the same note, however often it goes round.
TEST(NotesTest, AnUndatedNoteComesBackTheSameInEveryFormat) {
  Card c;
  c.last = "Avery";
  // Date 0 means no date. The text has a ": " of its own, so a reader that took the words before
  // it for a date would lose "no date".
  c.notes = {{dates::FromCivil(2026, 11, 2), "met at the fair"}, {0, "no date: kept as typed"}};
  // Pairs a file name with a writer. A CSV row can't be read without its header, so that writer
  // puts the header in front.
  const std::vector<std::pair<std::string, std::function<std::string(const Card&)>>> ways = {
      {"x.vcf", [](const Card& x) { return VcardText(x, VcardVersion::k4); }},
      {"x.vcf", [](const Card& x) { return VcardText(x, VcardVersion::k3); }},
      {"x.csv", [](const Card& x) { return CsvHeader() + CsvRow(x); }},
  };
  for (const auto& [name, write] : ways) {
    SCOPED_TRACE(name);
    Card card = c;
    // Each round writes what the last one read. A separator left in the text, or one added on
    // writing, would pile up and show by the second round.
    for (int round = 0; round < 3; ++round) {
      std::vector<ReadCard> cards;
      std::vector<std::string> unknown;
      std::string error;
      ASSERT_TRUE(ReadContacts(name, write(card), cards, unknown, error)) << error;
      ASSERT_EQ(cards.size(), 1u);
      card = cards[0].card;
      ASSERT_EQ(card.notes.size(), 2u);
      EXPECT_EQ(card.notes[0].text, "met at the fair");
      EXPECT_EQ(card.notes[1].date, 0);
      EXPECT_EQ(card.notes[1].text, "no date: kept as typed");
    }
  }
}

TEST(CsvTest, HeaderAndQuoting) {
  EXPECT_TRUE(CsvHeader().starts_with("UID,Number,Last Name,First Name,Initial,Salutation,Company,Position,Suite,Street,"));
  EXPECT_TRUE(CsvHeader().ends_with(",Letter Name,Send Letters,Notes,E-mail\r\n"));
  Card c = Smith();
  // Has quotes but no comma, so it tests quoting on its own.
  c.position = "He said \"yes\"";
  const std::string row = CsvRow(c);
  // Fields with a comma, a quote or a line break are quoted, and inner quotes are doubled. "Golf;
  // Tennis" needs neither. Notes share one field with an empty line between them, and the row ends
  // in an empty E-mail field.
  EXPECT_EQ(row,
            "urn:uuid:00000000-0000-0000-0000-010000000007,7,Smith,John,Q,Mr.,\"Acme, Inc.\",\"He said \"\"yes\"\"\","
            "Suite 4,1 Main St.,Boston,MA,02110,617-555-0101,12,617-555-0102,,617-555-0103,3,Golf; Tennis,Vendor,,,,,"
            "2026-12-01,,L,Y,\"2026-12-01: Called back.\nWants a quote\n\n2026-03-02: First call\",\r\n");
}

// Cards read from the data files: the contact, its notes newest first, its
// other contacts with their own notes, and identifiers that stay.
class CardsFromFiles : public ::testing::Test {
 protected:
  // The files must exist before they are opened. A failed ASSERT in SetUp() keeps the test body
  // from running on files that aren't there.
  void SetUp() override {
    ASSERT_TRUE(files::CreateEmptyFiles(temp_.path()));
    ASSERT_EQ(OpenShared(files_), "");
  }
  // Adds the record directly, without asking whether the contact exists, which lets the test leave
  // an orphaned note behind. A `con` of 0 makes it a note of the contact itself. A failed ASSERT
  // returns from this helper, not from the test.
  void AddNote(int32_t com, int32_t con, int32_t date, const std::string& text) {
    files_.NTS.Clear();
    files_.NTS.COMNUMBER = com;
    files_.NTS.CONNUMBER = con;
    files_.NTS.DATE = date;
    files_.NTS.NOTE = text;
    files_.NTS.Add();
    ASSERT_EQ(engine_.ErrorCode(), 0) << engine_.Error();
  }
  // Collects the cards in the order they are handed out. Returning true asks for the next one, and
  // an empty result from ForEachCard() means that no error came up. `data_set` goes into the UIDs.
  std::vector<Card> All(std::string_view data_set) {
    std::vector<Card> out;
    EXPECT_EQ(ForEachCard(files_, data_set, [&](const Card& c) {
                out.push_back(c);
                return true;
              }),
              "");
    return out;
  }
  // The order of these three matters: members are built from top to bottom, the engine needs the
  // directory and the files need the engine. They are destroyed the other way round.
  testing::TempDir temp_;
  record::Engine engine_{temp_.path()};
  files::DataFiles files_{engine_};
};

TEST_F(CardsFromFiles, AContactWithItsOtherContactsAndNotes) {
  files::CompanyFile& COM = files_.COM;
  // Zeta is added first and gets number 1, Alpha number 2. The cards must come in that order,
  // which shows that they go by number and not by name.
  for (const char* last : {"Zeta", "Alpha"}) {
    COM.Clear();
    COM.LASTNAME = last;
    COM.FIRSTNAME = "Ann";
    COM.COMPANY = "Acme";
    files::SetPhone(COM.PHONE1, "6175550101");
    COM.EXT1 = "12";
    files::SetPhone(COM.PHONE3, "6175550103");
    COM.DESC2 = "Vendor";
    COM.DESC5 = "Golf";
    ASSERT_TRUE(files::AddContact(files_)) << engine_.Error();
  }
  files_.CON.Clear();
  files_.CON.LASTNAME = "Doe";
  files_.CON.COMNUMBER = 2;
  files::SetPhone(files_.CON.PHONE, "6175550199");
  ASSERT_TRUE(files::AddOtherContact(files_)) << engine_.Error();
  const int32_t other = files_.CON.NUMBER;
  // The older note is added first, so reading the notes in the order they were added would not
  // give the newest first that is expected below.
  AddNote(2, 0, dates::FromCivil(2026, 1, 5), "older");
  AddNote(2, other, dates::FromCivil(2026, 2, 5), "about Doe");
  // "line one" has 8 characters and 42 blanks fill it up to 50, where "line two" begins. The card
  // must turn that filling into a line break.
  AddNote(2, 0, dates::FromCivil(2026, 3, 5), std::string("line one") + std::string(42, ' ') + "line two");
  // There is no contact 3, so this note must not turn up on any card.
  AddNote(3, 0, dates::FromCivil(2026, 3, 5), "left over from a deleted contact");

  const std::vector<Card> cards = All("0123456789abcdef0123456789abcdef");
  // Zeta, Alpha and then Doe.
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].last, "Zeta");
  EXPECT_TRUE(cards[0].notes.empty());
  const Card& alpha = cards[1];
  EXPECT_EQ(alpha.number, 2);
  // The first 20 digits of the data set's identifier fill the first four groups, and the last
  // group ends in the contact's number, 2. The same data set and number therefore give the same
  // UID at each export.
  EXPECT_EQ(alpha.uid, "urn:uuid:01234567-89ab-cdef-0123-010000000002");
  ASSERT_EQ(alpha.phones.size(), 2u) << "the blank second phone is left out";
  EXPECT_EQ(alpha.phones[0].number, "617-555-0101");
  EXPECT_EQ(alpha.phones[0].ext, "12");
  EXPECT_EQ(alpha.phones[1].number, "617-555-0103");
  // DESC2 and DESC5 were filled. The empty fields between them leave no gaps, and the order is
  // that of the fields.
  EXPECT_EQ(alpha.categories, (std::vector<std::string>{"Vendor", "Golf"}));
  // Doe's note carries the same contact number, 2, and is kept apart by the number of the other
  // contact.
  ASSERT_EQ(alpha.notes.size(), 2u);
  EXPECT_EQ(alpha.notes[0].text, "line one\nline two");
  EXPECT_EQ(alpha.notes[1].text, "older");
  const Card& doe = cards[2];
  EXPECT_EQ(doe.kind, Card::Kind::kOther);
  EXPECT_EQ(doe.related_uid, alpha.uid);
  EXPECT_EQ(doe.company, "Acme");
  EXPECT_EQ(doe.uid, Uid("0123456789abcdef0123456789abcdef", UidKind::kOther, other));
  ASSERT_EQ(doe.notes.size(), 1u);
  EXPECT_EQ(doe.notes[0].text, "about Doe");
  // Contacts and other contacts are numbered separately, so the two can share a number. The kind
  // has to be part of the UID, or an import could take one for the other.
  EXPECT_NE(doe.uid, Uid("0123456789abcdef0123456789abcdef", UidKind::kContact, other));
}

}  // namespace
}  // namespace brinmore::exchange
