// The WebDAV layer against the real servers of the test run (Radicale and
// Xandikos), and its parsers on the shapes servers answer in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dav.h"
#include "sync/account.h"
#include "sync/dav.h"
#include "sync/http.h"
#include "sync/state.h"

namespace brinmore::sync {
namespace {

using testing::DavServer;

// The smallest card the tests need. The name stands in both FN and N, so a changed name is a
// changed card under the same UID.
std::string Card(const std::string& uid, const std::string& name) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

// Each test gets a client and a Dav for the server its parameter selects. dav_ is built on *http_
// and declared after it, so it is destroyed first.
class DavTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    servers_ = testing::TestDavServers();
    if (servers_.empty()) GTEST_SKIP() << testing::kNoDavServers;
    // With fewer servers than parameters this fails the test instead of reading past the end of
    // the list.
    ASSERT_LT(static_cast<size_t>(GetParam()), servers_.size());
    server_ = servers_[static_cast<size_t>(GetParam())];
    http_ = std::make_unique<HttpClient>(Credentials{server_.user, server_.password});
    dav_ = std::make_unique<Dav>(*http_);
  }
  // A fresh address book of the test's own.
  std::string NewBook() {
    const std::string url = server_.Home() + testing::FreshName("book") + "/";
    // An EXPECT, as an ASSERT can only stand in a function that returns nothing. The URL ends in a
    // slash, and the tests add file names straight to it.
    EXPECT_TRUE(dav_->MakeCollection(url, kAddressBooks, "Test book")) << dav_->error().text;
    return url;
  }
  std::vector<DavServer> servers_;
  DavServer server_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<Dav> dav_;
};

// The names follow the order in which TestDavServers() lists the servers.
std::string ServerName(const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "Radicale" : "Xandikos"; }

// From the server's root URL, as a user types it, to the address books.
TEST_P(DavTest, DiscoveryFindsTheAddressBooksFromTheServersUrl) {
  const std::string book = NewBook();
  std::vector<Collection> found;
  ASSERT_TRUE(dav_->Discover(server_.url, kAddressBooks, found)) << dav_->error().text;
  bool seen = false;
  // The account may hold books of other tests, so this one is looked for instead of counted.
  // Decoded paths are compared because a server may escape its hrefs differently from the URL used
  // here.
  for (const Collection& c : found) seen = seen || DecodedPath(c.url) == DecodedPath(book);
  EXPECT_TRUE(seen) << book;
  // The book's own URL is the book.
  ASSERT_TRUE(dav_->Discover(book, kAddressBooks, found)) << dav_->error().text;
  // The list still held the first answer. Exactly one entry shows that Discover() starts it afresh
  // and does not add to it.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Test book");
  EXPECT_FALSE(found[0].sync_token.empty());
}

// The writes and their preconditions, and the changes read back with a
// sync token.
TEST_P(DavTest, WritesKeepTheirPreconditionsAndTheTokenTellsWhatChanged) {
  const std::string book = NewBook();
  Multistatus first;
  // An empty token asks for everything. A new book has nothing to tell but still gives a token,
  // the starting point for the changes read further down.
  ASSERT_TRUE(dav_->SyncCollection(book, "", first)) << dav_->error().text;
  EXPECT_TRUE(first.responses.empty());
  ASSERT_FALSE(first.sync_token.empty());

  std::string etag, etag_b;
  // The empty fourth argument means that the card must not exist yet. With an ETag there, the
  // write succeeds only while the server's card still has that ETag.
  ASSERT_TRUE(dav_->Put(book + "a.vcf", kAddressBooks, Card("uid-a", "Alpha"), "", etag)) << dav_->error().text;
  ASSERT_TRUE(dav_->Put(book + "b.vcf", kAddressBooks, Card("uid-b", "Beta"), "", etag_b)) << dav_->error().text;
  // Created once only; changed only from the ETag it has.
  EXPECT_FALSE(dav_->Put(book + "a.vcf", kAddressBooks, Card("uid-a", "Again"), "", etag));
  // 412 is the server's answer to a failed precondition, which tells this refusal from other
  // errors.
  EXPECT_EQ(dav_->error().status, 412);
  std::string text, now;
  ASSERT_TRUE(dav_->Get(book + "a.vcf", text, now)) << dav_->error().text;
  EXPECT_NE(text.find("FN:Alpha"), std::string::npos);
  // A server may leave the ETag out of its answer to a write. The one read back with the card then
  // takes its place.
  if (etag.empty()) etag = now;
  // Neither this write nor the delete after it may touch the card, so the ETag in `now` is still
  // right for the change that follows them.
  EXPECT_FALSE(dav_->Put(book + "a.vcf", kAddressBooks, Card("uid-a", "Stale"), "\"not-its-etag\"", etag_b));
  EXPECT_EQ(dav_->error().status, 412);
  EXPECT_FALSE(dav_->Delete(book + "a.vcf", "\"not-its-etag\""));
  EXPECT_EQ(dav_->error().status, 412);
  ASSERT_TRUE(dav_->Put(book + "a.vcf", kAddressBooks, Card("uid-a", "Alpha Two"), now, etag)) << dav_->error().text;

  Multistatus changes;
  ASSERT_TRUE(dav_->SyncCollection(book, first.sync_token, changes)) << dav_->error().text;
  // Three writes succeeded since the first token, two of them on a.vcf, but a card is told once
  // however often it changed.
  EXPECT_EQ(changes.responses.size(), 2u);
  ASSERT_TRUE(dav_->ListObjects(book, kAddressBooks, changes)) << dav_->error().text;
  // The same Multistatus is used again. It would hold four responses if the new answer were added
  // to the old one.
  ASSERT_EQ(changes.responses.size(), 2u);
  std::vector<std::string> hrefs;
  for (const DavResource& r : changes.responses) {
    EXPECT_FALSE(r.etag().empty()) << r.href;
    hrefs.push_back(r.href);
  }
  // One href with no card behind it. It must come back as a 404 of its own, without failing the
  // request for the other two.
  hrefs.push_back(PathOf(book) + "missing.vcf");
  Multistatus got;
  ASSERT_TRUE(dav_->Multiget(book, kAddressBooks, hrefs, got)) << dav_->error().text;
  int cards = 0, missing = 0;
  for (const DavResource& r : got.responses) {
    if (r.status == 404) ++missing;
    else if (r.Prop(kCardDavNs, "address-data").find("BEGIN:VCARD") != std::string::npos) ++cards;
  }
  EXPECT_EQ(cards, 2);
  EXPECT_EQ(missing, 1);

  // A delete shows in the next changes as a 404 of its href.
  Multistatus before;
  // Takes a token just before the delete, so that the delete is the only change the next answer
  // has to tell.
  ASSERT_TRUE(dav_->SyncCollection(book, "", before));
  std::string b_text, b_etag;
  ASSERT_TRUE(dav_->Get(book + "b.vcf", b_text, b_etag));
  ASSERT_TRUE(dav_->Delete(book + "b.vcf", b_etag)) << dav_->error().text;
  ASSERT_TRUE(dav_->Delete(book + "b.vcf", ""));  // gone already: done
  Multistatus after;
  ASSERT_TRUE(dav_->SyncCollection(book, before.sync_token, after)) << dav_->error().text;
  ASSERT_EQ(after.responses.size(), 1u);
  EXPECT_EQ(after.responses[0].status, 404);
  EXPECT_TRUE(DecodedPath(after.responses[0].href).ends_with("/b.vcf"));

  // A token the server never gave is refused as one.
  Multistatus bad;
  EXPECT_FALSE(dav_->SyncCollection(book, "http://example.invalid/no-such-token", bad));
  // Checked by its own flag and not by the status, which is printed only to explain a failure.
  EXPECT_TRUE(dav_->error().invalid_token) << dav_->error().status;
}

TEST_P(DavTest, AWrongPasswordIsToldAsSuchAndAnUnreachableServerAsNoAnswer) {
  HttpClient wrong(Credentials{server_.user, "wrong"});
  Dav dav(wrong);
  std::vector<Collection> found;
  EXPECT_FALSE(dav.Discover(server_.url, kAddressBooks, found));
  EXPECT_TRUE(dav.error().auth);
  EXPECT_EQ(dav.error().status, 401);
  HttpOptions quick;
  // Keeps the wait short where the connection attempt is not refused at once.
  quick.connect_timeout = std::chrono::seconds(2);
  HttpClient nowhere(Credentials{server_.user, server_.password}, quick);
  Dav none(nowhere);
  // Relies on nothing listening on this port. Status 0 means that no HTTP answer came at all, and
  // transient sets this apart from the refused password above.
  EXPECT_FALSE(none.Discover("http://127.0.0.1:9/", kAddressBooks, found));
  EXPECT_EQ(none.error().status, 0);
  EXPECT_TRUE(none.error().transient);
  EXPECT_FALSE(none.error().text.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, DavTest, ::testing::Values(0, 1), ServerName);

// ---- without a server

TEST(Multistatus, PropertiesStatusesAndTheTokenAreRead) {
  // Three shapes in one answer: a collection with one property found and another reported as 404,
  // a card with its text, and a response that has a status but no properties.
  const std::string xml = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
 <D:response><D:href>/u/book/</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>
   <D:displayname> Work &amp; home </D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><D:getctag/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>
 <D:response><D:href>/u/book/a%20b.vcf</D:href>
  <D:propstat><D:prop><D:getetag>"e1"</D:getetag><C:address-data>BEGIN:VCARD
END:VCARD
</C:address-data></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/u/book/gone.vcf</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
 <D:sync-token>http://t/7</D:sync-token>
</D:multistatus>)";
  Multistatus ms;
  std::string why;
  ASSERT_TRUE(ParseMultistatus(xml, ms, why)) << why;
  ASSERT_EQ(ms.responses.size(), 3u);
  EXPECT_TRUE(ms.responses[0].Is(kCardDavNs, "addressbook"));
  // The white space around the name is dropped and the entity decoded, so " Work &amp; home "
  // reads "Work & home".
  EXPECT_EQ(ms.responses[0].Prop(kDavNs, "displayname"), "Work & home");
  // The quotes belong to the ETag and stay.
  EXPECT_EQ(ms.responses[1].etag(), "\"e1\"");
  // A card's text is not trimmed, and its last line break is still there.
  EXPECT_EQ(ms.responses[1].Prop(kCardDavNs, "address-data"), "BEGIN:VCARD\nEND:VCARD\n");
  // The href is kept as the server wrote it, with %20, and decoded only for comparing.
  EXPECT_EQ(DecodedPath(ms.responses[1].href), "/u/book/a b.vcf");
  EXPECT_EQ(ms.responses[2].status, 404);
  EXPECT_EQ(ms.sync_token, "http://t/7");
}

TEST(Multistatus, WhatIsNoMultistatusIsRefusedAndEntitiesAreNeverExpanded) {
  Multistatus ms;
  std::string why;
  // Nothing at all, a login page in place of an answer, and an answer cut off after its first tag.
  for (const char* bad : {"", "<html>Login</html>", "<D:multistatus xmlns:D=\"DAV:\">"}) EXPECT_FALSE(ParseMultistatus(bad, ms, why)) << bad;
  const std::string xxe = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a</D:href><D:propstat><D:prop><D:displayname>&x;</D:displayname></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)";
  // The parser may refuse the document or read it with the entity left out. In both cases nothing
  // of the named file may appear in the property; "root:" is looked for because that file normally
  // has such a line.
  if (ParseMultistatus(xxe, ms, why)) {
    ASSERT_EQ(ms.responses.size(), 1u);
    EXPECT_EQ(ms.responses[0].Prop(kDavNs, "displayname").find("root:"), std::string::npos);
  }
}

TEST(Urls, HrefsResolveAndPasswordsGoOnlyOverTlsOrToThisMachine) {
  // An href that starts with a slash replaces the whole path, one without it goes on from the
  // base's last slash, and a full URL stands as it is, even on another host.
  EXPECT_EQ(ResolveUrl("https://h.example/dav/u/", "/dav/u/book/"), "https://h.example/dav/u/book/");
  EXPECT_EQ(ResolveUrl("https://h.example/dav/u/", "book/"), "https://h.example/dav/u/book/");
  EXPECT_EQ(ResolveUrl("https://h.example/dav/u/", "https://o.example/x"), "https://o.example/x");
  // The user and the port are left out, so that the bare name can be looked up in a netrc file.
  EXPECT_EQ(HostOf("https://user@h.example:8443/x"), "h.example");
  EXPECT_EQ(PathOf("https://h.example"), "/");
  EXPECT_TRUE(SafeForPassword("https://h.example/"));
  // Plain http is accepted for this machine only, by address or by name, with or without a port.
  // Other hosts need https, and another scheme is refused.
  EXPECT_TRUE(SafeForPassword("http://127.0.0.1:5232/"));
  EXPECT_TRUE(SafeForPassword("http://localhost/"));
  EXPECT_FALSE(SafeForPassword("http://h.example/"));
  EXPECT_FALSE(SafeForPassword("ftp://h.example/"));
}

TEST(Netrc, TheEntryOfTheHostAndUserElseTheDefault) {
  // Has one host with two logins, an entry spread over three lines, and the same login on another
  // host with a password that must not be picked.
  const std::string netrc =
      "# mine\nmachine dav.example.com login sam password s3cret\n"
      "machine dav.example.com\n  login other\n  password nope\n"
      "machine other.example login sam password wrong\ndefault login sam password fallback\n";
  // The last case gets nothing: the default entry names the login sam, so it does not serve
  // another user.
  struct Case {
    const char *host, *user, *want;
  } cases[] = {{"dav.example.com", "sam", "s3cret"},
               {"dav.example.com", "other", "nope"},
               {"unknown.example", "sam", "fallback"},
               {"unknown.example", "nobody", ""}};
  for (const Case& c : cases) EXPECT_EQ(NetrcPassword(netrc, c.host, c.user), c.want) << c.host << " " << c.user;
}

TEST(SyncStateText, AnyTextComesBackAndDamageIsRefused) {
  // The values hold commas, colons, digits, quotes and line breaks, which a format that merely
  // splits at separators would lose. The length 3 is needed for the last one, since without it the
  // string would end at the NUL and be just "x".
  const SyncState s{"/u/book/a,b:c.vcf", "\"e:1,\"", "BEGIN:VCARD\r\n1:2,\r\nEND:VCARD\r\n", std::string("x\0y", 3)};
  SyncState back;
  ASSERT_TRUE(DecodeState(EncodeState(s), back));
  EXPECT_EQ(back.href, s.href);
  EXPECT_EQ(back.etag, s.etag);
  EXPECT_EQ(back.agreed, s.agreed);
  EXPECT_EQ(back.server, s.server);
  const std::string text = EncodeState(s);
  // An empty text, one a character short, one whose first two characters are replaced by "2,", and
  // one with a character too many. Decoding has to account for the text to its very end.
  for (const std::string& bad : {std::string(), text.substr(0, text.size() - 1), "2," + text.substr(2), text + "x"})
    EXPECT_FALSE(DecodeState(bad, back)) << bad;
}

TEST(AccountText, RoundTrips) {
  Account a{.url = "https://dav.example.com/", .user = "sam", .collections = {{"contacts", "https://dav.example.com/sam/book/"}}};
  const Account b = AccountFromText(AccountText(a));
  EXPECT_EQ(b.url, a.url);
  EXPECT_EQ(b.user, a.user);
  EXPECT_EQ(b.collections, a.collections);
  // An empty text is no error. It gives an account that says itself that it is empty.
  EXPECT_TRUE(AccountFromText("").empty());
}

}  // namespace
}  // namespace brinmore::sync
