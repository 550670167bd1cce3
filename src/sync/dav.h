// WebDAV for the sync (CardDAV, and CalDAV on the same calls): PROPFIND,
// the sync-collection REPORT, multiget, PUT with If-Match / If-None-Match,
// DELETE with If-Match, MKCOL, and discovery of a user's collections from a
// server URL (/.well-known, current-user-principal, the home set). The XML
// is read with libxml2; a collection kind names what differs between
// address books and calendars.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sync/http.h"

namespace brinmore::sync {

inline constexpr std::string_view kDavNs = "DAV:";
inline constexpr std::string_view kCardDavNs = "urn:ietf:params:xml:ns:carddav";
inline constexpr std::string_view kCalDavNs = "urn:ietf:params:xml:ns:caldav";

struct CollectionKind {
  std::string_view what;          // in messages: "address book"
  std::string_view ns;            // the kind's XML namespace
  std::string_view home_set;      // the principal's property naming the home
  std::string_view resourcetype;  // of a collection of this kind
  std::string_view data;          // the property holding an object's text
  std::string_view multiget;      // the REPORT reading objects by href
  std::string_view content_type;  // of an object PUT
  std::string_view well_known;    // the path a server URL is asked first
  std::string_view extension;     // of an object's name: ".vcf"
  std::string_view make_method;   // MKCOL (extended) or MKCALENDAR
};

inline constexpr CollectionKind kAddressBooks{
    .what = "address book", .ns = kCardDavNs, .home_set = "addressbook-home-set", .resourcetype = "addressbook",
    .data = "address-data", .multiget = "addressbook-multiget", .content_type = "text/vcard; charset=utf-8",
    .well_known = "/.well-known/carddav", .extension = ".vcf", .make_method = "MKCOL"};
inline constexpr CollectionKind kCalendars{
    .what = "calendar", .ns = kCalDavNs, .home_set = "calendar-home-set", .resourcetype = "calendar",
    .data = "calendar-data", .multiget = "calendar-multiget", .content_type = "text/calendar; charset=utf-8",
    .well_known = "/.well-known/caldav", .extension = ".ics", .make_method = "MKCALENDAR"};

// One <response> of a multistatus: the href (as the server wrote it,
// percent-escapes and all), its status (a propstat's 200 when it has
// properties), and the properties found, by "{namespace}name": the text, the
// inner href of a property that holds one, and for resourcetype the names of
// its children separated by blanks.
struct DavResource {
  std::string href;
  int status = 0;
  std::map<std::string, std::string> props;
  std::string Prop(std::string_view ns, std::string_view name) const;
  std::string etag() const { return Prop(kDavNs, "getetag"); }
  bool Is(std::string_view ns, std::string_view resourcetype) const;
};

struct Multistatus {
  std::vector<DavResource> responses;
  std::string sync_token;
};

// False with a message on XML that is not a multistatus.
bool ParseMultistatus(std::string_view xml, Multistatus& out, std::string& error);
// Text for an XML element's content or attribute.
std::string XmlEscape(std::string_view text);

struct DavError {
  int status = 0;      // the server's answer; 0 without one
  std::string text;    // in a few words, for the summary
  bool transient = false;  // no answer, 5xx or 429: a later try may pass
  bool auth = false;       // 401 / 403 on the account's own URL
  bool invalid_token = false;  // sync-collection refused the token: start afresh
};

struct Collection {
  std::string url;  // absolute
  std::string name;  // displayname, else the last part of the path
  std::string sync_token;
  std::string ctag;
};

class Dav {
 public:
  explicit Dav(HttpClient& http) : http_(http) {}
  const DavError& error() const { return error_; }

  // PROPFIND with `props` (the inner XML of <prop>, prefixes d: for DAV:,
  // c: for CardDAV, cal: for CalDAV, cs: for the calendar server's).
  bool Propfind(const std::string& url, int depth, std::string_view props, Multistatus& out);
  // The collections of a kind under the URL: the URL itself when it is one,
  // else found through the well-known URL, the user's principal and its home
  // set. Each with its sync token and ctag where the server gives them.
  bool Discover(const std::string& url, const CollectionKind& kind, std::vector<Collection>& out);
  // What changed since `token` ("" for everything): changed objects with
  // their ETags, removed ones with status 404, and the new token. A refused
  // token sets error().invalid_token.
  bool SyncCollection(const std::string& url, const std::string& token, Multistatus& out);
  // Every object of the collection with its ETag (PROPFIND, depth 1), the
  // collection itself left out.
  bool ListObjects(const std::string& url, const CollectionKind& kind, Multistatus& out);
  // The objects at the hrefs (as listed), with their text and ETags; a
  // server's 404 for one is a response with that status.
  bool Multiget(const std::string& url, const CollectionKind& kind, const std::vector<std::string>& hrefs,
                Multistatus& out);
  // GET of one object: its text and ETag.
  bool Get(const std::string& url, std::string& text, std::string& etag);
  // PUT of one object, only if it still has `if_match` (an ETag), or, with
  // if_match empty, only if nothing is there yet. A precondition that
  // fails is status 412 in error(). The new ETag is "" when the server does
  // not say (the caller asks for it).
  bool Put(const std::string& url, const CollectionKind& kind, std::string_view text, const std::string& if_match,
           std::string& etag);
  bool Delete(const std::string& url, const std::string& if_match);
  // A new collection of the kind at the URL.
  bool MakeCollection(const std::string& url, const CollectionKind& kind, std::string_view name);

  int requests() const { return http_.requests(); }

 private:
  // A request, tried again (up to three times, a little later each time)
  // while the answer is transient; false with error() set unless the status
  // is one of `ok`.
  bool Send(HttpRequest request, std::initializer_list<int> ok, HttpResponse& response);
  bool SendMultistatus(HttpRequest request, Multistatus& out);
  HttpClient& http_;
  DavError error_;
};

// Percent-decoded path of an href, for comparing two spellings of one.
std::string DecodedPath(std::string_view href);

// The account's home of collections of `kind` (its addressbook-home-set or
// calendar-home-set, asked at `url`, else at the server's well-known URL,
// through the principal), with a slash at its end; empty when the server
// shows none.
std::string HomeOf(Dav& dav, const std::string& url, const CollectionKind& kind);
// A path segment made of a name: letters, digits, '-' and '_'.
std::string CollectionSlug(const std::string& name);

}  // namespace brinmore::sync
