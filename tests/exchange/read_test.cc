// Reading vCards and CSV from other programs, bad input, and random damage.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/read.h"
#include "exchange/write.h"

namespace brinmore::exchange {
namespace {

// Feeds sample files and hand-written text to ReadContacts and checks the cards it returns, what
// it says it left out or assumed, and the message with which it refuses. Most tests walk a table
// of cases, and those that expect success go through Read, which fails the test on a refusal. The
// refusal tests call ReadContacts directly to see the error. The last test damages the samples and
// some text of our own writer at random, and asks only for valid text or a refusal that names a
// line.
std::string Sample(const std::string& name) {
  std::ifstream in(std::string(EXCHANGE_SAMPLES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A refusal is recorded as a failure but does not stop the caller, which gets whatever cards there
// are; a test that indexes the result is better off asserting its size first. The list of skipped
// columns is handed back only to callers that pass a vector for it.
std::vector<ReadCard> Read(const std::string& name, const std::string& text, std::vector<std::string>* unknown = nullptr) {
  std::vector<ReadCard> cards;
  std::vector<std::string> skipped;
  std::string error;
  EXPECT_TRUE(ReadContacts(name, text, cards, skipped, error)) << name << ": " << error;
  if (unknown) *unknown = skipped;
  return cards;
}

TEST(ReadTest, CardsAndRowsOfOtherPrograms) {
  struct Expect {
    std::string file;
    size_t index;
    std::string last, first, initial, company, position;
    std::vector<std::string> phones;  // number[ xEXT]
    std::string suite, street, city, state, zip;
    std::vector<std::string> categories;
    std::string note;  // the first note's text
    // The defaults here and on email let a row stop after the note. Such a row still demands that
    // nothing was dropped and no e-mail address was read.
    std::vector<std::string> dropped = {};  // what no field holds, told
    std::string email = {};
  };
  const Expect cases[] = {
      {"phone-android-21.vcf", 0, "Müller", "Jürgen", "", "Alpenblick Reisen GmbH", "Sales Director",
       {"895-550-1234", "515-550-9876"}, "Gebäude 3", "Leopoldstraße 12", "München", "", "80802", {},
       "Met at the trade fair.\nCall in spring about the new catalogue.", {"country (ADR)"}},
      {"phone-android-21.vcf", 1, "Okafor", "Ngozi", "", "", "", {"000-555-0142"}, "", "", "", "", "", {}, ""},
      {"phone-ios-30.vcf", 0, "Delacroix-Whitfield", "Anne-Marie", "C", "Harbor Light Medical, Inc.", "Chief of Staff",
       {"207-555-0177", "207-555-0178 x204", "207-555-0179"}, "Suite 400", "1 Harbor Plaza Building B", "Portland", "ME",
       "04101", {"Healthcare", "Referral"}, "Prefers calls before 10am; assistant is Ray.\nReferred by Kim, 2024.",
       {"organizational unit (ORG)", "PHOTO", "country (ADR)"}, "amdw@example.org"},
      {"phone-ios-30.vcf", 1, "", "", "", "Northwind Printing", "", {"312-555-0100"}, "", "400 W Lake St", "Chicago",
       "IL", "60606", {}, ""},
      {"mail-40.vcf", 0, "Brennan", "Siobhan", "", "Brennan & Daughters Hardware", "",
       {"617-555-0123 x42", "617-555-0199"}, "", "12 Elm St.", "Somerville", "MA", "02143",
       {"Hardware", "Wholesale", "Key Account"}, "", {"country (ADR)"}},
      {"mail-40.vcf", 1, "", "", "", "Lakeside Inn", "Front Desk, Lakeside Inn", {"802-555-0111"}, "", "", "", "", "", {}, ""},
      {"google.csv", 0, "Ortega", "Luis", "", "Ortega, Ortega & Sons", "Owner",
       {"505-555-0133", "505-555-0134", "505-555-0135"}, "", "1200 Camino Real", "Santa Fe", "NM", "87501",
       {"Prospects"}, "Second visit booked.\nWants the blue brochure, not the green one.", {}, "lo@example.com"},
      {"google.csv", 1, "Kim", "Jade", "", "", "", {"000-555-0188"}, "", "", "", "", "", {}, ""},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.file + " card " + std::to_string(e.index + 1));
    const std::vector<ReadCard> cards = Read(e.file, Sample(e.file));
    // A missing card ends the whole test, later rows included, because the index below would run
    // past the vector.
    ASSERT_GT(cards.size(), e.index);
    const Card& c = cards[e.index].card;
    EXPECT_EQ(c.last, e.last);
    EXPECT_EQ(c.first, e.first);
    EXPECT_EQ(c.initial, e.initial);
    EXPECT_EQ(c.company, e.company);
    EXPECT_EQ(c.position, e.position);
    std::vector<std::string> phones;
    // Joined the way the table writes it: number 207-555-0178 with extension 204 becomes
    // 207-555-0178 x204.
    for (const Phone& p : c.phones) phones.push_back(p.number + (p.ext.empty() ? "" : " x" + p.ext));
    EXPECT_EQ(phones, e.phones);
    EXPECT_EQ(c.suite, e.suite);
    EXPECT_EQ(c.street, e.street);
    EXPECT_EQ(c.city, e.city);
    EXPECT_EQ(c.state, e.state);
    EXPECT_EQ(c.zip, e.zip);
    EXPECT_EQ(c.categories, e.categories);
    EXPECT_EQ(c.notes.empty() ? "" : c.notes[0].text, e.note);
    EXPECT_EQ(cards[e.index].dropped, e.dropped);
    EXPECT_EQ(c.email, e.email);
  }
  // Phones from abroad are marked: they do not fit the picture.
  const std::vector<ReadCard> android = Read("a.vcf", Sample("phone-android-21.vcf"));
  // This number has twelve digits. Its last ten, 8955501234, are the 895-550-1234 that the table
  // above expects in number, while typed keeps the text as the card had it. A number that fits
  // leaves typed empty, as the next line checks.
  EXPECT_EQ(android[0].card.phones[0].typed, "+49 89 5550 1234");
  EXPECT_EQ(android[1].card.phones[0].typed, "");

  std::vector<std::string> unknown;
  const std::vector<ReadCard> outlook = Read("outlook.csv", Sample("outlook.csv"), &unknown);
  ASSERT_FALSE(outlook.empty());
  EXPECT_FALSE(outlook[0].card.last.empty());
  EXPECT_EQ(outlook[0].card.email, "priya@example.net");
  // Columns the reader does not know come back in a list for the whole file, unlike dropped, which
  // belongs to one card. Home Fax must be on it and Business Phone must not.
  EXPECT_NE(std::find(unknown.begin(), unknown.end(), "Home Fax"), unknown.end());
  EXPECT_EQ(std::find(unknown.begin(), unknown.end(), "Business Phone"), unknown.end());
}

TEST(ReadTest, ThePreferredAddressIsTakenAndEachOtherIsToldAsLeftOut) {
  // Each version marks preference its own way: PREF=1 in 4.0, where the lower number wins and an
  // unmarked address loses, pref among the types in 3.0, and a bare PREF in 2.1. Without a mark
  // the first address is taken. The second row leaves out two addresses yet expects one entry, so
  // dropped names the kind of thing lost and does not count it. A mailto: prefix is not part of
  // the address.
  const struct {
    std::string version, emails, chosen;
    std::vector<std::string> dropped;
  } cases[] = {
      {"4.0", "EMAIL:a@x.example\r\n", "a@x.example", {}},
      {"4.0", "EMAIL;TYPE=work:a@x.example\r\nEMAIL;PREF=1:b@x.example\r\nEMAIL;PREF=2:c@x.example\r\n", "b@x.example",
       {"another e-mail address (EMAIL)"}},
      {"3.0", "EMAIL;TYPE=INTERNET:a@x.example\r\nEMAIL;TYPE=INTERNET,pref:b@x.example\r\n", "b@x.example",
       {"another e-mail address (EMAIL)"}},
      {"2.1", "EMAIL;INTERNET:a@x.example\r\nEMAIL;PREF;INTERNET:b@x.example\r\n", "b@x.example",
       {"another e-mail address (EMAIL)"}},
      {"3.0", "EMAIL:a@x.example\r\nEMAIL:b@x.example\r\n", "a@x.example", {"another e-mail address (EMAIL)"}},
      // The same address twice is one address; a blank one is none.
      {"3.0", "EMAIL;TYPE=work:a@x.example\r\nEMAIL;TYPE=home:a@x.example\r\nEMAIL:\r\n", "a@x.example", {}},
      {"4.0", "EMAIL:mailto:a@x.example\r\n", "a@x.example", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emails);
    // Every case gets the same N line, because a card without a name would be refused before its
    // addresses could be compared.
    const std::vector<ReadCard> cards =
        Read("x.vcf", "BEGIN:VCARD\r\nVERSION:" + c.version + "\r\nN:Doe;Jane;;;\r\n" + c.emails + "END:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].card.email, c.chosen);
    EXPECT_EQ(cards[0].dropped, c.dropped);
  }
}

TEST(ReadTest, WhatNoFieldHoldsIsToldCardByCard) {
  // PRODID and REV stand in every card built on this and in no expected list: they are passed over
  // without being told.
  const std::string v3 = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//x//y\r\nREV:2026-01-01\r\n";
  // In the second row the blank before the first END:VCARD makes that line a continuation of
  // PHOTO, so the card ends only at the next one. The group prefix item1 is not part of the name
  // told, and its label is not told at all. In the third row the work address wins over the home
  // address before it, so the post office box and country told are those of the work address. Two
  // further TITLE lines, one a repeat, give a single entry. The nested VALARM is covered by the
  // entry for its VEVENT.
  const struct {
    std::string name, text;
    // Compared in order. Parts of the address come after the whole properties, even after those
    // that follow ADR in the card.
    std::vector<std::string> dropped;
  } cases[] = {
      {"x.vcf", v3 + "N:Doe;Jane;;;\r\nEND:VCARD\r\n", {}},
      {"x.vcf",
       v3 + "N:Doe;Jane;Ann,Beth;Dr.,Prof.;PhD\r\nEMAIL:j@x.example\r\nitem1.URL:http://x.example\r\n"
            "item1.X-ABLABEL:_$!<HomePage>!$_\r\nBDAY:1970-01-01\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n END:VCARD\r\n"
            "END:VCARD\r\n",
       {"more additional names (N)", "more name prefixes (N)", "name suffix (N)", "URL", "BDAY", "PHOTO"}},
      {"x.vcf",
       v3 + "N:Doe;Jane;;;\r\nORG:Acme;Sales\r\nTITLE:Buyer\r\nTITLE:Boss\r\nTITLE:Buyer\r\n"
            "ADR;TYPE=HOME:;;1 Home Rd;Here;;;\r\nADR;TYPE=WORK:PO Box 9;Suite 2;1 Main St;Boston;MA;02110;USA\r\n"
            "TEL:n/a\r\nTEL:617-555-0101\r\nX-BRINMORE-COLOUR:red\r\nEND:VCARD\r\n",
       {"organizational unit (ORG)", "a second TITLE", "a second address (ADR)", "a telephone without digits (TEL)",
        "X-BRINMORE-COLOUR", "post office box (ADR)", "country (ADR)"}},
      {"x.vcf",
       v3 + "N:Doe;Jane;;;\r\nBEGIN:VEVENT\r\nSUMMARY:Lunch\r\nBEGIN:VALARM\r\nN:Alarm;;;;\r\nEND:VALARM\r\n"
            "TEL:999-555-0000\r\nEND:VEVENT\r\nTEL:617-555-0101\r\nEND:VCARD\r\n",
       {"an embedded VEVENT"}},
      {"x.csv", "Last Name,E-mail Address,Phone 1 - Type,Phone 1 - Value\r\nDoe,j@x.example,Work,617-555-0101\r\n",
       {}},
      {"x.csv", "Last Name,Email,E-mail 2 Address\r\nDoe,j@x.example,k@x.example\r\n", {"E-mail 2 Address"}},
      {"x.csv", "Last Name,E-mail Address,Street\r\nDoe,,\"1 Main St\nBuilding B\"\r\n", {}},
      {"x.csv", "Last Name,Address 1 - Formatted,Address 1 - City\r\nDoe,1 Main St Boston,Boston\r\n", {}},
      {"x.csv", "Last Name,Address 1 - Formatted\r\nDoe,1 Main St Boston\r\n", {"Address 1 - Formatted"}},
      {"x.csv", "Last Name,First Name\r\nDoe,Jane,j@x.example,,617-555-0101\r\n", {"values beyond the header's columns"}},
      {"x.csv", "Last Name,First Name\r\nDoe,Jane,,\r\n", {}},
  };
  // The CSV rows show when a column counts as lost. A formatted address is told only if no column
  // holds the address in parts: beside a City column it is silent, alone it is dropped. Cells
  // beyond the header are told only if one has a value, so a row that merely ends in extra commas
  // loses nothing. A phone's type column is not told either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<ReadCard> cards = Read(c.name, c.text);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].dropped, c.dropped);
  }
  // What an embedded object holds is not the contact's.
  const ReadCard embedded = Read("x.vcf", v3 + "N:Doe;Jane;;;\r\nBEGIN:VEVENT\r\nN:Other;;;;\r\nTEL:999-555-0000\r\n"
                                              "END:VEVENT\r\nTEL:617-555-0101\r\nEND:VCARD\r\n")[0];
  // The event's own N comes after Doe and must not replace it, and its TEL must not become a
  // second phone.
  EXPECT_EQ(embedded.card.last, "Doe");
  ASSERT_EQ(embedded.card.phones.size(), 1u);
  EXPECT_EQ(embedded.card.phones[0].number, "617-555-0101");
  // A street of two lines keeps both.
  EXPECT_EQ(Read("x.csv", "Last Name,Street\r\nDoe,\"1 Main St\nBuilding B\"\r\n")[0].card.street,
            "1 Main St Building B");
  // Our own cards hold nothing that is left out.
  Card own;
  own.uid = "urn:uuid:00000000-0000-0000-0000-010000000007";
  own.last = "Smith";
  own.company = "Acme";
  own.suite = "Suite 4";
  own.phones = {{"617-555-0101", "12"}};
  // These less common fields are filled too, so that anything written for them which the reader
  // did not take would show up in dropped.
  own.salutation = "Mr.";
  own.letter_name = "L";
  own.next_contact = 20000;
  own.number = 7;
  for (const VcardVersion v : {VcardVersion::k3, VcardVersion::k4})
    EXPECT_EQ(Read("own.vcf", VcardText(own, v))[0].dropped, std::vector<std::string>{});
  EXPECT_EQ(Read("own.csv", CsvHeader() + CsvRow(own))[0].dropped, std::vector<std::string>{});
}

TEST(ReadTest, BadInputNamesTheLineAndIsRefused) {
  const std::string ok = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nEND:VCARD\r\n";
  const struct {
    std::string name, text, message;
  } cases[] = {
      {"x.vcf", "hello world\r\n", "line 1: not a property"},
      {"x.vcf", "FOO:bar\r\n", "line 1: not a vCard file"},
      {"x.vcf", ok + "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:555\r\nEND:VCARD\r\n", "line 5 (card 2): a card without a name"},
      {"x.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a long\r\nnote folded without a blank\r\nN:X;;;;\r\nEND:VCARD\r\n",
       "line 4 (card 1): not a property"},
      {"x.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;;;;\r\nEND:VCARD\r\n", "line 3 (card 1): invalid UTF-8"},
      {"x.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nN:" + std::string(kMaxLine + 10, 'a') + "\r\nEND:VCARD\r\n",
       "line 3 (card 1): a line longer than"},
      {"x.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;;;;\r\n", "line 1 (card 1): the card has no END:VCARD"},
      {"x.vcf", "BEGIN:VCARD\r\nVERSION:5.0\r\nEND:VCARD\r\n", "line 2 (card 1): vCard version 5.0"},
      {"x.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=NO-SUCH-SET:Doe\r\nEND:VCARD\r\n",
       "line 3 (card 1): text not in its character set"},
      {"x.csv", "Colour,Size\r\nred,big\r\n", "line 1: not a CSV file of contacts"},
      {"x.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n", "line 1: an iCalendar file, which --import does not read"},
      {"x.txt", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "line 1: an iCalendar file"},
      {"x.csv", "Last Name,First Name\r\nDoe,\"Jane\r\n", "line 2 (card 1): a quoted field never ends"},
      {"x.csv", "Last Name,First Name\r\nDoe,Jane\r\nM\xC3,x\r\n", "line 3: invalid UTF-8"},
      {"x.csv", "Last Name,First Name,City\r\n,,Boston\r\n", "line 2 (card 1): a row without a name"},
  };
  for (const auto& c : cases) {
    std::vector<ReadCard> cards;
    std::vector<std::string> unknown;
    std::string error;
    EXPECT_FALSE(ReadContacts(c.name, c.text, cards, unknown, error)) << c.message;
    // Only the beginning is compared, so a table entry may leave out the rest of the message. The
    // output is cut at 200 characters to keep a long error from flooding the log.
    EXPECT_TRUE(error.starts_with(c.message)) << "got: " << error.substr(0, 200) << "\nwanted: " << c.message;
  }
}

// What exporters leave unsaid is read as they meant it, and said: a card
// without VERSION as 3.0; text of a 2.1 card that names no character set
// and is not UTF-8 in the set the card's other properties name, else in
// Windows-1252; an initial with its full stop as the letter.
TEST(ReadTest, WhatOtherProgramsLeaveUnsaidIsReadAsTheyMeantIt) {
  // In the second row N comes before the ADR that names the character set, so a property's set can
  // depend on a later line of the card. In the third, byte 0x80 is the euro sign in Windows-1252
  // and only a control character in ISO-8859-1, which tells the two apart; as UTF-8 it is E2 82
  // AC. The last row is valid UTF-8 already, so read_as stays empty.
  const struct {
    const char* what;
    std::string text;
    std::string last, initial;
    bool version_assumed;
    std::vector<std::string> read_as;
  } cases[] = {
      {"no VERSION", "BEGIN:VCARD\r\nN:Doe;Jane;C.;;\r\nEND:VCARD\r\n", "Doe", "C", true, {}},
      {"the card's set", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xFCller;Jan;;;\r\nADR;CHARSET=ISO-8859-1:;;K\xF6nigsweg 1;;;;\r\nEND:VCARD\r\n",
       "M\xC3\xBCller", "", false, {"N (ISO-8859-1)"}},
      {"no set at all", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:\x80uro;Jan;;;\r\nEND:VCARD\r\n", "\xE2\x82\xACuro", "", false,
       {"N (WINDOWS-1252)"}},
      {"UTF-8 as it is", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xC3\xBCller;Jan;;;\r\nEND:VCARD\r\n", "M\xC3\xBCller", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ReadCard> cards = Read("x.vcf", c.text);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].card.last, c.last);
    EXPECT_EQ(cards[0].card.initial, c.initial);
    EXPECT_EQ(cards[0].version_assumed, c.version_assumed);
    EXPECT_EQ(cards[0].read_as, c.read_as);
  }
  // A 3.0 card is UTF-8 throughout: other bytes are refused still.
  std::vector<ReadCard> cards;
  std::vector<std::string> unknown;
  std::string error;
  EXPECT_FALSE(ReadContacts("x.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;;;;\r\nEND:VCARD\r\n", cards, unknown, error));
  EXPECT_TRUE(error.starts_with("line 3 (card 1): invalid UTF-8 in N")) << error;
}

// Random damage to real files never crashes the readers: every input is
// either read or refused with the line it stopped at.
TEST(ReadTest, RandomlyDamagedFilesAreReadOrRefusedNeverCrash) {
  Card card;
  card.uid = "urn:uuid:1";
  card.last = "Doe";
  card.first = "Jane";
  card.phones = {{"617-555-0101", "12", ""}};
  // Gives the damage long, multi-line and non-ASCII text to hit in the files of our own writer.
  card.notes = {{0, std::string(120, 'n') + "\nsecond line ü"}};
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"a.vcf", Sample("phone-android-21.vcf")}, {"i.vcf", Sample("phone-ios-30.vcf")},
      {"m.vcf", Sample("mail-40.vcf")},          {"g.csv", Sample("google.csv")},
      {"o.csv", Sample("outlook.csv")},          {"own.vcf", VcardText(card, VcardVersion::k4)},
      {"own.csv", CsvHeader() + CsvRow(card)},
  };
  // Mostly characters that carry the structure of both formats, with three bytes that break UTF-8
  // when they stand alone. The literal is split before 0a because a hex escape takes every hex
  // digit that follows it: \xFF0a would be one escape, too large for a char.
  const std::string alphabet = "\r\n \t:;=,\"\\.BEGINVCARDEND\x80\xC3\xFF" "0a";
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20261220);
  int read = 0, refused = 0;
  for (int round = 0; round < 2000; ++round) {
    // auto without a reference copies the pair, so the edits of one round leave the seeds whole
    // for the next.
    auto [name, text] = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    // An erase can empty the text, and the remainder by its size would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 16); break;
        case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        // substr returns a copy of up to 63 bytes, so the text can be inserted into itself.
        case 3: text.insert(at, text.substr(random() % text.size(), random() % 64)); break;
      }
    }
    std::vector<ReadCard> cards;
    std::vector<std::string> unknown;
    std::string error;
    if (ReadContacts(name, text, cards, unknown, error)) {
      ++read;
      for (const ReadCard& c : cards) {
        // Damaged bytes may change what a card says, but text that was accepted must still be
        // valid UTF-8.
        EXPECT_TRUE(ValidUtf8(c.card.last) && ValidUtf8(c.card.first) && ValidUtf8(c.card.company));
        for (const Note& n : c.card.notes) EXPECT_TRUE(ValidUtf8(n.text));
      }
    } else {
      ++refused;
      EXPECT_TRUE(error.starts_with("line ")) << error;
    }
  }
  // Both outcomes have to occur, or one of the two branches above would have checked nothing.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace brinmore::exchange
