// Other contacts and notes: the lists and forms reached from the main menu,
// from the contact form's Activity menu and from the other-contact form,
// over the real files.
#include <gtest/gtest.h>

#include <string>

#include "contacts/notes.h"
#include "contacts/other_contacts.h"
#include "contacts/update_client.h"
#include "contacts_fixture.h"
#include "support/contacts.h"
#include "text/dates.h"
#include "screen/help.h"
#include "text/text.h"
#include "support/help.h"

namespace brinmore {
namespace {

using testing::ContactsTest;
using testing::Station;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The Activity menu's "Notes" and "Others" from anywhere in the contact form.
constexpr const char* kNotes = "{F10}{Enter}";
constexpr const char* kOthers = "{F10}{Down}{Enter}";

class OtherContactsTest : public ContactsTest {
 protected:
  OtherContactsTest() {
    // The fixture stands a probe in for the notes; these tests want the real ones.
    p().Register(proc::NOTETABLE, NOTETABLE);
  }

  // An other contact filed under `company`, as the lists number them.
  int32_t AddOther(int32_t company, std::string_view last, std::string_view phone = "") {
    return testing::AddTestOtherContact(p(), company, last, [phone](files::ContactFile& c) {
      c.FIRSTNAME = "Eve";
      if (!phone.empty()) c.PHONE = phone;
    });
  }
  void AddNote(int32_t company, int32_t other, int32_t date, std::string_view text) {
    p().NTS.Clear();
    p().NTS.COMNUMBER = company;
    p().NTS.CONNUMBER = other;
    p().NTS.DATE = date;
    p().NTS.NOTE = text;
    p().NTS.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0);
  }
  void EditContact(int32_t number, const std::string& script) {
    Load(number);
    p().ACTION = 2;
    screen().Type(script);
    try {
      UPDATECLIENT(p());
    } catch (const screen::KeyScriptExhausted&) {
      ADD_FAILURE() << "waiting for a key on:\n" << screen().Text();
    }
  }
};

TEST_F(OtherContactsTest, ANewOtherContactFromTheActivityMenuIsFiledUnderTheContact) {
  Add({"Aaron", "Al", "First Ltd"});
  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  // No others yet: the form for a new one opens at once. After it is saved
  // the list shows it; F2 there looks at the list.
  EditContact(smith, std::string(kOthers) + "Jones{Enter}Mary{Ctrl-Enter}{F2}{Esc}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(p().CON.Records(), 1);
  testing::ForEachRecord(p().CON, [&] {
    EXPECT_EQ(p().CON.LASTNAME.str(), "Jones");
    EXPECT_EQ(p().CON.FIRSTNAME.str(), "Mary");
    EXPECT_EQ(p().CON.COMNUMBER.get(), smith);
    EXPECT_EQ(p().CON.NUMBER.get(), 1);
  });
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_FALSE(Contains(seen_[0].screen, "Changed By Another Station!")) << seen_[0].screen;
  EXPECT_TRUE(Contains(seen_[0].Row(20), "Jones, Mary")) << seen_[0].screen;
}

TEST_F(OtherContactsTest, AbandoningTheNewOtherContactLeavesNoRecord) {
  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  // A note written for the new other contact goes with it.
  EditContact(smith, std::string(kOthers) + "Jones{F10}{Enter}Called about the offer{Ctrl-Enter}{Esc}{Ctrl-Esc}{Ctrl-Esc}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().CON.Records(), 0);
  EXPECT_EQ(p().NTS.Records(), 0);
}

TEST_F(OtherContactsTest, AnEmptyContactPhoneTakesTheCompanysFirstPhone) {
  Add({"Smith", "John", "Smith Co"});
  p().COM.PHONE1 = "303-555-0100";
  p().COM.Put();
  const int32_t smith = p().COM.NUMBER.get();
  EditContact(smith, std::string(kOthers) +
                         "Jones{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Ctrl-Enter}{Esc}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(p().CON.Records(), 1);
  testing::ForEachRecord(p().CON, [&] { EXPECT_EQ(p().CON.PHONE.str(), "303-555-0100"); });
}

TEST_F(OtherContactsTest, AnOtherContactWithoutItsCompanyShowsABlankCompanyAndPrimaryPhone) {
  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  p().COM.PHONE1 = "303-555-0100";
  p().COM.Put();
  AddOther(smith, "Adams", "303-555-0111");
  AddOther(4711, "Baker", "303-555-0122");  // no contact 4711
  screen().Type("{F2}{Down}{Enter}");
  EXPECT_THROW(CONTACT_TABL(p()), screen::KeyScriptExhausted);
  ASSERT_EQ(seen_.size(), 1u);
  // Screen rows: the box from row 4, its list from box row 4.
  EXPECT_TRUE(Contains(seen_[0].Row(5), "Other Contacts")) << seen_[0].screen;
  EXPECT_EQ(seen_[0].Cells(7, 4, 25), "Adams, Eve               ");
  EXPECT_EQ(seen_[0].Cells(7, 30, 8), "Smith Co");
  EXPECT_EQ(seen_[0].Cells(7, 66, 12), "303-555-0111");
  EXPECT_EQ(seen_[0].Cells(8, 4, 10), "Baker, Eve");
  EXPECT_EQ(seen_[0].Cells(8, 30, 35), std::string(35, ' '));
  // Baker's form: the Primary Ph. line (box row 10, screen row 13) is blank.
  EXPECT_TRUE(Contains(screen().Row(13), "Primary Ph. :")) << screen().Text();
  EXPECT_FALSE(Contains(screen().Row(13), "303-555-0100")) << screen().Row(13);
  EXPECT_TRUE(Contains(screen().Row(8), "Baker")) << screen().Text();
}

TEST_F(OtherContactsTest, InsInOtherContactsOnlyBeeps) {
  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  AddOther(smith, "Adams");
  screen().Type("{Ins}{Esc}");
  CONTACT_TABL(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_GE(screen().beeps(), 1);
  EXPECT_TRUE(Contains(ToUtf8(p().MESSAGE), "You may not add records!")) << ToUtf8(p().MESSAGE);
  EXPECT_EQ(p().CON.Records(), 1);
}

TEST_F(OtherContactsTest, ANewNoteIsDatedTodayAndTheEmptyListOpensItAtOnce) {
  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  // The list has no notes: the note form opens at once; abandoning it
  // closes the list as well and leaves nothing.
  EditContact(smith, std::string(kNotes) + "{Esc}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().NTS.Records(), 0);
  // Again, now writing the note.
  EditContact(smith, std::string(kNotes) + "{Enter}Wants a quote{Ctrl-Enter}{Esc}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(p().NTS.Records(), 1);
  testing::ForEachRecord(p().NTS, [&] {
    EXPECT_EQ(p().NTS.DATE.get(), p().Today());
    EXPECT_EQ(p().NTS.COMNUMBER.get(), smith);
    EXPECT_EQ(p().NTS.CONNUMBER.get(), 0);
    EXPECT_EQ(TrimRight(std::string_view(p().NTS.NOTE.str())), "Wants a quote");
  });
}

TEST_F(OtherContactsTest, ANoteOfAnOtherContactIsListedUnderBothAndGoesWithTheOtherContact) {
  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  const int32_t jones = AddOther(smith, "Jones");
  AddNote(smith, 0, p().Today() - 10, "The company's own note");
  // Jones's form from the company's Others; F10 opens Jones's notes, which
  // are empty, so the note form opens at once.
  EditContact(smith, std::string(kOthers) +
                         "{Enter}{F10}{Enter}Met at the fair{Ctrl-Enter}{Esc}{Ctrl-Esc}{Esc}{Esc}{Ctrl-Esc}");
  EXPECT_EQ(screen().keys_left(), 0);
  ASSERT_EQ(p().NTS.Records(), 2);
  int of_jones = 0;
  testing::ForEachRecord(p().NTS, [&] {
    EXPECT_EQ(p().NTS.COMNUMBER.get(), smith);
    if (p().NTS.CONNUMBER.get() == jones) ++of_jones;
  });
  EXPECT_EQ(of_jones, 1);

  // The company's notes list both; F2 looks at the list.
  EditContact(smith, std::string(kNotes) + "{F2}{Esc}{Esc}{Ctrl-Esc}");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_TRUE(Contains(seen_[0].Row(20), "The company's own note")) << seen_[0].screen;
  EXPECT_TRUE(Contains(seen_[0].Row(21), "Met at the fair")) << seen_[0].screen;
  EXPECT_EQ(seen_[0].Cells(20, 9, 11), dates::FormatAbbrevDate(p().Today() - 10));

  // Deleting Jones from "Other Contacts" takes the note written for Jones
  // and leaves the company's own.
  screen().Type("{Del}{Enter}{Esc}");
  CONTACT_TABL(p());
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().CON.Records(), 0);
  ASSERT_EQ(p().NTS.Records(), 1);
  testing::ForEachRecord(p().NTS, [&] { EXPECT_EQ(p().NTS.CONNUMBER.get(), 0); });
}

TEST_F(OtherContactsTest, ANoteChangedByAnotherStationIsShownWithItsText) {
  for (record::File* f : p().files.order) f->Close();
  p().multi_user = 'M';
  for (record::File* f : p().files.order) f->Share();
  Station other(dir_.path());
  other.p().multi_user = 'M';
  for (record::File* f : other.p().files.order) f->Share();

  const int32_t smith = Add({"Smith", "John", "Smith Co"});
  AddNote(smith, 0, p().Today(), "First text");
  // Tab on the date opens the date finder; meanwhile the other station
  // rewrites the note.
  p().RegisterDateFinder([&](Program&, int32_t given) {
    Program& b = other.p();
    b.NTS.Set();
    b.NTS.Next();
    EXPECT_EQ(b.engine.ErrorCode(), 0);
    b.NTS.NOTE = "Their text";
    b.NTS.Put();
    EXPECT_EQ(b.engine.ErrorCode(), 0);
    return given;
  });
  Load(smith);
  screen().Type("{Enter}{Tab}{Enter}Mine {Ctrl-Enter}");
  EXPECT_THROW(NOTETABLE(p()), screen::KeyScriptExhausted);
  EXPECT_TRUE(Contains(screen().Text(), "Changed By Another Station!")) << screen().Text();
  EXPECT_TRUE(Contains(screen().Text(), "Their text")) << screen().Text();
  other.p().NTS.Set();
  other.p().NTS.Next();
  EXPECT_EQ(TrimRight(std::string_view(other.p().NTS.NOTE.str())), "Their text");
}

TEST(OtherContactScreensHelp, EveryHelpNameHasItsText) {
  testing::ExpectHelpTexts({"T2", "T16", "UPDATCONTACT", "CON1", "CON2", "CON3", "CON4", "CON5", "CON6", "CON11",
                            "CON12", "T15", "T17", "UPDATENOTE", "NTS1", "NTS2"});
}

}  // namespace
}  // namespace brinmore
