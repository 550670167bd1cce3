// The calendar collection of a CalDAV server as the calendar's sync sees it
// (sync/calendar.h), over the WebDAV calls of sync/dav.h.
#pragma once

#include <string>
#include <vector>

#include "sync/calendar.h"
#include "sync/dav.h"
#include "sync/sync.h"

namespace brinmore::sync {

class DavCalendar : public CalendarServer {
 public:
  // `url`: the calendar collection, absolute, ending in "/".
  DavCalendar(Dav& dav, std::string url) : dav_(dav), url_(std::move(url)) {}

  bool List(std::vector<Listed>& out, std::string& error) override;
  bool Fetch(const std::vector<std::string>& hrefs, std::vector<Fetched>& out, std::string& error) override;
  Outcome Put(const std::string& href, const std::string& text, const std::string& if_match, std::string& etag,
              std::string& error) override;
  Outcome Delete(const std::string& href, const std::string& if_match, std::string& error) override;
  std::string HrefFor(const std::string& uid) override;
  std::string CollectionPath() override;

 private:
  std::string Failure() const;
  Dav& dav_;
  std::string url_;
};

// The calendars of the account at `url` (the calendar itself, or a server
// URL found through the well-known URL, the principal and its
// calendar-home-set); none is no failure. False, with dav.error(), when the
// server refused the password or did not answer.
bool FindCalendars(Dav& dav, const std::string& url, std::vector<Collection>& out);
// The calendar to sync, among those found at `url`: the one `wanted` names
// (by its name or URL) when given, else the data set's own, at a path of its
// name and identifier in the account's calendar-home-set (shown under the
// data set's name); either is made (MKCALENDAR) when it is not there, where
// the server allows it. Empty with `error` (which lists the calendars there
// are) when there is none.
std::string ChooseCalendar(Dav& dav, const std::string& url, const std::vector<Collection>& found,
                           const std::string& wanted, const DataSetName& data_set, std::string& error);

}  // namespace brinmore::sync
