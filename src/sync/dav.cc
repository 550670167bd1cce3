/*
 * Builds WebDAV requests as XML strings, sends them through one retrying method and turns 207
 * answers into flat records of href, status and properties. The libxml2 tree lives only while an
 * answer is parsed; what callers get are plain strings. Discovery chains several such requests,
 * each taking its URL from the answer before, while reading and writing objects takes one request
 * per call, apart from retries. Failures are kept in a single error record that the next request
 * clears, so a caller has to read it before calling again.
 */
#include "sync/dav.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace brinmore::sync {
namespace {

// Builds the lookup name for properties and types, such as "{DAV:}getetag". The parser and the
// lookups both go through it, so the two spellings cannot drift apart.
std::string Key(std::string_view ns, std::string_view name) { return "{" + std::string(ns) + "}" + std::string(name); }

// Gives the namespace URI, not the prefix, because each server picks its own prefixes. An element
// without a namespace gives "" and so never passes for a DAV: one.
std::string NsOf(const xmlNode* n) { return n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : ""; }
std::string NameOf(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }
bool IsDav(const xmlNode* n, std::string_view name) {
  return n->type == XML_ELEMENT_NODE && NsOf(n) == kDavNs && NameOf(n) == name;
}

// xmlNodeGetContent returns an allocated copy holding the text of all descendants, so it is copied
// again into the string and released with xmlFree.
std::string TextOf(const xmlNode* n) {
  std::string out;
  if (xmlChar* c = xmlNodeGetContent(n)) {
    out = reinterpret_cast<const char*>(c);
    xmlFree(c);
  }
  return out;
}

std::string Trimmed(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// "HTTP/1.1 404 Not Found" -> 404.
int StatusOf(const std::string& line) {
  // atoi stops at the first character that is not a digit, so the reason phrase is ignored. A line
  // without a blank gives 0, which callers treat as no status.
  const size_t sp = line.find(' ');
  return sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
}

// Flattens a property to one string by looking at its direct child elements. Hrefs win over text,
// so a principal or home set yields its URL without the surrounding markup; several hrefs are
// joined by blanks.
std::string PropValue(const xmlNode* prop) {
  std::string hrefs, types;
  for (const xmlNode* c = prop->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (IsDav(c, "href")) hrefs += (hrefs.empty() ? "" : " ") + Trimmed(TextOf(c));
    else types += (types.empty() ? "" : " ") + Key(NsOf(c), NameOf(c));
  }
  // These two properties carry their meaning in element names, not in text. An address book's
  // resourcetype becomes "{DAV:}collection {urn:ietf:params:xml:ns:carddav}addressbook", which is
  // the form DavResource::Is searches.
  if (NameOf(prop) == "resourcetype" || NameOf(prop) == "supported-report-set") return types;
  if (!hrefs.empty()) return hrefs;
  // An ETag or a token keeps its quotes; a card or calendar its text whole.
  return NameOf(prop) == kAddressBooks.data || NameOf(prop) == kCalendars.data ? TextOf(prop) : Trimmed(TextOf(prop));
}

// Starts with a blank because it is appended straight after the root element's name. Declared on
// the root, the four prefixes hold for every fragment a caller passes in.
const char* kPrefixes =
    " xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\""
    " xmlns:cs=\"http://calendarserver.org/ns/\"";

// Takes off only the weak marker: W/"5" becomes "5" with its quotes still on, the form an If-Match
// header needs.
std::string Unquoted(std::string etag) {
  if (etag.starts_with("W/")) etag = etag.substr(2);
  return etag;
}

}  // namespace

std::string DavResource::Prop(std::string_view ns, std::string_view name) const {
  const auto it = props.find(Key(ns, name));
  return it == props.end() ? std::string() : it->second;
}

// The blanks put around both the list and the name make only whole names match, so a type that
// merely begins with the wanted name is not taken for it.
bool DavResource::Is(std::string_view ns, std::string_view resourcetype) const {
  const std::string types = " " + Prop(kDavNs, "resourcetype") + " ";
  return types.find(" " + Key(ns, resourcetype) + " ") != std::string::npos;
}

// Works character by character in one pass, so the ampersand of an entity just written is not
// escaped again. The single quote passes unchanged; an attribute holding this text must therefore
// use double quotes.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool ParseMultistatus(std::string_view xml, Multistatus& out, std::string& error) {
  // Cleared before parsing, so a caller that gets false finds no resources or token left from an
  // earlier answer.
  out = {};
  // No network, no entities substituted, no DTD loaded: the answer is
  // outside input.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "answer.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
      xmlFreeDoc);
  if (!doc) {
    error = "the server's answer is not XML";
    return false;
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !IsDav(root, "multistatus")) {
    error = "the server's answer is not a WebDAV multistatus";
    return false;
  }
  // The children include whitespace text nodes; IsDav rejects these because it asks for an element
  // first.
  for (const xmlNode* r = root->children; r; r = r->next) {
    if (IsDav(r, "sync-token")) out.sync_token = Trimmed(TextOf(r));
    if (!IsDav(r, "response")) continue;
    DavResource res;
    for (const xmlNode* c = r->children; c; c = c->next) {
      if (IsDav(c, "href")) res.href = Trimmed(TextOf(c));
      else if (IsDav(c, "status")) res.status = StatusOf(Trimmed(TextOf(c)));
      else if (IsDav(c, "propstat")) {
        // Status and prop are collected first and judged after the loop, since the status normally
        // follows the prop it applies to.
        int status = 0;
        const xmlNode* prop = nullptr;
        for (const xmlNode* p = c->children; p; p = p->next) {
          if (IsDav(p, "status")) status = StatusOf(Trimmed(TextOf(p)));
          else if (IsDav(p, "prop")) prop = p;
        }
        // A propstat with 404 lists the properties the resource lacks. Skipping it leaves them out
        // of the map, so Prop answers "" for them.
        if (status / 100 != 2 || prop == nullptr) continue;
        // A status already read from the response itself is kept. A removed object's own 404 thus
        // stays 404, while a response with only a 200 propstat becomes 200.
        if (res.status == 0) res.status = status;
        for (const xmlNode* p = prop->children; p; p = p->next)
          if (p->type == XML_ELEMENT_NODE) res.props[Key(NsOf(p), NameOf(p))] = PropValue(p);
      }
    }
    // Reached when there was no status of its own and no successful propstat: the resource was
    // listed, only without the properties asked for.
    if (res.status == 0) res.status = 200;
    if (!res.href.empty()) out.responses.push_back(std::move(res));
  }
  return true;
}

std::string DecodedPath(std::string_view href) {
  std::string path = PathOf(std::string(href));
  std::string out;
  // Decodes once only: "/a%20b" becomes "/a b", but "%2541" becomes "%41" and not "A". A cut-off
  // or malformed escape such as "%4" at the end is copied as it stands.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out += static_cast<char>(std::strtol(path.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// Every request of this class passes here. Any status in ok ends the loop at once; any other is
// retried only if it is transient, and the calling thread sleeps meanwhile.
bool Dav::Send(HttpRequest request, std::initializer_list<int> ok, HttpResponse& response) {
  error_ = {};
  for (int attempt = 0;; ++attempt) {
    response = http_.Send(request);
    for (int s : ok)
      if (response.status == s) return true;
    if (!response.Transient() || attempt == 2) break;
    // Waits 250 ms after the first attempt and 500 ms after the second; the third failure leaves
    // the loop above without a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(250 << attempt));
  }
  error_.status = response.status;
  error_.transient = response.Transient();
  // Discover stops on this flag instead of trying further URLs with the same credentials.
  error_.auth = response.status == 401;
  if (response.status == 0) error_.text = response.error;
  else if (response.status == 401) error_.text = "the server refused the user name or password (401)";
  else error_.text = request.method + " " + PathOf(request.url) + ": the server answered " + std::to_string(response.status);
  return false;
}

// A 207 whose body does not parse is a failure too. Send has cleared the error by then, so it is
// filled in here, with status 207 and the parser's message.
bool Dav::SendMultistatus(HttpRequest request, Multistatus& out) {
  HttpResponse r;
  if (!Send(std::move(request), {207}, r)) return false;
  std::string why;
  if (!ParseMultistatus(r.body, out, why)) {
    error_ = {.status = r.status, .text = why};
    return false;
  }
  return true;
}

// The props go into the body unescaped, so they must be well-formed elements using the declared
// prefixes. Depth 0 asks about the URL alone, depth 1 also about its direct children.
bool Dav::Propfind(const std::string& url, int depth, std::string_view props, Multistatus& out) {
  HttpRequest q{.method = "PROPFIND", .url = url,
                .headers = {{"Depth", std::to_string(depth)}, {"Content-Type", "application/xml; charset=utf-8"}},
                .body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind") + kPrefixes + "><d:prop>" +
                        std::string(props) + "</d:prop></d:propfind>"};
  return SendMultistatus(std::move(q), out);
}

// Tries the cheapest route first: the URL itself, then the home set or principal it names, then
// the well-known URL. True means at least one collection was found; finding none is reported as an
// error.
bool Dav::Discover(const std::string& url, const CollectionKind& kind, std::vector<Collection>& out) {
  out.clear();
  const std::string props = std::string("<d:resourcetype/><d:displayname/><d:sync-token/><cs:getctag/>"
                                        "<d:current-user-principal/>") +
                            (kind.ns == kCalDavNs ? "<cal:" : "<c:") + std::string(kind.home_set) + "/>";
  const std::string home_only = (kind.ns == kCalDavNs ? "<cal:" : "<c:") + std::string(kind.home_set) + "/>";
  // Appends to out, and serves both the answer about the URL itself and the listing of the home
  // set. The base must be the URL that was asked, because hrefs are often relative to the server.
  const auto collections_of = [&](const Multistatus& ms, const std::string& base) {
    for (const DavResource& r : ms.responses) {
      if (r.status / 100 != 2 || !r.Is(kind.ns, kind.resourcetype)) continue;
      Collection c;
      c.url = ResolveUrl(base, r.href);
      // The closing slash is relied on below, where pop_back removes it: "/dav/my%20book/" decodes
      // to "/dav/my book/" and gives the name "my book".
      if (!c.url.ends_with("/")) c.url += "/";
      c.name = r.Prop(kDavNs, "displayname");
      if (c.name.empty()) {
        std::string path = DecodedPath(c.url);
        path.pop_back();
        c.name = path.substr(path.rfind('/') + 1);
      }
      c.sync_token = r.Prop(kDavNs, "sync-token");
      c.ctag = r.Prop("http://calendarserver.org/ns/", "getctag");
      out.push_back(std::move(c));
    }
  };
  // The URL itself may be a collection of the kind.
  Multistatus self;
  if (!Propfind(url, 0, props, self)) {
    // Only a refused user or a missing answer is final. A server that answers 404 or 405 here may
    // still lead on from its well-known URL.
    if (error_.auth || error_.status == 0) return false;
    self = {};
  }
  collections_of(self, url);
  if (!out.empty()) return true;
  std::string principal, home;
  for (const DavResource& r : self.responses) {
    if (principal.empty()) principal = r.Prop(kDavNs, "current-user-principal");
    if (home.empty()) home = r.Prop(kind.ns, kind.home_set);
  }
  // Else the server's well-known URL, which leads to the principal.
  if (principal.empty() && home.empty()) {
    std::string at = Origin(url) + std::string(kind.well_known);
    // The limit of five ends a chain of redirects that runs in a circle.
    for (int hop = 0; hop < 5; ++hop) {
      // Sent by hand instead of through Propfind, which accepts nothing but 207, because here a
      // redirect is a useful answer whose Location must be read.
      HttpRequest q{.method = "PROPFIND", .url = at,
                    .headers = {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}},
                    .body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind") + kPrefixes +
                            "><d:prop><d:current-user-principal/></d:prop></d:propfind>"};
      HttpResponse r;
      if (!Send(q, {207, 301, 302, 303, 307, 308}, r)) {
        if (error_.auth || error_.status == 0) return false;
        break;
      }
      if (r.status == 207) {
        Multistatus ms;
        std::string why;
        if (ParseMultistatus(r.body, ms, why))
          for (const DavResource& res : ms.responses)
            if (principal.empty()) principal = ResolveUrl(at, res.Prop(kDavNs, "current-user-principal"));
        break;
      }
      const std::string location = r.Header("location");
      if (location.empty()) break;
      const std::string next = ResolveUrl(at, location);
      // A redirect may name another host only over TLS, and never fall back from https.
      if (Origin(next) != Origin(at) && !next.starts_with("https://")) break;
      at = next;
      principal.clear();
      Multistatus ms;
      if (Propfind(at, 0, "<d:current-user-principal/>", ms))
        for (const DavResource& res : ms.responses)
          if (principal.empty()) principal = ResolveUrl(at, res.Prop(kDavNs, "current-user-principal"));
      if (!principal.empty()) break;
    }
  } else if (!principal.empty()) {
    principal = ResolveUrl(url, principal);
  }
  // A home set already named by the URL's own answer makes the request to the principal
  // unnecessary.
  if (home.empty() && !principal.empty()) {
    Multistatus ms;
    if (!Propfind(principal, 0, home_only, ms)) return false;
    for (const DavResource& r : ms.responses)
      if (home.empty()) home = ResolveUrl(principal, r.Prop(kind.ns, kind.home_set));
  } else if (!home.empty()) {
    home = ResolveUrl(url, home);
  }
  if (home.empty()) {
    error_ = {.text = "the server shows no " + std::string(kind.what) + " for this user at " + url};
    return false;
  }
  Multistatus ms;
  if (!Propfind(home, 1, props, ms)) return false;
  collections_of(ms, home);
  if (out.empty()) {
    error_ = {.text = "the server holds no " + std::string(kind.what) + " for this user under " + home};
    return false;
  }
  return true;
}

// An empty token asks for the full listing. Only a request that carried a token can set
// invalid_token, so starting afresh with an empty one cannot call for yet another fresh start.
bool Dav::SyncCollection(const std::string& url, const std::string& token, Multistatus& out) {
  HttpRequest q{.method = "REPORT", .url = url,
                .headers = {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}},
                .body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:sync-collection") + kPrefixes +
                        "><d:sync-token>" + XmlEscape(token) +
                        "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>"};
  HttpResponse r;
  if (!Send(q, {207}, r)) {
    // A token the server no longer knows: 403 or 409 with valid-sync-token,
    // though some servers say 400, 412 or even 500. Whatever the server
    // answered, short of refusing the user, the caller starts afresh.
    if (!token.empty() && error_.status != 0 && error_.status != 401) error_.invalid_token = true;
    return false;
  }
  std::string why;
  if (!ParseMultistatus(r.body, out, why)) {
    error_ = {.status = r.status, .text = why};
    return false;
  }
  return true;
}

bool Dav::ListObjects(const std::string& url, const CollectionKind& kind, Multistatus& out) {
  Multistatus all;
  if (!Propfind(url, 1, "<d:getetag/><d:resourcetype/>", all)) return false;
  // The listing was read into a separate variable, so out keeps its former content if the request
  // fails.
  out = {};
  const std::string self = DecodedPath(url);
  for (DavResource& r : all.responses) {
    std::string path = DecodedPath(ResolveUrl(url, r.href));
    // The collection appears in its own depth 1 listing, perhaps escaped differently or without
    // the last slash: "/dav/book" still matches "/dav/book/". Nested collections are dropped as
    // well.
    if (path == self || path + "/" == self || r.Is(kDavNs, "collection")) continue;
    (void)kind;
    out.responses.push_back(std::move(r));
  }
  return true;
}

bool Dav::Multiget(const std::string& url, const CollectionKind& kind, const std::vector<std::string>& hrefs,
                   Multistatus& out) {
  const std::string prefix = kind.ns == kCalDavNs ? "cal:" : "c:";
  std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<") + prefix + std::string(kind.multiget) +
                     kPrefixes + "><d:prop><d:getetag/><" + prefix + std::string(kind.data) + "/></d:prop>";
  // An href may contain an ampersand, which would break the XML unescaped. All hrefs go into one
  // REPORT, so the caller decides the size of a batch.
  for (const std::string& h : hrefs) body += "<d:href>" + XmlEscape(h) + "</d:href>";
  body += "</" + prefix + std::string(kind.multiget) + ">";
  HttpRequest q{.method = "REPORT", .url = url,
                .headers = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, .body = body};
  return SendMultistatus(std::move(q), out);
}

bool Dav::Get(const std::string& url, std::string& text, std::string& etag) {
  HttpResponse r;
  if (!Send({.method = "GET", .url = url}, {200}, r)) return false;
  text = r.body;
  etag = Unquoted(r.Header("etag"));
  return true;
}

bool Dav::Put(const std::string& url, const CollectionKind& kind, std::string_view text, const std::string& if_match,
              std::string& etag) {
  HttpRequest q{.method = "PUT", .url = url, .headers = {{"Content-Type", std::string(kind.content_type)}},
                .body = std::string(text)};
  // One of the two preconditions is always sent, so a PUT neither creates over an existing object
  // nor replaces one that has changed since its ETag was read.
  if (if_match.empty()) q.headers.emplace_back("If-None-Match", "*");
  else q.headers.emplace_back("If-Match", if_match);
  HttpResponse r;
  if (!Send(std::move(q), {200, 201, 204}, r)) return false;
  etag = Unquoted(r.Header("etag"));
  return true;
}

// With an empty if_match the object is deleted whatever its state. Accepting 404 also covers a
// retry after a deletion whose answer was lost.
bool Dav::Delete(const std::string& url, const std::string& if_match) {
  HttpRequest q{.method = "DELETE", .url = url};
  if (!if_match.empty()) q.headers.emplace_back("If-Match", if_match);
  HttpResponse r;
  // Gone already is what was asked.
  return Send(std::move(q), {200, 204, 404}, r);
}

bool Dav::MakeCollection(const std::string& url, const CollectionKind& kind, std::string_view name) {
  std::string body;
  // MKCALENDAR implies the type, so only the display name is set. The extended MKCOL has to state
  // the resourcetype itself, both as a collection and as the kind.
  if (kind.make_method == "MKCALENDAR") {
    body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cal:mkcalendar") + kPrefixes +
           "><d:set><d:prop><d:displayname>" + XmlEscape(name) + "</d:displayname></d:prop></d:set></cal:mkcalendar>";
  } else {
    body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:mkcol") + kPrefixes +
           "><d:set><d:prop><d:resourcetype><d:collection/><c:" + std::string(kind.resourcetype) +
           "/></d:resourcetype><d:displayname>" + XmlEscape(name) + "</d:displayname></d:prop></d:set></d:mkcol>";
  }
  HttpRequest q{.method = std::string(kind.make_method), .url = url,
                .headers = {{"Content-Type", "application/xml; charset=utf-8"}}, .body = body};
  HttpResponse r;
  return Send(std::move(q), {200, 201}, r);
}

std::string HomeOf(Dav& dav, const std::string& url, const CollectionKind& kind) {
  const auto with_slash = [](std::string u) { return u.ends_with("/") ? u : u + "/"; };
  const std::string home_prop = (kind.ns == kCalDavNs ? "<cal:" : "<c:") + std::string(kind.home_set) + "/>";
  // Any failure at the first address just moves on to the second, so an empty result does not tell
  // why; only the first response of each answer is read.
  for (const std::string& start : {url, Origin(url) + std::string(kind.well_known)}) {
    Multistatus ms;
    if (!dav.Propfind(start, 0, "<d:current-user-principal/>" + home_prop, ms) || ms.responses.empty()) continue;
    const DavResource& r = ms.responses.front();
    if (const std::string home = r.Prop(kind.ns, kind.home_set); !home.empty()) return with_slash(ResolveUrl(start, home));
    const std::string principal = r.Prop(kDavNs, "current-user-principal");
    if (principal.empty()) continue;
    const std::string at = ResolveUrl(start, principal);
    Multistatus pm;
    if (!dav.Propfind(at, 0, home_prop, pm) || pm.responses.empty()) continue;
    if (const std::string home = pm.responses.front().Prop(kind.ns, kind.home_set); !home.empty())
      return with_slash(ResolveUrl(at, home));
  }
  return {};
}

std::string CollectionSlug(const std::string& name) {
  std::string out;
  // Works on bytes, so in the C locale each byte of a UTF-8 letter becomes its own '-'. Different
  // names can meet in one slug: "a b" and "a.b" both give "a-b". The cast matters because isalnum
  // is undefined for negative values.
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '-';
  return out.empty() ? std::string("brinmore") : out;
}

}  // namespace brinmore::sync
