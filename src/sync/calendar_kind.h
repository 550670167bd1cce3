// The calendar as one kind of collection of --sync-setup and --sync
// (sync/sync.h), over the calendar's sync (sync/calendar.h) and its CalDAV
// collection (sync/calendar_dav.h).
#pragma once

#include <string>
#include <vector>

#include "sync/dav.h"
#include "sync/sync.h"

namespace brinmore::sync {

// The calendar as one kind of collection of --sync-setup and --sync.
class CalendarSync : public CollectionSync {
 public:
  std::string_view key() const override { return "calendar"; }
  const CollectionKind& kind() const override { return kCalendars; }
  Outcome Run(files::DataFiles& files, Dav& dav, const std::string& url, const SyncOptions& options, Summary& summary,
              std::string& why) override;
  // The one kept before while it is there, else the data set's own (see
  // ChooseCalendar), made where it is not; `wanted` another.
  std::string Choose(files::DataFiles& files, Dav& dav, const std::string& url, const std::vector<Collection>& found,
                     const std::string& before, const std::string& wanted, std::string& why) override;
};

}  // namespace brinmore::sync
