// The calendar's sync against a collection held in memory: both directions,
// conflicts, deletes and their guard, series, clashes and a run cut off.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "exchange/calendar_items.h"
#include "exchange/cards.h"
#include "sync/calendar.h"
#include "support/temp_dir.h"

namespace brinmore::sync {
namespace {

using exchange::ItemKind;

int32_t D(int y, int m, int d) { return dates::FromCivil(y, m, d); }
int32_t T(int h, int m) { return dates::TimeOf(h, m); }
// Everything a run did, on either side.
int Changes(const CalendarSummary& s) {
  // Zero means the run found both sides agreed. The tests end on this to show that a sync settles:
  // a conflict or a refusal repeated on the next run would count here too, even with nothing sent
  // or received.
  return s.sent + s.received + s.deleted_here + s.deleted_there + s.conflicts + s.refused;
}
// A memo's text as the memo editor leaves it: each line padded to the
// width (40, an appointment's comment).
std::string MemoLines(const std::vector<std::string>& lines) {
  std::string out;
  // Each line must be at most 40 characters, since the subtraction is unsigned and a longer one
  // would wrap to a huge count. "In the big room" is 15 characters and gets 25 spaces, so whatever
  // line follows starts at a multiple of 40.
  for (std::string l : lines) out += l.append(40 - l.size(), ' ');
  return out;
}

// A calendar collection in memory, with ETags as a server gives them.
class MemoryCalendar : public CalendarServer {
 public:
  struct Item {
    std::string etag, text;
  };
  // Keyed by href. The tests read and erase entries here directly to play the other side; edits to
  // a text go through Set() or Replace() instead, so that the ETag changes with it.
  std::map<std::string, Item> items;
  // -1 turns the failure off, and PUTs are counted only while it is on.
  int puts = 0, fail_after = -1;  // the answer to a PUT past `fail_after` is lost

  bool List(std::vector<Listed>& out, std::string&) override {
    for (const auto& [href, item] : items) out.push_back({href, item.etag});
    return true;
  }
  bool Fetch(const std::vector<std::string>& hrefs, std::vector<Fetched>& out, std::string&) override {
    // An href that is no longer there is left out of the answer rather than reported, so `out` can
    // be shorter than `hrefs`.
    for (const std::string& h : hrefs)
      if (auto it = items.find(h); it != items.end()) out.push_back({h, it->second.etag, it->second.text});
    return true;
  }
  Outcome Put(const std::string& href, const std::string& text, const std::string& if_match, std::string& etag,
              std::string& error) override {
    auto it = items.find(href);
    // An empty `if_match` means "create only" and is refused when the href is taken. Otherwise the
    // item must exist and still carry that ETag, so a change made there since the last listing is
    // not overwritten.
    if (if_match.empty() ? it != items.end() : (it == items.end() || it->second.etag != if_match))
      return Outcome::kPreconditionFailed;
    Set(href, text);
    etag = items[href].etag;
    // The check comes after the store on purpose: the item is in the collection although the
    // caller is told the PUT failed. With `fail_after` at 5, five PUTs succeed and the sixth is
    // stored but answered with an error.
    if (fail_after >= 0 && ++puts > fail_after) {
      // Written, but the answer never came.
      error = "the connection dropped";
      return Outcome::kFailed;
    }
    return Outcome::kDone;
  }
  Outcome Delete(const std::string& href, const std::string& if_match, std::string&) override {
    auto it = items.find(href);
    // A missing item is a failed precondition too, not a delete already done. Stored ETags carry
    // quotes, so an empty `if_match` never matches one.
    if (it == items.end() || it->second.etag != if_match) return Outcome::kPreconditionFailed;
    items.erase(it);
    return Outcome::kDone;
  }
  // Keeps what follows the last colon: "weekly:1" gives "/cal/1.ics". Without a colon rfind()
  // returns npos, adding 1 wraps it to 0, and the whole UID is used.
  std::string HrefFor(const std::string& uid) override { return "/cal/" + uid.substr(uid.rfind(':') + 1) + ".ics"; }
  std::string CollectionPath() override { return "/cal/"; }

  // A change by the other side.
  void Set(const std::string& href, const std::string& text) { items[href] = {"\"" + std::to_string(++etags_) + "\"", text}; }
  // The one item whose text holds `needle`.
  std::string Find(const std::string& needle) const {
    // The checks are EXPECTs because ASSERT cannot be used in a function that returns a value.
    // With no match the result is empty, and with several it is the last in href order; either way
    // the test is marked failed.
    std::string found;
    for (const auto& [href, item] : items)
      if (item.text.find(needle) != std::string::npos) {
        EXPECT_TRUE(found.empty()) << "two items hold " << needle;
        found = href;
      }
    EXPECT_FALSE(found.empty()) << "no item holds " << needle;
    return found;
  }
  // `text` of the item at `href` with `from` replaced by `to`.
  void Replace(const std::string& href, const std::string& from, const std::string& to) {
    // Works on a copy and stores it through Set(), so the item gets a new ETag and the next sync
    // can notice the edit. Only the first occurrence of `from` is replaced.
    std::string text = items.at(href).text;
    const size_t at = text.find(from);
    // A failure here leaves Replace() only; the calling test goes on with the item unchanged.
    ASSERT_NE(at, std::string::npos) << from << " in " << text;
    text.replace(at, from.size(), to);
    Set(href, text);
  }

 private:
  // One counter serves the whole collection, so an ETag is never reused, not even by an item
  // deleted and made again at the same href.
  int etags_ = 0;
};

// Each test starts from the same twelve calendar items in real data files and an empty server_.
// The usual course is a first Sync() to agree a baseline, edits to the records or to server_,
// another Sync(), and a look at both sides. Without the baseline run there would be no agreed
// state to tell a change from a new item.
class CalendarSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files::CreateEmptyFiles(dir_.path()));
    for (record::File* f : files_.order) {
      f->Share();
      ASSERT_EQ(engine_.ErrorCode(), 0) << f->name();
    }
    // The id becomes part of the UIDs, so it is read once the files are open and then passed to
    // each sync unchanged.
    data_set_ = files_.COM.DataSetId();
    Appointment(D(2027, 1, 12), T(10, 0), "Jason Abbott", "Bring the price list");
    Appointment(D(2027, 1, 13), 0, "Trade fair", "");
    files_.FOL.Clear();
    files_.FOL.DATE = D(2027, 1, 20);
    files_.FOL.COMNUMBER = 1;
    files_.FOL.NAME = "Abbott, Jason";
    files_.FOL.ACTION = "Send the quote";
    Add(files_.FOL);
    files_.PER.Clear();
    files_.PER.DATE = D(2027, 2, 1);
    files_.PER.NOTE = "Renew the car insurance";
    Add(files_.PER);
    // These seven bring the appointments to nine. With one follow-up, one reminder and one next
    // contact that makes the twelve items the tests count on; a record added to or taken from this
    // set changes their expected totals.
    for (int i = 0; i < 7; ++i) Appointment(D(2027, 3, 1 + i), T(9, 0), "Visit", "");
    files_.COM.Clear();
    files_.COM.NUMBER = 1;
    files_.COM.LASTNAME = "Abbott";
    files_.COM.FIRSTNAME = "Jason";
    // The date is what makes this contact a calendar item: it goes out as the to-do "Call Jason
    // Abbott", due that day.
    files_.COM.NEXTCONTACT = D(2027, 1, 25);
    Add(files_.COM);
  }

  void Add(record::File& f) {
    f.Add();
    ASSERT_EQ(engine_.ErrorCode(), 0) << f.name();
  }
  void Appointment(int32_t date, int32_t time, const char* name, const char* comment) {
    // The record buffer is shared by successive adds, so it is emptied first to keep fields of the
    // previous record out of this one.
    files_.APP.Clear();
    files_.APP.DATE = date;
    files_.APP.TIME = time;
    files_.APP.NAME = name;
    files_.APP.COMMENT = comment;
    Add(files_.APP);
  }

  CalendarSummary Sync(bool force = false) {
    // The error is not checked here, because some tests expect a run to fail or stop. The fixed
    // day shows up in results, as in "Conflict copy 01/03/27".
    return SyncCalendar(files_, data_set_, server_, {.today = D(2027, 1, 3), .force = force});
  }

  // The records of `f` as `text` gives each.
  template <typename Text>
  std::vector<std::string> All(record::File& f, Text text) {
    std::vector<std::string> out;
    // Set() without a key starts the pass in record order, not by date, so a record added by a
    // sync comes last. The loop ends on the error code Next() leaves at the end of the file;
    // `text` takes no argument because it reads the current record's fields.
    f.Set();
    for (f.Next(); engine_.ErrorCode() == 0; f.Next()) out.push_back(text());
    return out;
  }
  std::vector<std::string> Appointments() {
    return All(files_.APP, [&] {
      return Trim(dates::FormatDate(files_.APP.DATE)) + " " + Trim(dates::FormatTime24(files_.APP.TIME)) + " " +
             files_.APP.NAME.str() + " | " + exchange::MemoText(files_.APP.COMMENT);
    });
  }
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  bool GetAppointment(int32_t date, int32_t time) {
    // The key fields are filled in before the lookup. On success the record stays current in
    // files_.APP, which is what lets a test change a field and call Put(), or call Delete(),
    // straight afterwards.
    files_.APP.DATE = date;
    files_.APP.TIME = time;
    files_.APP.Get(files_.APP.DATETIMEKEY);
    return engine_.ErrorCode() == 0;
  }

  // The order of these members matters: the engine is built on the directory and the files on the
  // engine. Destruction runs the other way, so the directory is removed last.
  testing::TempDir dir_;
  record::Engine engine_{dir_.path()};
  files::DataFiles files_{engine_};
  std::string data_set_;
  MemoryCalendar server_;
};

TEST_F(CalendarSyncTest, AFirstSyncSendsEveryItemAndASecondNothing) {
  CalendarSummary s = Sync();
  EXPECT_EQ(s.error, "");
  // Nine appointments, one follow-up, one reminder and one next contact.
  EXPECT_EQ(s.sent, 12);
  EXPECT_EQ(s.received, 0);
  EXPECT_EQ(server_.items.size(), 12u);
  const std::string uid = exchange::Uid(data_set_, exchange::UidKind::kAppointment, 1);
  EXPECT_EQ(server_.items.count(server_.HrefFor(uid)), 1u) << "the export's UID";
  EXPECT_NE(server_.items.at(server_.Find("Call Jason Abbott")).text.find("DUE;VALUE=DATE:20270125"), std::string::npos);

  s = Sync();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(Changes(s), 0);
}

TEST_F(CalendarSyncTest, AChangeOnEachSideReachesTheOther) {
  ASSERT_EQ(Sync().sent, 12);
  // Here: the appointment's comment; there: the reminder's note and the
  // follow-up's date.
  ASSERT_TRUE(GetAppointment(D(2027, 1, 12), T(10, 0)));
  files_.APP.COMMENT = "Bring the samples";
  files_.APP.Put();
  const std::string reminder = server_.Find("Renew the car insurance");
  server_.Replace(reminder, "SUMMARY:Renew the car insurance", "SUMMARY:Renew the house insurance");
  server_.Replace(server_.Find("Follow up"), "DUE;VALUE=DATE:20270120", "DUE;VALUE=DATE:20270122");

  const CalendarSummary s = Sync();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(s.received, 2);
  EXPECT_NE(server_.items.at(server_.Find("Appointment: Jason Abbott")).text.find("Bring the samples"), std::string::npos);
  files_.PER.Set();
  files_.PER.Next();
  EXPECT_EQ(exchange::MemoText(files_.PER.NOTE), "Renew the house insurance");
  files_.FOL.Set();
  files_.FOL.Next();
  EXPECT_EQ(files_.FOL.DATE, D(2027, 1, 22));
  // What was just received must not be taken for a local change and sent back.
  EXPECT_EQ(Changes(Sync()), 0);
}

TEST_F(CalendarSyncTest, ARecordChangedOnBothSidesKeepsOursAndTheirsAsACopy) {
  Sync();
  const std::string href = server_.Find("Appointment: Jason Abbott");
  server_.Replace(href, "Bring the price list", "Bring the catalogue");
  ASSERT_TRUE(GetAppointment(D(2027, 1, 12), T(10, 0)));
  files_.APP.COMMENT = "Bring the samples";
  files_.APP.Put();

  const CalendarSummary s = Sync();
  EXPECT_EQ(s.conflicts, 1);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_NE(s.lines[0].find("changed on both sides"), std::string::npos);
  // Our version went to the same href, replacing theirs there.
  EXPECT_NE(server_.items.at(href).text.find("Bring the samples"), std::string::npos);
  // Theirs, at the time ours holds, a minute later.
  const std::vector<std::string> apps = Appointments();
  EXPECT_EQ(apps[0], "01/12/27 10:00 Jason Abbott | Bring the samples");
  // Last although its date is the earliest, because the copy is a newly added record.
  EXPECT_EQ(apps.back(),
            "01/12/27 10:01 Jason Abbott | Conflict copy 01/03/27: both changed\nBring the catalogue");
  // The copy goes to the server as an item of its own.
  EXPECT_EQ(server_.items.size(), 13u);
  EXPECT_EQ(Changes(Sync()), 0);
}

TEST_F(CalendarSyncTest, DeletesOnEachSideAndTheirGuard) {
  Sync();
  // Two deletes of twelve on the server: more than a tenth.
  server_.items.erase(server_.Find("Trade fair"));
  server_.items.erase(server_.Find("Renew the car"));
  // Taken before the run, to show that a stopped sync leaves the appointments as they were.
  const std::vector<std::string> before = Appointments();
  CalendarSummary s = Sync();
  EXPECT_NE(s.stopped.find("would delete 2 of 12 records here"), std::string::npos) << s.stopped;
  EXPECT_EQ(Appointments(), before);
  EXPECT_EQ(files_.PER.Records(), 1);

  s = Sync(/*force=*/true);
  EXPECT_EQ(s.stopped, "");
  EXPECT_EQ(s.deleted_here, 2);
  EXPECT_EQ(files_.PER.Records(), 0);
  EXPECT_FALSE(GetAppointment(D(2027, 1, 13), 0));

  // One here: within a tenth.
  files_.FOL.Set();
  files_.FOL.Next();
  files_.FOL.Delete();
  // Ten items are left after the forced run, so this is exactly one in ten and passes without
  // force.
  s = Sync();
  EXPECT_EQ(s.deleted_there, 1);
  EXPECT_EQ(server_.items.size(), 9u);
  EXPECT_TRUE(files_.FOL.SideEntries(kCalendarSide).empty()) << "the state goes with its record";
}

TEST_F(CalendarSyncTest, DeletedOnOneSideAndChangedOnTheOtherIsKept) {
  Sync();
  const std::string href = server_.Find("Trade fair");
  server_.Replace(href, "SUMMARY:Appointment: Trade fair", "SUMMARY:Appointment: Trade fair (hall 3)");
  ASSERT_TRUE(GetAppointment(D(2027, 1, 13), 0));
  files_.APP.Delete();
  Sync();
  // The record is back at its old date and time with the server's newer name: the change wins over
  // the delete, whichever side deleted.
  ASSERT_TRUE(GetAppointment(D(2027, 1, 13), 0));
  EXPECT_EQ(files_.APP.NAME.str(), "Trade fair (hall 3)");
  EXPECT_EQ(server_.items.count(href), 1u);
}

TEST_F(CalendarSyncTest, WhatThePhoneAddedSurvivesOurChange) {
  Sync();
  const std::string href = server_.Find("Appointment: Jason Abbott");
  server_.Replace(href, "END:VEVENT",
                  "ATTENDEE;CN=Bob:mailto:bob@example.com\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                  "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT");
  // The item's ETag changed, but none of the fields kept in the record did, so it does not count
  // as received.
  EXPECT_EQ(Sync().received, 0) << "nothing of ours changed there";
  ASSERT_TRUE(GetAppointment(D(2027, 1, 12), T(10, 0)));
  // Changing the time makes the sync rewrite the event, which is when the attendee and the alarm
  // could be lost.
  files_.APP.TIME = T(11, 0);
  files_.APP.Put();
  EXPECT_EQ(Sync().sent, 1);
  const std::string& text = server_.items.at(href).text;
  EXPECT_NE(text.find("ATTENDEE;CN=Bob:mailto:bob@example.com"), std::string::npos) << text;
  EXPECT_NE(text.find("TRIGGER:-PT15M"), std::string::npos);
  EXPECT_NE(text.find("DTSTART:20270112T110000"), std::string::npos);
}

TEST_F(CalendarSyncTest, ARecurringEventBecomesItsOccurrencesAndAChangeOfOneAnException) {
  Sync();
  server_.Set("/cal/weekly.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20270101T000000Z\r\n"
              "DTSTART:20270104T160000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Team call\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");
  CalendarSummary s = Sync();
  // Counted by event, not by record: this one gives four appointments, on 4, 11, 18 and 25
  // January.
  EXPECT_EQ(s.received, 1);
  ASSERT_TRUE(GetAppointment(D(2027, 1, 18), T(16, 0)));
  EXPECT_EQ(files_.APP.NAME.str(), "Team call");
  EXPECT_EQ(exchange::MemoText(files_.APP.COMMENT), exchange::kSeriesMark);
  EXPECT_EQ(files_.APP.Records(), 9 + 4);

  // The series mark stays as the first line, padded to the full width, and the note goes on the
  // second.
  files_.APP.COMMENT = MemoLines({std::string(exchange::kSeriesMark), "In the big room"});
  files_.APP.Put();
  s = Sync();
  EXPECT_EQ(s.sent, 1);
  const std::string& text = server_.items.at("/cal/weekly.ics").text;
  EXPECT_NE(text.find("RECURRENCE-ID:20270118T160000"), std::string::npos) << text;
  EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;COUNT=4"), std::string::npos);
  // The twelve items and the series: the exception is written into the series' own item, not as a
  // new one.
  EXPECT_EQ(server_.items.size(), 13u);
  EXPECT_EQ(Changes(Sync()), 0);

  // One deleted here: left out of the series there.
  ASSERT_TRUE(GetAppointment(D(2027, 1, 25), T(16, 0)));
  files_.APP.Delete();
  // Counted as sent, not as deleted there, because the series is rewritten and its item stays.
  EXPECT_EQ(Sync().sent, 1);
  EXPECT_NE(server_.items.at("/cal/weekly.ics").text.find("EXDATE:20270125T160000"), std::string::npos);
  EXPECT_EQ(files_.APP.Records(), 9 + 3);
  EXPECT_EQ(Changes(Sync()), 0);
}

TEST_F(CalendarSyncTest, ANewEventAtABookedTimeIsKeptAMinuteLaterAndListed) {
  Sync();
  server_.Set("/cal/new.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:new-1\r\nDTSTAMP:20270101T000000Z\r\n"
              "DTSTART:20270112T100000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  const CalendarSummary s = Sync();
  // The clash is with Jason Abbott's appointment at 10:00. Both are kept, yet it is reported as a
  // conflict because the time here differs from the one on the server.
  EXPECT_EQ(s.conflicts, 1);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_NE(s.lines[0].find("\"Dentist\" on 01/12/27 10:00AM was booked; kept at 10:01AM"), std::string::npos)
      << s.lines[0];
  ASSERT_TRUE(GetAppointment(D(2027, 1, 12), T(10, 1)));
  EXPECT_EQ(files_.APP.NAME.str(), "Dentist");
}

TEST_F(CalendarSyncTest, ANextContactDoneOnThePhoneClearsTheDate) {
  Sync();
  const std::string href = server_.Find("Call Jason Abbott");
  server_.Replace(href, "END:VTODO", "STATUS:COMPLETED\r\nEND:VTODO");
  Sync();
  files_.COM.Set();
  files_.COM.Next();
  EXPECT_EQ(files_.COM.NEXTCONTACT, 0);
  // With no date left the contact gives no calendar item, so the completed to-do is gone from the
  // server as well.
  EXPECT_EQ(server_.items.count(href), 0u);
  EXPECT_EQ(Changes(Sync()), 0);
}

TEST_F(CalendarSyncTest, ARunCutOffPartWayConvergesWithoutDuplicates) {
  server_.fail_after = 5;
  CalendarSummary s = Sync();
  EXPECT_EQ(s.error, "the connection dropped");
  // Five acknowledged and the sixth stored without an answer.
  EXPECT_EQ(server_.items.size(), 6u);
  server_.fail_after = -1;
  s = Sync();
  EXPECT_EQ(s.error, "");
  // The sixth item is on the server with its success never reported. The second run has to
  // recognise it as its own: neither a second item there nor a tenth appointment here may come of
  // it.
  EXPECT_EQ(server_.items.size(), 12u);
  EXPECT_EQ(files_.APP.Records(), 9);
  EXPECT_EQ(Changes(Sync()), 0);
}

TEST(CalendarStateTest, ItsTextGivesItBack) {
  // The values hold characters that could upset a text format: newlines, colons, commas, quotes, a
  // backslash, and in `stored` a run of digits and separators.
  CalendarState s;
  s.uid = "weekly:1\nodd";
  s.href = "/cal/weekly 1.ics";
  s.etag = "\"33\"";
  s.recurrence_id = "20270118T160000";
  s.agreed.kind = ItemKind::kFollowup;
  s.agreed.date = D(2027, 1, 18);
  s.agreed.text = "Send the quote\nback\\slash";
  s.stored = "BEGIN:VCALENDAR\r\nX:1,2:3\r\nEND:VCALENDAR\r\n";
  const std::optional<CalendarState> back = StateFromText(StateText(s));
  // Must hold before `back` is dereferenced below.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->uid, s.uid);
  EXPECT_EQ(back->href, s.href);
  EXPECT_EQ(back->etag, s.etag);
  EXPECT_EQ(back->recurrence_id, s.recurrence_id);
  EXPECT_EQ(back->agreed, s.agreed);
  EXPECT_EQ(back->stored, s.stored);
  // Malformed text gives no state at all rather than a partly filled one.
  EXPECT_FALSE(StateFromText("1,2:/a,0:,3:odd,0:,"));
  EXPECT_FALSE(StateFromText("not a state"));
}

}  // namespace
}  // namespace brinmore::sync
