/*
 * Fits the calendar's sync to the interface the contact sync also implements: one method settles
 * which collection URL to use, the other runs SyncCalendar on that URL through a DavCalendar and
 * turns its result into an outcome, a reason and added counts.
 */
#include "sync/calendar_kind.h"

#include <filesystem>

#include "sync/calendar.h"
#include "sync/calendar_dav.h"

namespace brinmore::sync {

std::string CalendarSync::Choose(files::DataFiles& files, Dav& dav, const std::string& url,
                                 const std::vector<Collection>& found, const std::string& before,
                                 const std::string& wanted, std::string& why) {
  // The calendar used before is kept only while it is still among those found, and is returned as
  // the server now spells it; an empty `before` matches nothing.
  if (wanted.empty())
    for (const Collection& c : found)
      if (!before.empty() && DecodedPath(c.url) == DecodedPath(before)) return c.url;
  DataSetName data_set;
  if (!DataSetNameOf(files, data_set, why)) return {};
  return ChooseCalendar(dav, url, found, wanted, data_set, why);
}

CollectionSync::Outcome CalendarSync::Run(files::DataFiles& files, Dav& dav, const std::string& url,
                                          const SyncOptions& options, Summary& summary, std::string& why) {
  const std::string data_set = files.COM.DataSetId();
  if (data_set.empty()) {
    why = files.COM.engine().Error();
    return Outcome::kFailed;
  }
  DavCalendar calendar(dav, url);
  const CalendarSummary s = SyncCalendar(files, data_set, calendar, {.today = options.today, .force = options.force});
  // Added, not assigned, as the caller's summary may already hold counts; done before the checks
  // below, so a run that stops or fails still reports its work.
  summary.sent += s.sent;
  summary.received += s.received;
  summary.deleted_here += s.deleted_here;
  summary.deleted_there += s.deleted_there;
  summary.conflicts += s.conflicts;
  summary.refused += s.refused;
  for (const std::string& line : s.lines) summary.lines.push_back("calendar: " + line);
  // Tested before the error: with both set, the outcome is kStopped.
  if (!s.stopped.empty()) {
    why = s.stopped;
    return Outcome::kStopped;
  }
  if (!s.error.empty()) {
    why = s.error;
    return Outcome::kFailed;
  }
  return Outcome::kDone;
}

}  // namespace brinmore::sync
