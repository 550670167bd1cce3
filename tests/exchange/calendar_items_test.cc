// The calendar's records as calendar items and back: what a sync sends, what
// it takes from the other side, and what it keeps of what we do not hold.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "exchange/calendar_items.h"
#include "support/temp_dir.h"

namespace brinmore::exchange {
namespace {

// Checks the conversion between calendar records and iCalendar text in both directions. The
// fixtures build one entry of each kind, WriteItem turns an entry into text, Edit plays the other
// side by changing lines of that text, and ReadItem reads the result back, with or without the
// entry both sides last agreed on. That agreed entry decides much of the outcome: it tells a
// change from something left alone. Later tests do the same for single occurrences of a repeating
// event, and for moving entries into record fields of limited width. Text is compared by whole
// unfolded lines, so where the writer folds does not matter.
int32_t D(int y, int m, int d) { return dates::FromCivil(y, m, d); }
int32_t T(int h, int m) { return dates::TimeOf(h, m); }

// The unfolded lines of an iCalendar text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    // Text that does not end in a line break still gives its last line; the step of two then goes
    // past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // A line starting with a space continues the one before. Just that one space is dropped, so a
    // space belonging to the text itself stays. On the very first line there is nothing to join,
    // and it is kept as it is.
    if (line.starts_with(" ") && !out.empty()) out.back() += line.substr(1);
    else out.push_back(line);
    at = end + 2;
  }
  return out;
}

bool Has(const std::string& text, const std::string& line) {
  // The whole line must match, parameters included: "DTSTART:20270112" does not find
  // "DTSTART;VALUE=DATE:20270112".
  for (const std::string& l : Lines(text))
    if (l == line) return true;
  return false;
}

int Count(const std::string& text, const std::string& prefix) {
  int n = 0;
  // Counts by prefix, so "DTSTART" takes in both the date and the date-time form, in every
  // component of the text.
  for (const std::string& l : Lines(text)) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

// `text` with each line starting `from` replaced by `to` (or dropped when
// `to` is empty), and `add` put before the first END:VEVENT / END:VTODO.
std::string Edit(std::string text, const std::string& from, const std::string& to, const std::string& add = {}) {
  std::string out;
  bool added = false;
  for (const std::string& l : Lines(text)) {
    // The END of a nested alarm does not count, so the addition lands inside the event or to-do
    // itself, after its alarms. In a series it goes into the first event, which is the master in
    // kSeries.
    if (!add.empty() && !added && (l == "END:VEVENT" || l == "END:VTODO")) {
      out += add + "\r\n";
      added = true;
    }
    // Each line with the prefix is changed, also in alarms and exceptions: "DESCRIPTION" would hit
    // an alarm's description too. Tests therefore edit before adding an alarm, or pick a prefix
    // that alarms here do not use.
    if (!from.empty() && l.starts_with(from)) {
      if (!to.empty()) out += to + "\r\n";
    } else {
      out += l + "\r\n";
    }
  }
  return out;
}

CalendarEntry Appointment() {
  CalendarEntry e;
  e.kind = ItemKind::kAppointment;
  e.date = D(2027, 1, 12);
  e.time = T(14, 30);
  e.contact = 7;
  e.name = "John Q Smith";
  // The comma is there on purpose: iCalendar text must escape it, so the written line has "Acme\,
  // Inc." and reading has to undo that.
  e.company = "Acme, Inc.";
  e.street = "1 Main St.";
  e.city_state_zip = "Boston, MA 02110";
  e.company_phone = "617-555-0101";
  e.contact_phone = "617-555-0102";
  e.ext = "12";
  e.text = "Bring the price list\nand the samples";
  return e;
}

CalendarEntry Followup() {
  CalendarEntry e;
  e.kind = ItemKind::kFollowup;
  // No time is set in this entry, and a to-do is written with a due date alone.
  e.date = D(2027, 2, 1);
  e.contact = 7;
  e.name = "Smith";
  e.company = "Acme, Inc.";
  e.text = "Send the quote";
  return e;
}

CalendarEntry Reminder() {
  CalendarEntry e;
  e.kind = ItemKind::kReminder;
  e.date = D(2027, 3, 4);
  e.text = "Renew the car insurance\nPolicy 44-123";
  return e;
}

CalendarEntry NextContact() {
  CalendarEntry e;
  e.kind = ItemKind::kNextContact;
  e.date = D(2027, 1, 20);
  e.contact = 7;
  e.name = "John Q Smith";
  e.company = "Acme, Inc.";
  e.contact_phone = "617-555-0101";
  e.ext = "12";
  return e;
}

constexpr std::string_view kUid = "urn:uuid:1b2c3d4e-0000-4000-8000-000000000001";

TEST(CalendarItemsTest, EachKindIsWrittenAsTheExportWritesItAndReadBackExactly) {
  CalendarEntry whole_day = Appointment();
  // Time 0 means no time of day: the start is written as a bare date. Read back as a known
  // appointment it stays one, but a new item of that shape is taken for a reminder.
  whole_day.time = 0;
  CalendarEntry bare = Appointment();
  bare.name = bare.company = bare.street = bare.city_state_zip = bare.company_phone = bare.contact_phone = bare.ext =
      bare.text = "";
  struct Case {
    CalendarEntry entry;
    std::vector<std::string> lines;
    ItemKind read_as_new;  // what a new item of this shape from the other side becomes
  } cases[] = {
      {Appointment(),
       {"BEGIN:VEVENT", "SUMMARY:Appointment: John Q Smith", "DTSTART:20270112T143000", "DURATION:PT1H",
        "LOCATION:1 Main St.\\, Boston\\, MA 02110",
        "DESCRIPTION:Acme\\, Inc.\\nPhone 617-555-0101\\nPhone 617-555-0102 x12\\nBring the price list\\nand th"
        "e samples"},
       ItemKind::kAppointment},
      {whole_day, {"DTSTART;VALUE=DATE:20270112"}, ItemKind::kReminder},
      {bare, {"SUMMARY:Appointment"}, ItemKind::kAppointment},
      {Followup(),
       {"BEGIN:VTODO", "SUMMARY:Follow up Smith: Send the quote", "DUE;VALUE=DATE:20270201", "DESCRIPTION:Acme\\, Inc."},
       ItemKind::kFollowup},
      {Reminder(),
       {"BEGIN:VEVENT", "SUMMARY:Renew the car insurance", "DTSTART;VALUE=DATE:20270304",
        "DESCRIPTION:Renew the car insurance\\nPolicy 44-123"},
       ItemKind::kReminder},
      {NextContact(),
       {"BEGIN:VTODO", "SUMMARY:Call John Q Smith", "DUE;VALUE=DATE:20270120",
        "DESCRIPTION:Acme\\, Inc.\\nPhone 617-555-0101 x12"},
       ItemKind::kFollowup},
  };
  for (const Case& c : cases) {
    const std::string text = WriteItem(c.entry, kUid, "");
    SCOPED_TRACE(text);
    EXPECT_TRUE(Has(text, "UID:" + std::string(kUid)));
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(text, line)) << line;
    // With the agreed entry and its kind given, reading must return every field exactly, although
    // the company, phones and comment share one DESCRIPTION. The range of 0 to 0 drops nothing
    // here, since it is for items that repeat.
    const ServerItem back = ReadItem(text, &c.entry, c.entry.kind, 0, 0);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.uid, kUid);
    EXPECT_FALSE(back.recurring);
    EXPECT_EQ(back.entry, c.entry);
    // Without an agreed entry the kind must be guessed from the shape alone. A next contact is
    // written as a to-do, just like a follow-up, so it comes back as a follow-up.
    EXPECT_EQ(ReadItem(text, nullptr, std::nullopt, 0, 0).kind, c.read_as_new);
  }
}

TEST(CalendarItemsTest, WhatTheOtherSideChangedIsReadAsItsTextSays) {
  // Takes the entry by value, so each expected entry is the fixture with just the named fields
  // changed. The comparison below then also catches a field that changed when it should not.
  const auto with = [](CalendarEntry e, const std::function<void(CalendarEntry&)>& f) {
    f(e);
    return e;
  };
  struct Case {
    const char* what;
    CalendarEntry agreed;
    std::string from, to;  // the line changed on the other side
    CalendarEntry expected;
  } cases[] = {
      {"appointment renamed", Appointment(), "SUMMARY", "SUMMARY:Lunch with Bob",
       with(Appointment(), [](CalendarEntry& e) { e.name = "Lunch with Bob"; })},
      {"appointment moved", Appointment(), "DTSTART", "DTSTART:20270115T091500",
       with(Appointment(), [](CalendarEntry& e) { e.date = D(2027, 1, 15), e.time = T(9, 15); })},
      {"appointment made a whole day", Appointment(), "DTSTART", "DTSTART;VALUE=DATE:20270113",
       with(Appointment(), [](CalendarEntry& e) { e.date = D(2027, 1, 13), e.time = 0; })},
      {"comment changed below our lines", Appointment(), "DESCRIPTION",
       "DESCRIPTION:Acme\\, Inc.\\nPhone 617-555-0101\\nPhone 617-555-0102 x12\\nBring the samples",
       with(Appointment(), [](CalendarEntry& e) { e.text = "Bring the samples"; })},
      {"description rewritten whole: the comment", Appointment(), "DESCRIPTION", "DESCRIPTION:Parking at the back",
       with(Appointment(), [](CalendarEntry& e) { e.text = "Parking at the back"; })},
      {"location", Appointment(), "LOCATION", "LOCATION:Cafe Roma\\, 12 Elm St",
       with(Appointment(), [](CalendarEntry& e) { e.street = "Cafe Roma", e.city_state_zip = "12 Elm St"; })},
      {"follow-up action", Followup(), "SUMMARY", "SUMMARY:Follow up Smith: Call about the order",
       with(Followup(), [](CalendarEntry& e) { e.text = "Call about the order"; })},
      {"follow-up summary without our words", Followup(), "SUMMARY", "SUMMARY:Order samples",
       with(Followup(), [](CalendarEntry& e) { e.text = "Order samples"; })},
      {"follow-up due", Followup(), "DUE", "DUE;VALUE=DATE:20270205",
       with(Followup(), [](CalendarEntry& e) { e.date = D(2027, 2, 5); })},
      {"reminder's first line", Reminder(), "SUMMARY", "SUMMARY:Renew the insurance",
       with(Reminder(), [](CalendarEntry& e) { e.text = "Renew the insurance\nPolicy 44-123"; })},
      {"reminder's note", Reminder(), "DESCRIPTION", "DESCRIPTION:Renew the car insurance\\nPolicy 44-999",
       with(Reminder(), [](CalendarEntry& e) { e.text = "Renew the car insurance\nPolicy 44-999"; })},
      {"next contact due", NextContact(), "DUE", "DUE;VALUE=DATE:20270125",
       with(NextContact(), [](CalendarEntry& e) { e.date = D(2027, 1, 25); })},
      {"next contact done", NextContact(), "STATUS", "STATUS:COMPLETED",
       with(NextContact(), [](CalendarEntry& e) { e.date = 0; })},
      {"next contact renamed: not ours to take", NextContact(), "SUMMARY", "SUMMARY:Call Johnny", NextContact()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = WriteItem(c.agreed, kUid, "");
    // Replaces the line if the item has one with that prefix, and otherwise adds it before the END
    // line. A case can thus name a property, such as STATUS, without depending on whether the
    // writer puts it out.
    text = Count(text, c.from) != 0 ? Edit(text, c.from, c.to) : Edit(text, "", "", c.to);
    const ServerItem got = ReadItem(text, &c.agreed, c.agreed.kind, 0, 0);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.entry, c.expected);
  }
}

TEST(CalendarItemsTest, AZonedStartIsReadInLocalTime) {
  const std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:z1\r\nDTSTAMP:20270101T000000Z\r\n"
      "DTSTART:20270112T143000Z\r\nSUMMARY:Call\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::tm utc{};
  // std::tm counts years from 1900 and months from 0, so this is 14:30 UTC on 12 January 2027.
  utc.tm_year = 127, utc.tm_mon = 0, utc.tm_mday = 12, utc.tm_hour = 14, utc.tm_min = 30;
  const std::time_t at = timegm(&utc);
  std::tm local{};
  // The expected value is worked out in the zone the test runs in, so no zone is fixed: five hours
  // behind UTC it would be 09:30 the same day, and far enough east the date moves on to the 13th.
  localtime_r(&at, &local);
  const ServerItem got = ReadItem(text, nullptr, std::nullopt, 0, 0);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.entry.date, D(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  EXPECT_EQ(got.entry.time, T(local.tm_hour, local.tm_min));
  // A summary without our "Appointment: " in front is taken whole as the name.
  EXPECT_EQ(got.entry.name, "Call");
}

TEST(CalendarItemsTest, WhatTheOtherSideAddedSurvivesOurChange) {
  const std::string extra[] = {
      "ATTENDEE;CN=Bob:mailto:bob@example.com",
      "X-PHONE-COLOUR:blue",
  };
  const CalendarEntry agreed = Appointment();
  // From here `stored` stands for the copy on the other side: our own text first, then what was
  // added or changed there, one edit after the other.
  std::string stored = WriteItem(agreed, kUid, "");
  for (const std::string& line : extra) stored = Edit(stored, "", "", line);
  stored = Edit(stored, "", "", "CATEGORIES:Work,Sales");
  // One addition may hold several lines. The alarm goes in as a block, so its BEGIN and END stay
  // together within the event.
  stored = Edit(stored, "", "", "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT15M\r\nEND:VALARM");
  stored = Edit(stored, "DURATION", "DURATION:PT2H");

  CalendarEntry mine = agreed;
  mine.time = T(16, 0);
  mine.text = "Bring the samples";
  // Passing the agreed entry limits the rewrite to what differs between `mine` and `agreed`, here
  // the time and the comment; the rest is carried over from `stored`.
  const std::string sent = WriteItem(mine, kUid, stored, &agreed);
  SCOPED_TRACE(sent);
  for (const std::string& line : extra) EXPECT_TRUE(Has(sent, line)) << line;
  EXPECT_TRUE(Has(sent, "TRIGGER:-PT15M"));
  // A list on one line and the same values on separate lines mean the same in iCalendar, so either
  // form passes.
  EXPECT_TRUE(Has(sent, "CATEGORIES:Work,Sales") || (Has(sent, "CATEGORIES:Work") && Has(sent, "CATEGORIES:Sales")));
  EXPECT_TRUE(Has(sent, "DTSTART:20270112T160000"));
  EXPECT_TRUE(Has(sent, "DURATION:PT2H")) << "the length the other side gave stays";
  // The start must be replaced in place; a second DTSTART beside the old one would make the event
  // invalid.
  EXPECT_EQ(Count(sent, "DTSTART"), 1);
  EXPECT_TRUE(Has(sent, "SEQUENCE:1"));
  EXPECT_EQ(ReadItem(sent, &mine, mine.kind, 0, 0).entry, mine);
}

TEST(CalendarItemsTest, ADescriptionLongerThanOurCommentStaysWhileTheCommentIsNotChanged) {
  testing::TempDir dir;
  record::Engine engine(dir.path());
  files::AppointFile APP(engine);
  std::string long_text;
  // The doubled backslash puts the iCalendar escape for a line break in the text, not a real
  // break, so the description remains one line for Edit and Has.
  for (int i = 1; i <= 8; ++i) long_text += "Line " + std::to_string(i) + " of what the phone keeps\\n";
  CalendarEntry agreed = Appointment();
  const std::string stored = Edit(WriteItem(agreed, kUid, ""), "DESCRIPTION", "DESCRIPTION:" + long_text);

  const ServerItem theirs = ReadItem(stored, &agreed, agreed.kind, 0, 0);
  // The record holds less than the description: five of the eight lines fit. What had to be cut is
  // reported by field name, while the record is filled all the same.
  const std::vector<std::string> cut = PutAppointment(theirs.entry, APP);
  EXPECT_EQ(cut, std::vector<std::string>{"comment"});
  // The agreed entry is taken from the record after the cut. Kept at full length, it would differ
  // from our comment on the next sync, and the cut would look like a change made by the user.
  agreed = EntryOfAppointment(APP);
  EXPECT_EQ(agreed.text, "Line 1 of what the phone keeps\nLine 2 of what the phone keeps\n"
                         "Line 3 of what the phone keeps\nLine 4 of what the phone keeps\n"
                         "Line 5 of what the phone keeps");

  CalendarEntry mine = agreed;
  // Just the name changes. The shortened comment equals the agreed one, so the other side's eight
  // lines must go back untouched instead of being cut to five.
  mine.name = "Jack Smith";
  const std::string sent = WriteItem(mine, kUid, stored, &agreed);
  EXPECT_TRUE(Has(sent, "DESCRIPTION:" + long_text)) << sent;
  EXPECT_TRUE(Has(sent, "SUMMARY:Appointment: Jack Smith"));

  // Now the comment really differs, so the description is built anew, with the company and phone
  // lines in front, and the long text is given up.
  mine.text = "Only this";
  EXPECT_TRUE(Has(WriteItem(mine, kUid, stored, &agreed),
                  "DESCRIPTION:Acme\\, Inc.\\nPhone 617-555-0101\\nPhone 617-555-0102 x12\\nOnly this"));
}

TEST(CalendarItemsTest, ARecordChangedOnBothSidesIsSentWholeOverTheirs) {
  const CalendarEntry agreed = Followup();
  // The other side moves the due date from 1 to 10 February and adds a priority, while our change
  // below is to the action. The two changes do not touch the same field.
  const std::string theirs = Edit(WriteItem(agreed, kUid, ""), "DUE", "DUE;VALUE=DATE:20270210", "PRIORITY:1");
  CalendarEntry mine = agreed;
  mine.text = "Send the new quote";
  // With the agreed version, what we did not change is theirs; without it,
  // all of ours.
  const ServerItem merged = ReadItem(WriteItem(mine, kUid, theirs, &agreed), &agreed, agreed.kind, 0, 0);
  EXPECT_EQ(merged.entry.date, D(2027, 2, 10));
  EXPECT_EQ(merged.entry.text, "Send the new quote");
  // Without the agreed entry nothing tells who changed what, so our due date of 1 February
  // replaces theirs of the 10th.
  const std::string ours = WriteItem(mine, kUid, theirs);
  EXPECT_EQ(ReadItem(ours, &mine, mine.kind, 0, 0).entry, mine);
  // The priority has no field in our entry, so it survives even when all our fields are sent over
  // theirs.
  EXPECT_TRUE(Has(ours, "PRIORITY:1"));
}

// A weekly meeting on Mondays at 10:00 from 4 January 2027, with the 11th
// moved to 11:30 and the 25th cancelled.
const std::string kSeries =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270104T100000\r\n"
    "DURATION:PT30M\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nEXDATE:20270125T100000\r\nSUMMARY:Team call\r\n"
    "DESCRIPTION:Dial in\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Team call\r\nTRIGGER:-PT5M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20270101T000000Z\r\nRECURRENCE-ID:20270111T100000\r\n"
    "DTSTART:20270111T113000\r\nDURATION:PT30M\r\nSUMMARY:Team call (late)\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

std::vector<std::pair<int32_t, int32_t>> Times(const std::vector<Occurrence>& os) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const Occurrence& o : os) out.emplace_back(o.entry.date, o.entry.time);
  return out;
}

TEST(CalendarItemsTest, ARecurringEventGivesItsOccurrencesInTheRangeEachMarked) {
  // Both ends of the range count: 8 February is in, 4 January falls just before it. With the 25th
  // cancelled, the 11th, the 18th, 1 February and 8 February remain.
  const ServerItem got = ReadItem(kSeries, nullptr, std::nullopt, D(2027, 1, 5), D(2027, 2, 8));
  ASSERT_EQ(got.error, "");
  EXPECT_TRUE(got.recurring);
  EXPECT_EQ(got.uid, "weekly-1");
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {D(2027, 1, 11), T(11, 30)}, {D(2027, 1, 18), T(10, 0)}, {D(2027, 2, 1), T(10, 0)}, {D(2027, 2, 8), T(10, 0)}};
  EXPECT_EQ(Times(got.occurrences), expected);
  ASSERT_EQ(got.occurrences.size(), 4u);
  // The id is the start the series planned, 10:00, not the 11:30 it was moved to. It stays the
  // same however often the occurrence moves, which is what lets a later change find it.
  EXPECT_EQ(got.occurrences[0].recurrence_id, "20270111T100000");
  EXPECT_EQ(got.occurrences[0].entry.name, "Team call (late)");
  EXPECT_EQ(got.occurrences[1].recurrence_id, "20270118T100000");
  EXPECT_EQ(got.occurrences[1].entry.name, "Team call");
  EXPECT_EQ(got.occurrences[1].entry.text, std::string(kSeriesMark) + "\nDial in");
  // The mark comes first even where the event has no description, as with the moved 11th.
  for (const Occurrence& o : got.occurrences) EXPECT_TRUE(o.entry.text.starts_with(kSeriesMark));
}

TEST(CalendarItemsTest, AChangeOfOneOccurrenceIsSentAsAnExceptionOfTheSeries) {
  // Starting on 1 January brings in the 4th as well, so there are five occurrences, and index 2 is
  // the 18th, a plain one without an exception yet.
  const ServerItem before = ReadItem(kSeries, nullptr, std::nullopt, D(2027, 1, 1), D(2027, 2, 8));
  ASSERT_EQ(before.occurrences.size(), 5u);
  // A reference into `before`, which therefore has to stay alive and unchanged to the end of the
  // test.
  const Occurrence& the_18th = before.occurrences[2];
  ASSERT_EQ(the_18th.recurrence_id, "20270118T100000");
  CalendarEntry mine = the_18th.entry;
  mine.time = T(15, 0);
  // The mark line is kept at the head, as it stands in the text of each occurrence that is read.
  mine.text = std::string(kSeriesMark) + "\nIn the big room";

  const std::string sent = WriteOccurrence(mine, the_18th.recurrence_id, kSeries, &the_18th.entry);
  SCOPED_TRACE(sent);
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(Has(sent, "RRULE:FREQ=WEEKLY;BYDAY=MO"));
  EXPECT_TRUE(Has(sent, "DTSTART:20270104T100000")) << "the series starts as it did";
  EXPECT_TRUE(Has(sent, "RECURRENCE-ID:20270118T100000"));
  EXPECT_TRUE(Has(sent, "DTSTART:20270118T150000"));
  // One alarm belongs to the series and one is the copy in the new exception; the exception of the
  // 11th has none.
  EXPECT_EQ(Count(sent, "BEGIN:VALARM"), 2) << "the exception keeps the series' alarm";

  // Gives the agreed entry for the 18th and null for the others, which are then read as new. It
  // captures by reference, so it must be used before `mine` is changed again below.
  const std::function<const CalendarEntry*(const std::string&)> agreed = [&](const std::string& id) {
    return id == the_18th.recurrence_id ? &mine : nullptr;
  };
  const ServerItem after = ReadItem(sent, nullptr, std::nullopt, D(2027, 1, 1), D(2027, 2, 8), agreed);
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(after.occurrences.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    // The 18th must come back as we sent it, and its neighbours exactly as they were, including
    // the 11th with its own exception.
    if (i == 2) EXPECT_EQ(after.occurrences[i].entry, mine);
    else EXPECT_EQ(after.occurrences[i].entry, before.occurrences[i].entry) << i;
  }

  // Changing it again changes that exception, not a second one.
  mine.name = "Team call, moved";
  // The text now passed in already holds the exception for this id, so the writer has to find it
  // and change it instead of adding another.
  const std::string again = WriteOccurrence(mine, the_18th.recurrence_id, sent, &the_18th.entry);
  SCOPED_TRACE(again);
  EXPECT_EQ(Count(again, "RECURRENCE-ID:20270118T100000"), 1);
  EXPECT_TRUE(Has(again, "SUMMARY:Appointment: Team call\\, moved"));

  // Taking out the exception alone would bring back the planned 10:00 meeting, since the rule
  // still produces it; the EXDATE is what keeps the 18th free. Five occurrences become four.
  const std::string dropped = DropOccurrence(the_18th.recurrence_id, again);
  EXPECT_EQ(Count(dropped, "RECURRENCE-ID:20270118T100000"), 0);
  EXPECT_TRUE(Has(dropped, "EXDATE:20270118T100000"));
  EXPECT_EQ(ReadItem(dropped, nullptr, std::nullopt, D(2027, 1, 1), D(2027, 2, 8)).occurrences.size(), 4u);

  EXPECT_EQ(WriteOccurrence(mine, "20270118T100000", WriteItem(Appointment(), kUid, "")), "")
      << "an item that does not repeat has no occurrence to change";
}

TEST(CalendarItemsTest, ASeriesWithoutAnEndStopsAtTheRange) {
  std::string daily = kSeries;
  // Only the master has an RRULE, so the exception on the 11th and the EXDATE on the 25th stay in
  // force.
  daily = Edit(daily, "RRULE", "RRULE:FREQ=DAILY");
  // The rule has neither a count nor an end date, so the range is the only thing that ends the
  // expansion.
  const ServerItem got = ReadItem(daily, nullptr, std::nullopt, D(2027, 1, 1), D(2027, 12, 31));
  // Every day of 2027 from the 4th of January but the 25th, the 11th moved.
  EXPECT_EQ(got.occurrences.size(), 365u - 3u - 1u);
}

TEST(CalendarItemsTest, ItemsWeCannotTakeSayWhy) {
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
  struct Case {
    std::string text;
    // The kind the item is already known as, or none for a new item. A known kind has to fit the
    // component found, which is why the last case fails although its UID and due date are fine.
    std::optional<ItemKind> kind;
    std::string error;
  } cases[] = {
      {head + "END:VCALENDAR\r\n", std::nullopt, "no event or to-do in it"},
      {"not a calendar at all", std::nullopt, "no event or to-do in it"},
      {head + "BEGIN:VEVENT\r\nDTSTART:20270104T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", std::nullopt,
       "an item without a UID"},
      {head + "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", std::nullopt,
       "an event without a start we can read"},
      {head + "BEGIN:VTODO\r\nUID:a\r\nSUMMARY:x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", std::nullopt,
       "a to-do without a due date"},
      {head + "BEGIN:VTODO\r\nUID:a\r\nDUE;VALUE=DATE:20270101\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
       ItemKind::kAppointment, "a to-do where an event was"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadItem(c.text, nullptr, c.kind, 0, 0).error, c.error) << c.text;
}

TEST(CalendarItemsTest, ConflictCopiesAreMarkedWhereEachKindShowsIt) {
  // Shown in the copies as month, day and two-digit year: 01/03/27.
  const int32_t today = D(2027, 1, 3);
  CalendarEntry a = Appointment(), f = Followup(), r = Reminder();
  MarkConflictCopy(a, today, "10:00 was booked");
  MarkConflictCopy(f, today, "changed on both sides");
  MarkConflictCopy(r, today, "changed on both sides");
  EXPECT_EQ(a.text, "Conflict copy 01/03/27: 10:00 was booked\nBring the price list\nand the samples");
  // A follow-up gets the mark on the same line, set off by a semicolon, where the other two kinds
  // put it on a line of its own.
  EXPECT_EQ(f.text, "Conflict copy 01/03/27: changed on both sides; Send the quote");
  EXPECT_EQ(r.text, "Conflict copy 01/03/27: changed on both sides\nRenew the car insurance\nPolicy 44-123");
}

TEST(CalendarItemsTest, TheSyncStateTextGivesTheEntryBack) {
  CalendarEntry e = Appointment();
  // The state text is lines of key and value with a colon between, so a backslash, a line break or
  // a colon within a value must come through without being taken for structure.
  e.text = "back\\slash\nand a line: with a colon";
  for (const CalendarEntry& each : {e, Followup(), Reminder(), NextContact(), CalendarEntry{}})
    EXPECT_EQ(EntryFromText(EntryText(each)), each);
  // Text that does not fit is refused as a whole rather than read in part: an unknown key, a
  // missing kind and an unknown kind each give no entry.
  EXPECT_EQ(EntryFromText("kind:appointment\ncolour:blue\n"), std::nullopt);
  EXPECT_EQ(EntryFromText("date:12\n"), std::nullopt);
  EXPECT_EQ(EntryFromText("kind:meeting\n"), std::nullopt);
}

TEST(CalendarItemsTest, RecordsGiveAndTakeTheirFields) {
  testing::TempDir dir;
  record::Engine engine(dir.path());
  files::AppointFile APP(engine);
  files::FollowupFile FOL(engine);
  files::PersonalFile PER(engine);
  files::CompanyFile COM(engine);
  // An empty result means that nothing was cut. The entry is then read back from the record's
  // fields in memory; no record is added to a file here.
  EXPECT_TRUE(PutAppointment(Appointment(), APP).empty());
  EXPECT_EQ(EntryOfAppointment(APP), Appointment());
  EXPECT_TRUE(PutFollowup(Followup(), FOL).empty());
  EXPECT_EQ(EntryOfFollowup(FOL), Followup());
  EXPECT_TRUE(PutReminder(Reminder(), PER).empty());
  EXPECT_EQ(EntryOfReminder(PER), Reminder());

  // The fields of the contact are filled by hand before the put, with the name in three parts that
  // reading joins into "John Q Smith".
  COM.NUMBER.set(7);
  COM.FIRSTNAME = "John";
  COM.INITIAL = "Q";
  COM.LASTNAME = "Smith";
  COM.COMPANY = "Acme, Inc.";
  COM.PHONE1 = "617-555-0101";
  COM.EXT1 = "12";
  PutNextContact(NextContact(), COM);
  EXPECT_EQ(EntryOfNextContact(COM), NextContact());

  CalendarEntry wide = Followup();
  wide.name = "A name longer than twenty";
  wide.text = std::string(60, 'x');
  // The names of the cut fields come in a fixed order that this comparison relies on. The name
  // keeps 20 characters and the action 50 of its 60.
  EXPECT_EQ(PutFollowup(wide, FOL), (std::vector<std::string>{"name", "action"}));
  EXPECT_EQ(FOL.NAME.str(), "A name longer than t");
  EXPECT_EQ(FOL.ACTION.str(), std::string(50, 'x'));
}

}  // namespace
}  // namespace brinmore::exchange
