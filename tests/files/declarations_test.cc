// The declared records and keys, checked against the record layouts the
// stored files and every procedure rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"

namespace brinmore::files {
namespace {

using Kind = record::Field::Kind;
// Holds the expected layout of the data files as a table and compares the declarations in
// DataFiles with it, so that a change to a field, key or memo fails here. The table is built once
// by Expected and walked beside `order` position by position, which makes the order of files,
// fields and keys part of the check. The remaining tests write to fields in memory to check how
// groups share characters with their members and how phone numbers are stored. None of them opens
// a file.
constexpr Kind S = Kind::kString;
constexpr Kind L = Kind::kLong;
constexpr Kind G = Kind::kGroup;

// For a string the width is its characters, for a group the sum of its members, as 7 + 28 = 35 for
// COM:COMPANY. A long has width 1 here although it takes 4 bytes in the record.
struct FieldRow {
  std::string name;
  Kind kind;
  int width;
};
// The components are compared as a list, so the same fields in another order count as a different
// key.
struct KeyRow {
  std::string name;
  std::vector<std::string> components;
  bool unique;
};
// The memo's full width is the product of the two numbers: 84 lines of 65 make 5460 characters for
// LET:LETTER.
struct MemoRow {
  std::string name;
  int lines;
  int line_width;
};
// record_bytes counts strings at their width and longs at 4 bytes. Groups are left out because
// their members are already counted, and the memo is not part of it: NOTES has three longs and so
// 12 bytes, whatever its memo holds. The name is the file name without .DAT.
struct FileRow {
  std::string name, prefix;
  int record_bytes;
  std::vector<FieldRow> fields;  // record order; a group after the fields it spans
  std::vector<KeyRow> keys;
  MemoRow memo;  // name empty when none
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. A new file needs its row at the same position as in `order`, and a new field its row at
// its place in the record, with record_bytes raised to match.
const std::vector<FileRow>& Expected() {
  static const std::vector<FileRow> rows = {
      {"COMPANY", "COM", 674,
       {{"COM:COMPANY7", S, 7}, {"COM:COMPANY_TAIL", S, 28}, {"COM:COMPANY", G, 35},
        {"COM:SUITE", S, 20}, {"COM:STREET", S, 35}, {"COM:CITY", S, 18}, {"COM:STATE", S, 2},
        {"COM:ZIP", S, 7}, {"COM:PHONE1", S, 12}, {"COM:PHONE2", S, 12}, {"COM:PHONE3", S, 12},
        {"COM:EXT1", S, 4}, {"COM:EXT2", S, 4}, {"COM:EXT3", S, 4}, {"COM:LASTCONTACT", L, 1},
        {"COM:NEXTCONTACT", L, 1}, {"COM:DESC1", S, 30}, {"COM:DESC2", S, 30},
        {"COM:DESC3", S, 30}, {"COM:DESC4", S, 30}, {"COM:DESC5", S, 30}, {"COM:DESC6", S, 30},
        {"COM:DESCRIPTIONS", G, 180}, {"COM:SELECTED", S, 1}, {"COM:NUMBER", L, 1},
        {"COM:LAST7", S, 7}, {"COM:LAST_TAIL", S, 8}, {"COM:LASTNAME", G, 15},
        {"COM:FIRSTNAME", S, 15}, {"COM:INITIAL", S, 1}, {"COM:SALUTATION", S, 4},
        {"COM:LETTERNAME", S, 1}, {"COM:SENDLETTERS", S, 1}, {"COM:POSITION", S, 25},
        {"COM:EMAIL", S, 254}},
       {{"COM:COMPANYKEY", {"COM:COMPANY7"}, false},
        {"COM:NUMBERKEY", {"COM:NUMBER"}, true},
        {"COM:NEXTKEY", {"COM:NEXTCONTACT", "COM:LAST7"}, false},
        {"COM:LASTKEY", {"COM:LAST7"}, false},
        {"COM:SELECTKEY", {"COM:SELECTED", "COM:LAST7", "COM:COMPANY7"}, false}},
       {}},
      {"CONTACT", "CON", 368,
       {{"CON:LAST7", S, 7}, {"CON:LAST_TAIL", S, 8}, {"CON:LASTNAME", G, 15},
        {"CON:FIRSTNAME", S, 15}, {"CON:INITIAL", S, 1}, {"CON:SALUTATION", S, 4},
        {"CON:POSITION", S, 25}, {"CON:PHONE", S, 12}, {"CON:EXT", S, 4},
        {"CON:COMNUMBER", L, 1}, {"CON:NUMBER", L, 1}, {"CON:COMMENT", S, 30},
        {"CON:EMAIL", S, 254}},
       {{"CON:LASTKEY", {"CON:LAST7"}, false},
        {"CON:COMKEY", {"CON:COMNUMBER", "CON:LAST7"}, false},
        {"CON:NUMBERKEY", {"CON:NUMBER"}, true}},
       {}},
      {"NOTES", "NTS", 12,
       {{"NTS:DATE", L, 1}, {"NTS:COMNUMBER", L, 1}, {"NTS:CONNUMBER", L, 1}},
       {{"NTS:COMKEY", {"NTS:COMNUMBER", "NTS:DATE"}, false},
        {"NTS:CONKEY", {"NTS:CONNUMBER", "NTS:DATE"}, false}},
       {"NTS:NOTE", 10, 50}},
      {"DESCRIP", "DSC", 30,
       {{"DSC:DESCRIPTION", S, 30}},
       {{"DSC:DESCKEY", {"DSC:DESCRIPTION"}, false}},
       {}},
      {"PERSONAL", "PER", 4,
       {{"PER:DATE", L, 1}},
       {{"PER:DATEKEY", {"PER:DATE"}, false}},
       {"PER:NOTE", 12, 50}},
      {"LETTERS", "LET", 25,
       {{"LET:DESCRIPTION", S, 25}},
       {{"LET:DESCKEY", {"LET:DESCRIPTION"}, false}},
       {"LET:LETTER", 84, 65}},
      {"APPOINT", "APP", 175,
       {{"APP:NAME", S, 35}, {"APP:COMPANY", S, 35}, {"APP:STREET", S, 30},
        {"APP:CITYSTATEZIP", S, 35}, {"APP:COMPHONE", S, 12}, {"APP:CONPHONE", S, 12},
        {"APP:EXT", S, 4}, {"APP:DATE", L, 1}, {"APP:TIME", L, 1}, {"APP:COMNUMBER", L, 1}},
       {{"APP:DATETIMEKEY", {"APP:DATE", "APP:TIME"}, true},
        {"APP:DATEKEY", {"APP:DATE"}, false},
        {"APP:COMKEY", {"APP:COMNUMBER"}, false}},
       {"APP:COMMENT", 5, 40}},
      {"HISTORY", "HIS", 215,
       {{"HIS:COMNUMBER", L, 1}, {"HIS:DATE", L, 1}, {"HIS:ACTION", S, 45},
        {"HIS:ACTIVITY", S, 7}, {"HIS:NAME", S, 35},
        {"HIS:MESSAGEID", S, 120}},
       {{"HIS:COMKEY", {"HIS:COMNUMBER", "HIS:DATE"}, false},
        {"HIS:ACTIVITYKEY", {"HIS:ACTIVITY", "HIS:DATE"}, false}},
       {}},
      {"HOT", "HOT", 71,
       {{"HOT:DATE", L, 1}, {"HOT:TIME", L, 1}, {"HOT:COMNUMBER", L, 1}, {"HOT:NAME", S, 20},
        {"HOT:COMPANY", S, 31}, {"HOT:SOURCE", S, 8}},
       {{"HOT:DATEKEY", {"HOT:DATE", "HOT:TIME"}, false},
        {"HOT:COMKEY", {"HOT:COMNUMBER"}, false}},
       {}},
      {"FOLLOWUP", "FOL", 109,
       {{"FOL:DATE", L, 1}, {"FOL:COMNUMBER", L, 1}, {"FOL:NAME", S, 20},
        {"FOL:COMPANY", S, 31}, {"FOL:ACTION", S, 50}},
       {{"FOL:COMKEY", {"FOL:COMNUMBER", "FOL:DATE"}, false}},
       {}},
  };
  return rows;
}

TEST(Declarations, EveryFileInOrderWithItsFieldsKeysAndMemo) {
  // The directory need not exist, since only declarations are read; it still shows up in the paths
  // compared below.
  record::Engine engine("/nonexistent");
  DataFiles files(engine);
  const auto& expected = Expected();
  // Fatal on purpose: the loop uses one index for both lists and would run past the end of a
  // shorter one. The field and key counts below are asserted for the same reason.
  ASSERT_EQ(files.order.size(), expected.size());
  for (size_t f = 0; f < expected.size(); ++f) {
    const FileRow& want = expected[f];
    const record::File& file = *files.order[f];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(file.name(), want.name);
    EXPECT_EQ(file.prefix(), want.prefix);
    EXPECT_EQ(file.path(), std::filesystem::path("/nonexistent") / (want.name + ".DAT"));

    std::vector<const record::Field*> fields;
    // fields() lists the memo too. It is taken out here because the table keeps it apart, and it
    // is checked at the end of the loop.
    for (const record::Field* field : file.fields())
      if (field->kind() != Kind::kMemo) fields.push_back(field);
    ASSERT_EQ(fields.size(), want.fields.size());
    int bytes = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i]->name(), want.fields[i].name);
      EXPECT_EQ(fields[i]->kind(), want.fields[i].kind) << want.fields[i].name;
      EXPECT_EQ(fields[i]->width(), want.fields[i].width) << want.fields[i].name;
      // Only strings and longs add to the sum; a group would count its members twice. FOLLOWUP
      // gives 4 + 4 + 20 + 31 + 50 = 109.
      if (fields[i]->kind() == Kind::kString) bytes += fields[i]->width();
      if (fields[i]->kind() == Kind::kLong) bytes += 4;
    }
    EXPECT_EQ(bytes, want.record_bytes);

    ASSERT_EQ(file.keys().size(), want.keys.size());
    for (size_t k = 0; k < want.keys.size(); ++k) {
      const record::Key& key = *file.keys()[k];
      EXPECT_EQ(key.name(), want.keys[k].name);
      EXPECT_EQ(key.unique(), want.keys[k].unique) << want.keys[k].name;
      // Compared by name, because the table has no field objects to compare pointers with.
      std::vector<std::string> components;
      for (const record::Field* c : key.components()) components.push_back(c->name());
      EXPECT_EQ(components, want.keys[k].components) << want.keys[k].name;
    }

    if (want.memo.name.empty()) {
      EXPECT_EQ(file.memo(), nullptr);
    } else {
      // Fatal, because the lines after it go through the pointer.
      ASSERT_NE(file.memo(), nullptr);
      EXPECT_EQ(file.memo()->name(), want.memo.name);
      EXPECT_EQ(file.memo()->lines(), want.memo.lines);
      EXPECT_EQ(file.memo()->line_width(), want.memo.line_width);
      EXPECT_EQ(file.memo()->width(), want.memo.lines * want.memo.line_width);
    }
  }
}

// A group is its members' characters: the 7-character name part the keys use
// is the start of the name, and writing the group fills the members.
TEST(Declarations, GroupsAreTheRunOfTheirMembers) {
  record::Engine engine("/nonexistent");
  DataFiles files(engine);
  // 12 characters for a group of 7 + 8: the first 7 fill LAST7, the other 5 go to LAST_TAIL, and
  // str() leaves out the 3 blanks that remain.
  files.COM.LASTNAME = "Johnsonewicz";
  EXPECT_EQ(files.COM.LAST7.str(), "Johnson");
  EXPECT_EQ(files.COM.LAST_TAIL.str(), "ewicz");
  // The blank after Harbor is the seventh character, so the member is exactly full and the blank
  // separates the words when the group is read as a whole.
  files.COM.COMPANY7 = "Harbor ";
  files.COM.COMPANY_TAIL = "Supply Co.";
  EXPECT_EQ(files.COM.COMPANY.str(), "Harbor Supply Co.");
  files.COM.DESC6 = "Key Account";
  // Five descriptions of 30 characters come before DESC6, so it starts at 150 and runs to the end
  // of the 180.
  EXPECT_EQ(files.COM.DESCRIPTIONS.view().substr(150), files.COM.DESC6.view());
  files.CON.LASTNAME = "Smith";
  // A name shorter than 7 characters lies wholly in the part the keys use.
  EXPECT_EQ(files.CON.LAST7.str(), "Smith");
}

TEST(Phones, NoDigitsIsStoredBlankAndZerosCountAsNoPhone) {
  record::Engine engine("/nonexistent");
  DataFiles files(engine);
  struct Case {
    const char* typed;
    const char* stored;
    bool has_phone;
  };
  // What is stored and what counts as a phone are separate questions. Text without a digit is
  // stored blank, ten zeros are kept but count as no phone, and ten digits typed with other
  // punctuation come out as 3-3-4 with hyphens, which is 12 characters, the width of PHONE1.
  const Case cases[] = {
      {"", "", false},
      {"   -   -    ", "", false},
      {"none", "", false},
      {"000-000-0000", "000-000-0000", false},
      {"555-123-4567", "555-123-4567", true},
      {"(555) 123 4567", "555-123-4567", true},
  };
  for (const Case& c : cases) {
    // All cases go through the same field, so each call must replace whatever the case before it
    // left there. HasPhone is then asked about the stored field, not the typed text.
    SetPhone(files.COM.PHONE1, c.typed);
    EXPECT_EQ(files.COM.PHONE1.str(), c.stored) << c.typed;
    EXPECT_EQ(HasPhone(files.COM.PHONE1), c.has_phone) << c.typed;
  }
}

}  // namespace
}  // namespace brinmore::files
