// The field table drives every mapping: each of its fields goes out in
// every format and comes back in the import, and from the data files to a
// card and back, with nothing but its row to say how.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "exchange/cards.h"
#include "exchange/exchange.h"
#include "exchange/read.h"
#include "exchange/write.h"
#include "support/temp_dir.h"

namespace brinmore::exchange {
namespace {

// The kinds With can make up a value for. The tests that go through the formats pass over fields
// of other kinds, since With and ExpectHolds read a null text member as a date.
bool Mapped(const CardField& f) { return f.kind == CardField::Kind::kText || f.kind == CardField::Kind::kDate; }

// A value of its own for each field, short enough for the narrowest one,
// and a date of its own for each date.
std::string ValueFor(const CardField& f, size_t width = 64) {
  // The subtraction gives the field's index, so f must be a reference into kCardFields itself: a
  // copy would have no place in the table. The index comes before the label so that a cut to a
  // narrow width takes the label's end first: a label of Last Name at index 3 gives v3LastName,
  // and v3La at width 4.
  std::string v = "v" + std::to_string(&f - kCardFields);
  for (char c : f.label)
    if (c != ' ') v += c;
  // The smaller of the two sizes, so that resize only ever cuts; growing a short value would pad
  // it with NUL characters.
  v.resize(std::min(v.size(), width));
  return v;
}
// Adding the index gives neighbouring date fields different dates, so a mapping that swaps two of
// them fails.
int32_t DateFor(const CardField& f) { return dates::FromCivil(2020, 1, 1) + static_cast<int32_t>(&f - kCardFields); }

// Builds the least card that can stand alone, with one field under test on it. An other contact
// also needs related_uid, which names the contact it belongs to.
Card With(const CardField& f, Card::Kind kind) {
  Card c;
  c.kind = kind;
  c.last = "Base";
  c.number = 5;
  c.uid = "urn:uuid:00000000-0000-0000-0000-010000000005";
  if (kind == Card::Kind::kOther) c.related_uid = "urn:uuid:00000000-0000-0000-0000-010000000004";
  // Set after the base values, so that when f is the last name itself its own value replaces
  // "Base".
  if (f.text != nullptr) c.*f.text = ValueFor(f);
  else c.*f.date = DateFor(f);
  return c;
}

void ExpectHolds(const Card& c, const CardField& f, const std::string& how) {
  if (f.text != nullptr) EXPECT_EQ(c.*f.text, ValueFor(f)) << f.label << " through " << how;
  else EXPECT_EQ(c.*f.date, DateFor(f)) << f.label << " through " << how;
}

TEST(FieldTable, EachFieldGoesOutInEveryFormatAndComesBack) {
  for (const CardField& f : kCardFields) {
    if (!Mapped(f)) continue;
    for (const Card::Kind kind : {Card::Kind::kContact, Card::Kind::kOther}) {
      // An other contact's card holds what its record holds, and the company.
      if (kind == Card::Kind::kOther && f.other == nullptr && f.text != &Card::company) continue;
      const Card card = With(f, kind);
      struct Way {
        std::string name, text;
      };
      std::vector<Way> ways = {{"x.vcf", VcardText(card, VcardVersion::k4)}, {"x.vcf", VcardText(card, VcardVersion::k3)}};
      // Only a contact's card is tried as CSV, and only for a field that has a column name; the
      // header goes in front because the row alone does not name its columns.
      if (kind == Card::Kind::kContact && !f.csv.empty()) ways.push_back({"x.csv", CsvHeader() + CsvRow(card)});
      for (const Way& way : ways) {
        std::vector<ReadCard> cards;
        std::vector<std::string> unknown;
        std::string error;
        ASSERT_TRUE(ReadContacts(way.name, way.text, cards, unknown, error)) << error << "\n" << way.text;
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_TRUE(unknown.empty());
        // The message after << is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(cards[0].dropped.empty()) << f.label << ": " << cards[0].dropped.front();
        ExpectHolds(cards[0].card, f, way.name + "\n" + way.text);
      }
    }
  }
}

TEST(FieldTable, TheCommonExportersNamesOfAColumnAreRead) {
  for (const CardField& f : kCardFields) {
    if (!Mapped(f)) continue;
    for (std::string_view name : f.csv_also) {
      if (name.empty()) continue;
      // The smallest file that uses the name: a last name column and the column under test, with
      // one row. A date is written in its ISO form.
      const std::string csv = "Last Name," + std::string(name) + "\r\nBase," +
                              (f.text != nullptr ? ValueFor(f) : IsoDate(DateFor(f))) + "\r\n";
      std::vector<ReadCard> cards;
      std::vector<std::string> unknown;
      std::string error;
      ASSERT_TRUE(ReadContacts("x.csv", csv, cards, unknown, error)) << error;
      ASSERT_EQ(cards.size(), 1u);
      // For the last name the file has two columns meaning the same field, "Base" in one and the
      // made-up value in the other, so only the reading is checked.
      if (f.text != &Card::last) ExpectHolds(cards[0].card, f, std::string(name));
    }
  }
}

// From a card into the data files by the import, and out of them again.
TEST(FieldTable, EachFieldOfAContactAndOfAnOtherContactIsKeptOnFile) {
  testing::TempDir temp;
  ASSERT_TRUE(files::CreateEmptyFiles(temp.path()));
  record::Engine engine(temp.path());
  files::DataFiles files(engine);
  std::string vcf;
  {
    // One card holding a value in every field its record has, and one of
    // its other contacts the same.
    ASSERT_EQ(OpenShared(files), "");
    Card contact, other;
    contact.number = 1;
    // The uids are made from this data set's own id, which is why the files are opened before the
    // card text is written.
    contact.uid = Uid(files.COM.DataSetId(), UidKind::kContact, 1);
    other.kind = Card::Kind::kOther;
    other.number = 1;
    other.uid = Uid(files.COM.DataSetId(), UidKind::kOther, 1);
    other.related_uid = contact.uid;
    for (const CardField& f : kCardFields) {
      // Cut to the width of the record's field, as the import refuses a longer value; the checks
      // at the end work out the same cut again.
      if (f.contact != nullptr) contact.*f.text = ValueFor(f, static_cast<size_t>((files.COM.*f.contact).width()));
      if (f.contact_date != nullptr) contact.*f.date = DateFor(f);
      if (f.other != nullptr) other.*f.text = ValueFor(f, static_cast<size_t>((files.CON.*f.other).width()));
    }
    vcf = VcardText(contact, VcardVersion::k4) + VcardText(other, VcardVersion::k4);
    // Closed before RunImport opens the same data set for itself, and opened again afterwards to
    // read the result.
    for (record::File* f : files.order) f->Close();
  }
  const std::string file = (temp.path() / "in.vcf").string();
  std::ofstream(file, std::ios::binary) << vcf;
  ASSERT_EQ(RunImport(record::Store{temp.path()}, file, false, false), 0);

  ASSERT_EQ(OpenShared(files), "");
  std::vector<Card> cards;
  ASSERT_EQ(ForEachCard(files, files.COM.DataSetId(), [&](const Card& c) {
              cards.push_back(c);
              return true;
            }),
            "");
  // The checks below count on the contact coming first and its other contact second.
  ASSERT_EQ(cards.size(), 2u);
  for (const CardField& f : kCardFields) {
    if (f.contact != nullptr)
      EXPECT_EQ(cards[0].*f.text, ValueFor(f, static_cast<size_t>((files.COM.*f.contact).width()))) << f.label;
    if (f.contact_date != nullptr) EXPECT_EQ(cards[0].*f.date, DateFor(f)) << f.label;
    if (f.other != nullptr)
      EXPECT_EQ(cards[1].*f.text, ValueFor(f, static_cast<size_t>((files.CON.*f.other).width()))) << f.label;
  }
}

// A value too long for its field is told by the field's label.
TEST(FieldTable, AValueTooLongIsToldByItsLabel) {
  testing::TempDir temp;
  ASSERT_TRUE(files::CreateEmptyFiles(temp.path()));
  std::string vcf;
  std::vector<std::string> labels;
  Card c;
  c.last = "Base";
  for (const CardField& f : kCardFields)
    if (f.contact != nullptr && f.text != &Card::last) {
      // Every text field of a contact but the last name is made too long at once, so one run must
      // tell them all and not stop at the first.
      c.*f.text = std::string(300, 'x');
      labels.emplace_back(f.label);
    }
  const std::string file = (temp.path() / "in.vcf").string();
  std::ofstream(file, std::ios::binary) << VcardText(c, VcardVersion::k4);
  ::testing::internal::CaptureStderr();
  // Status 2, where an import that succeeds returns 0.
  EXPECT_EQ(RunImport(record::Store{temp.path()}, file, false, false), 2);
  const std::string said = ::testing::internal::GetCapturedStderr();
  for (const std::string& label : labels)
    EXPECT_NE(said.find("): " + label + " \"" + std::string(300, 'x') + "\" has 300 characters"), std::string::npos)
        << label << "\n" << said;
}

TEST(ExportFormats, TheHelpListAndTheUnknownFormatMessageNameEveryFormat) {
  const std::string names = ExportFormatNames();
  // Spelled out here, so a format added, removed or moved in the list has to be changed in this
  // line too.
  EXPECT_EQ(names, "vcard, vcard3, csv or ical");
  testing::TempDir temp;
  ::testing::internal::CaptureStderr();
  // The directory has no data files in it; the unknown format must be told all the same.
  EXPECT_EQ(RunExport(record::Store{temp.path()}, "ldif", "-"), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("unknown export format ldif (" + names + ")"), std::string::npos);
}

}  // namespace
}  // namespace brinmore::exchange
