/*
 * Carries the calendar sync's calls to the server as DAV requests, and finds or makes the
 * collection they work on. Hrefs go out to the sync through DecodedPath, whether listed, fetched
 * or built for a new item, so they compare as plain strings; Put and Delete resolve them against
 * url_ again. After a failed request dav_.error() holds the status and text, read at once to pick
 * the outcome or word the error. FindCalendars gives the list that ChooseCalendar searches before
 * it tries to make a collection.
 */
#include "sync/calendar_dav.h"

#include <cctype>

#include "text/dates.h"

#include "sync/http.h"

namespace brinmore::sync {

std::string DavCalendar::Failure() const {
  const DavError& e = dav_.error();
  return "calendar " + url_ + ": " + (e.text.empty() ? "the server did not answer" : e.text);
}

bool DavCalendar::List(std::vector<Listed>& out, std::string& error) {
  Multistatus ms;
  if (!dav_.ListObjects(url_, kCalendars, ms)) {
    error = Failure();
    return false;
  }
  // Status 0 is listed too, whereas Fetch takes 200 alone.
  for (const DavResource& r : ms.responses)
    if (r.status == 200 || r.status == 0) out.push_back({DecodedPath(r.href), r.etag()});
  return true;
}

bool DavCalendar::Fetch(const std::vector<std::string>& hrefs, std::vector<Fetched>& out, std::string& error) {
  // In batches, so that no one answer grows without bound.
  constexpr size_t kBatch = 200;
  // 450 hrefs go as 200, 200 and 50; an empty list sends nothing and succeeds. When a later batch
  // fails, `out` still holds the items of the earlier ones.
  for (size_t at = 0; at < hrefs.size(); at += kBatch) {
    const std::vector<std::string> part(hrefs.begin() + static_cast<std::ptrdiff_t>(at),
                                        hrefs.begin() + static_cast<std::ptrdiff_t>(std::min(hrefs.size(), at + kBatch)));
    Multistatus ms;
    if (!dav_.Multiget(url_, kCalendars, part, ms)) {
      error = Failure();
      return false;
    }
    for (const DavResource& r : ms.responses) {
      if (r.status != 200) continue;  // gone meanwhile
      out.push_back({DecodedPath(r.href), r.etag(), r.Prop(kCalDavNs, "calendar-data")});
    }
  }
  return true;
}

CalendarServer::Outcome DavCalendar::Put(const std::string& href, const std::string& text, const std::string& if_match,
                                         std::string& etag, std::string& error) {
  if (dav_.Put(ResolveUrl(url_, href), kCalendars, text, if_match, etag)) return Outcome::kDone;
  // 412 means the If-Match or If-None-Match condition did not hold. It has its own outcome and
  // leaves `error` unset, so the caller can tell it from a failed request.
  if (dav_.error().status == 412) return Outcome::kPreconditionFailed;
  error = Failure();
  return Outcome::kFailed;
}

CalendarServer::Outcome DavCalendar::Delete(const std::string& href, const std::string& if_match, std::string& error) {
  if (dav_.Delete(ResolveUrl(url_, href), if_match)) return Outcome::kDone;
  if (dav_.error().status == 412) return Outcome::kPreconditionFailed;
  if (dav_.error().status == 404) return Outcome::kDone;  // gone there already
  error = Failure();
  return Outcome::kFailed;
}

std::string DavCalendar::HrefFor(const std::string& uid) {
  // The UID's own characters where they are safe in a path; a UUID URN's
  // digits are.
  std::string name = uid.starts_with("urn:uuid:") ? uid.substr(9) : uid;
  // A slash is replaced as well, which keeps the name one path segment: "a/b@c" becomes "a_b_c".
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  return DecodedPath(PathOf(url_) + name + ".ics");
}

std::string DavCalendar::CollectionPath() {
  std::string path = DecodedPath(PathOf(url_));
  // Without the closing slash, "/cal" would also be a prefix of "/calendar2/x.ics".
  if (!path.ends_with("/")) path += "/";
  return path;
}

bool FindCalendars(Dav& dav, const std::string& url, std::vector<Collection>& out) {
  if (dav.Discover(url, kCalendars, out)) return true;
  // An account without a calendar yet is no failure: one is made for it.
  out.clear();
  // True with an empty list lets the caller go on to ChooseCalendar; a sign-in or passing failure
  // must not lead to making a collection.
  return !dav.error().auth && !dav.error().transient;
}

std::string ChooseCalendar(Dav& dav, const std::string& url, const std::vector<Collection>& found,
                           const std::string& wanted, const DataSetName& data_set, std::string& error) {
  // The data set's own: at a path of its name and identifier, so that two
  // data sets of one name never share a calendar.
  const std::string own = OwnCollectionName(data_set);
  // The slashes on both sides match a whole last segment: "work" fits "/home/work/" but not
  // "/home/homework/".
  const auto at = [](const Collection& c, const std::string& segment) {
    return DecodedPath(c.url).ends_with("/" + segment + "/");
  };
  for (const Collection& c : found) {
    if (wanted.empty() ? at(c, own)
                       : c.name == wanted || DecodedPath(c.url) == DecodedPath(ResolveUrl(url, wanted)) ||
                             at(c, CollectionSlug(wanted)))
      return c.url;
  }
  std::string there;
  for (const Collection& c : found) there += (there.empty() ? "" : ", ") + ("\"" + c.name + "\"");
  const std::string name = wanted.empty() ? data_set.name : wanted;
  const std::string home = HomeOf(dav, url, kCalendars);
  if (!home.empty()) {
    // Ends in the same segment that `at` looks for, so a later run can recognise the collection by
    // its path.
    const std::string made = home + (wanted.empty() ? own : CollectionSlug(wanted)) + "/";
    if (dav.MakeCollection(made, kCalendars, name)) return made;
  }
  error = "no calendar \"" + name + "\" on the server, and it would not make one" +
          (there.empty() ? std::string() : "; it has " + there + " (choose one with --calendar NAME)");
  return {};
}

}  // namespace brinmore::sync
