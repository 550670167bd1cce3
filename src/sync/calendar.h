// The calendar's side of a sync: appointments, follow-ups, personal
// reminders and next-contact dates with one calendar collection of a CalDAV
// server, both ways (exchange/calendar_items.h has the mapping).
//
// What the last sync agreed on for a record is kept beside it, in its file's
// side table under kCalendarSide (see CalendarState): the item's UID, href
// and ETag, the record's values as they were (the agreed entry) and the
// server's text (the stored item, which keeps what we do not hold). A run:
//
//   1. lists the collection (href, ETag) and reads every record with its
//      state; fetches the items new or changed on the server;
//   2. plans: what changed here (the record against its agreed entry, a
//      record deleted since), what changed there (ETag), what is new on
//      either side; stops before changing anything when it would delete more
//      than a tenth of either side, unless forced;
//   3. applies, item by item: ours sent (PUT with If-Match, a new one with
//      If-None-Match, DELETE with If-Match), theirs written into the records;
//      a record changed on both sides keeps ours, which is sent, and theirs
//      becomes a conflict copy (a new record, marked); one deleted on one
//      side and changed on the other is kept.
//
// A new item's UID is the one the iCalendar export gives the record, so an
// export and the server agree; its href is made from it, and its state is
// written (without an ETag) before it is sent, so a run killed part-way
// finds the item on the next run and takes it for the record's, never a
// second one. A record added from the server is added with its state in one
// transaction. A recurring event from the server becomes one appointment per
// occurrence within the window (today to a year on), each with the series'
// href and its recurrence id; a change of one is sent as an exception of the
// series, a delete as an excluded date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/files.h"
#include "exchange/calendar_items.h"

namespace brinmore::sync {

// The name of the side-table entries of the calendar's records.
inline constexpr std::string_view kCalendarSide = "caldav";

// What the last sync agreed on for one record, kept as the contacts keep
// theirs (sync/state.h).
struct CalendarState {
  std::string uid, href, etag;  // no ETag yet: sent, or about to be, not yet confirmed
  std::string recurrence_id;    // of one occurrence of a series
  exchange::CalendarEntry agreed;
  std::string stored;           // the server's text
};
std::string StateText(const CalendarState& s);
std::optional<CalendarState> StateFromText(std::string_view text);

// The calendar collection as the sync needs it. Each call returns false with
// `error` set when the server could not be asked or refused.
class CalendarServer {
 public:
  virtual ~CalendarServer() = default;
  struct Listed {
    std::string href, etag;
  };
  struct Fetched {
    std::string href, etag, text;
  };
  enum class Outcome { kDone, kPreconditionFailed, kFailed };
  virtual bool List(std::vector<Listed>& out, std::string& error) = 0;
  // The items of `hrefs` (one missing by now is left out).
  virtual bool Fetch(const std::vector<std::string>& hrefs, std::vector<Fetched>& out, std::string& error) = 0;
  // PUT: over the item of ETag `if_match`, or a new one when it is empty
  // (If-None-Match: *). `etag` is the new ETag (empty when the server gave
  // none).
  virtual Outcome Put(const std::string& href, const std::string& text, const std::string& if_match,
                      std::string& etag, std::string& error) = 0;
  virtual Outcome Delete(const std::string& href, const std::string& if_match, std::string& error) = 0;
  // The href a new item of ours with this UID goes to.
  virtual std::string HrefFor(const std::string& uid) = 0;
  // The path every href of the collection starts with ("/cal/").
  virtual std::string CollectionPath() = 0;
};

struct CalendarOptions {
  int32_t today = 0;
  int window_days = 365;  // how far on a recurring event's occurrences are taken
  bool force = false;     // past the one-tenth delete guard
};

struct CalendarSummary {
  int sent = 0, received = 0;  // items sent (PUT), records written from the server's
  int deleted_there = 0, deleted_here = 0;
  int conflicts = 0, refused = 0;
  std::vector<std::string> lines;  // each conflict copy and refusal, for the summary
  std::string stopped;             // why nothing was changed (the delete guard), else empty
  std::string error;               // what failed part-way, else empty
};

// Syncs the calendar of the data set (files open, shared) with `server`.
CalendarSummary SyncCalendar(files::DataFiles& files, std::string_view data_set, CalendarServer& server,
                             const CalendarOptions& options);

}  // namespace brinmore::sync
