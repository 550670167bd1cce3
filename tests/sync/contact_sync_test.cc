// brinmore --sync-setup and --sync, the real program against the real servers
// of the test run (Radicale and Xandikos), with another program's client
// (python3-caldav) changing the server's side: the same scenario on both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/demo.h"
#include "files/files.h"
#include "support/dav.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "sync/contacts.h"
#include "sync/dav.h"
#include "sync/http.h"
#include "sync/merge.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore::sync {
namespace {

namespace fs = std::filesystem;
using testing::DavServer;

// A count of -1 means it was not read. When a run prints no summary line all six stay -1, so the
// sum of five of them is -5 and cannot pass for the 0 of a sync that had nothing to do.
struct Counts {
  int sent = -1, received = -1, deleted_here = -1, deleted_there = -1, conflicts = -1, refused = -1;
};

Counts CountsOf(const std::string& out) {
  Counts c;
  std::smatch m;
  // The groups stand in the order of the members of Counts, so "sent 3, received 1, deleted 0 here
  // and 2 there, 1 conflict, 0 refused" gives {3, 1, 0, 2, 1, 0}. The program's wording is part of
  // this test: a change to that line has to be made here too.
  static const std::regex line(
      "sent (\\d+), received (\\d+), deleted (\\d+) here and (\\d+) there, (\\d+) conflicts?, (\\d+) refused");
  if (std::regex_search(out, m, line))
    c = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
  return c;
}

// The parameter is an index into TestDavServers(). SetUp gives each test its own address book on
// that server and its own data set in a temporary directory, already joined by --sync-setup. The
// tests then change one side through Here() or the other through Client(), and run the program
// between the two.
class ContactSyncTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const auto servers = testing::TestDavServers();
    if (servers.empty()) GTEST_SKIP() << testing::kNoDavServers;
    server_ = servers[static_cast<size_t>(GetParam())];
    book_ = server_.Home() + testing::FreshName("phone") + "/";
    {
      HttpClient http(Credentials{server_.user, server_.password});
      Dav dav(http);
      ASSERT_TRUE(dav.MakeCollection(book_, kAddressBooks, "Phone")) << dav.error().text;
    }
    data_ = temp_.path() / "crm";
    // The data set has to exist before --sync-setup, which is pointed at it by --dir. The tests
    // count on contacts numbered 1 to 12 being in it.
    ASSERT_TRUE(files::CreateDemoFiles(data_, 12, dates::FromCivil(2026, 12, 20)));
    // Written before the first run of the program, since Brinmore() names this file in the
    // program's environment.
    Netrc(server_.password);
    const testing::Run setup = Brinmore({"--sync-setup", book_, server_.user});
    ASSERT_EQ(setup.code, 0) << setup.out << setup.err;
  }

  // Writing again replaces the whole file, which is how a test swaps the password between two
  // syncs. The stream is a temporary, so the text is written and the file closed before its
  // permissions are set to the owner alone.
  void Netrc(const std::string& password) {
    netrc_ = temp_.path() / "netrc";
    std::ofstream(netrc_) << "machine 127.0.0.1 login " << server_.user << " password " << password << "\n";
    fs::permissions(netrc_, fs::perms::owner_read | fs::perms::owner_write);
  }

  // The password reaches the program through the netrc file alone: the variable for a password
  // command is taken out, so that one set in the tester's own environment plays no part.
  testing::Run Brinmore(std::vector<std::string> args) {
    args.insert(args.begin(), {testing::ProgramPath(), "--dir", data_.string()});
    return testing::RunProgram(args, {.set = {"BRINMORE_NETRC=" + netrc_.string()},
                                      .unset = {"BRINMORE_SYNC_PASSWORD_COMMAND"}});
  }
  // Runs one sync and checks its exit code: the tests expect 0 for a sync that went through, 1
  // after a conflict and 2 when it was stopped. The counts come from standard output only, while
  // last_ keeps both streams for searches and failure messages.
  Counts Sync(int expect = 0, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--sync"};
    args.insert(args.end(), more.begin(), more.end());
    const testing::Run r = Brinmore(args);
    EXPECT_EQ(r.code, expect) << r.out << r.err;
    last_ = r.out + r.err;
    return CountsOf(r.out);
  }

  // The other client.
  testing::Run Client(std::vector<std::string> args) {
    // The script takes the book, the user and the password first, and the command with its own
    // arguments after them.
    args.insert(args.begin(), {"/usr/bin/python3", std::string(BRINMORE_TESTS_DIR) + "/support/dav_client.py", book_,
                               server_.user, server_.password});
    return testing::RunProgram(args);
  }
  std::map<std::string, std::string> Listed() {  // name -> ETag
    const testing::Run r = Client({"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    // Name and ETag are split at white space, one pair after the other, so neither may hold a
    // space. Two such maps are equal only when no card was added, removed or given another ETag.
    for (std::string name, etag; in >> name >> etag;) out[name] = etag;
    return out;
  }
  std::string Get(const std::string& name) {
    const testing::Run r = Client({"get", name});
    EXPECT_EQ(r.code, 0) << r.err;
    // Line ends as a card has them, whatever the client made of them.
    std::string text;
    // Drops each CR and puts one before each LF, so "a\nb" and "a\r\nb" both come out as "a\r\nb".
    // The searches for a line's end, such as "NUMBER:1\r", depend on it.
    for (char c : r.out) {
      if (c == '\r') continue;
      if (c == '\n') text += '\r';
      text += c;
    }
    return text;
  }
  void Put(const std::string& name, const std::string& text) {
    const fs::path f = temp_.path() / "card.vcf";
    // Binary mode keeps the CR LF pairs as they are, and the file is closed at the end of this
    // statement, before the client reads it.
    std::ofstream(f, std::ios::binary) << text;
    const testing::Run r = Client({"put", name, f.string()});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // The object on the server of the card whose text holds `what`.
  std::string Find(const std::string& what) {
    // Fetches the cards one by one in the order of their names and stops at the first that
    // matches. A search for a contact's number needs the closing "\r": without it "NUMBER:1" would
    // also find contact 12.
    for (const auto& [name, etag] : Listed())
      if (Get(name).find(what) != std::string::npos) return name;
    ADD_FAILURE() << "no card holds " << what;
    return {};
  }
  // Changes the first occurrence only. A text without `from` fails the test and comes back
  // unchanged, so that an edit that did nothing is noticed.
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  // The data set, opened alone for a change made here.
  template <typename Body>
  void Here(Body body) {
    // The engine lives for this call only and the files are closed at its end, so the program can
    // open the same data set in a process of its own afterwards. Do not run a sync from within the
    // body. An ASSERT in the body leaves only the body, and the files are still closed.
    record::Engine e(data_);
    files::DataFiles files(e);
    for (record::File* f : files.order) f->Open();
    ASSERT_EQ(e.ErrorCode(), 0) << e.Error();
    body(files);
    for (record::File* f : files.order) f->Close();
  }
  // Contact `number`'s city, last name and note count.
  std::string CityOf(int32_t number) {
    std::string city;
    Here([&](files::DataFiles& f) {
      f.COM.NUMBER = number;
      f.COM.Get(f.COM.NUMBERKEY);
      // The lookup goes by the number just put in the key field. A contact that is not found shows
      // as an error code, and the caller gets "(gone)" instead of a city.
      city = f.COM.engine().ErrorCode() == 0 ? f.COM.CITY.str() : "(gone)";
    });
    return city;
  }
  void SetCity(int32_t number, const std::string& city) {
    Here([&](files::DataFiles& f) {
      f.COM.NUMBER = number;
      f.COM.Get(f.COM.NUMBERKEY);
      // Stops before the change when the contact was not found, so Put() is reached only with the
      // record that was looked up.
      ASSERT_EQ(f.COM.engine().ErrorCode(), 0);
      f.COM.CITY = city;
      f.COM.Put();
      ASSERT_EQ(f.COM.engine().ErrorCode(), 0);
    });
  }
  int64_t CardsHere() {
    int64_t n = 0;
    // Contacts and other contacts are counted together, as each of them has a card of its own on
    // the server.
    Here([&](files::DataFiles& f) { n = f.COM.Records() + f.CON.Records(); });
    return n;
  }
  std::string LastName(int32_t number) {
    std::string s;
    Here([&](files::DataFiles& f) {
      f.COM.NUMBER = number;
      f.COM.Get(f.COM.NUMBERKEY);
      s = f.COM.LASTNAME.str();
    });
    return s;
  }
  // No two cards of one UID on the server, and as many as here.
  void ExpectSameOnBothSides() {
    std::set<std::string> uids;
    const auto listed = Listed();
    // insert() reports false for a UID seen before, so a card sent twice under two names fails
    // here. Together with the equal counts this finds both duplicates and losses, but it does not
    // compare what the cards say.
    for (const auto& [name, etag] : listed) EXPECT_TRUE(uids.insert(UidOf(Get(name))).second) << name;
    EXPECT_EQ(static_cast<int64_t>(listed.size()), CardsHere());
  }

  DavServer server_;
  std::string book_;
  testing::TempDir temp_;
  fs::path data_, netrc_;
  std::string last_;
};

// These names hold as long as TestDavServers() lists the servers in this order.
std::string ServerName(const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? "Radicale" : "Xandikos"; }

TEST_P(ContactSyncTest, ChangesGoBothWaysAndNothingIsLost) {
  // A first sync sends every contact and other contact.
  const int64_t cards = CardsHere();
  Counts c = Sync();
  EXPECT_EQ(c.sent, cards);
  ExpectSameOnBothSides();
  // With no change in between, the second sync must do nothing. Had the first not remembered what
  // it sent, the cards would travel again.
  c = Sync();
  EXPECT_EQ(c.sent + c.received + c.deleted_here + c.deleted_there + c.conflicts, 0) << last_;

  // A change on each side.
  const std::string first = LastName(1), second = LastName(2);
  // The two sides change different contacts, 1 here and 2 there, so the sync has one card to send
  // and one to receive and no conflict.
  SetCity(1, "Bangor");
  const std::string two = Find("X-BRINMORE-NUMBER:2\r");
  std::string text = Get(two);
  // The line break in the search text ties it to the start of the TITLE line, and "TITLE:Buyer"
  // would become "TITLE:Chief Buyer".
  Put(two, Replace(text, "\r\nTITLE:", "\r\nTITLE:Chief "));
  c = Sync();
  EXPECT_EQ(c.sent, 1);
  EXPECT_EQ(c.received, 1);
  EXPECT_NE(Get(Find("X-BRINMORE-NUMBER:1\r")).find("Bangor"), std::string::npos);
  Here([&](files::DataFiles& f) {
    f.COM.NUMBER = 2;
    f.COM.Get(f.COM.NUMBERKEY);
    EXPECT_TRUE(f.COM.POSITION.str().starts_with("Chief ")) << f.COM.POSITION.str();
  });

  // The same contact changed on both sides: ours stays and is sent, theirs
  // becomes a contact of its own on both sides, marked in a note.
  SetCity(1, "Augusta");
  const std::string one = Find("X-BRINMORE-NUMBER:1\r");
  // Both sides last agreed on Bangor. Ours now says Augusta and the server's Portland, so neither
  // can be taken as the only change.
  Put(one, Replace(Get(one), "Bangor", "Portland"));
  c = Sync(1);
  EXPECT_EQ(c.conflicts, 1);
  EXPECT_NE(last_.find("conflict: "), std::string::npos) << last_;
  EXPECT_EQ(CityOf(1), "Augusta");
  EXPECT_NE(Get(one).find("Augusta"), std::string::npos);
  int copies = 0;
  Here([&](files::DataFiles& f) {
    // Set() and Next() walk the file in key order, and the end of the file shows as an error code,
    // which ends the loop. The copy is known by the server's city with contact 1's last name, read
    // before any change.
    for (f.COM.Set(f.COM.NUMBERKEY), f.COM.Next(); f.COM.engine().ErrorCode() == 0; f.COM.Next())
      if (f.COM.CITY.str() == "Portland" && f.COM.LASTNAME.str() == first) ++copies;
    // The walk over the notes tests the same engine's error code, so the one left by the end of
    // the first walk is cleared before it.
    f.COM.engine().ClearError();
    bool noted = false;
    for (f.NTS.Set(), f.NTS.Next(); f.COM.engine().ErrorCode() == 0; f.NTS.Next())
      noted = noted || ToUtf8(f.NTS.NOTE.view()).find("Conflict copy") != std::string::npos;
    EXPECT_TRUE(noted);
  });
  EXPECT_EQ(copies, 1);
  ExpectSameOnBothSides();
  c = Sync();
  EXPECT_EQ(c.sent + c.received + c.conflicts, 0) << last_;

  // A delete on each side.
  Here([&](files::DataFiles& f) {
    f.COM.NUMBER = 3;
    f.COM.Get(f.COM.NUMBERKEY);
    ASSERT_TRUE(files::KeepNumberGiven(f.COM, 3));
    f.COM.Delete();
    // What hangs on the contact goes with it, here in the test itself, since deleting the record
    // alone would leave its other contacts behind.
    ASSERT_TRUE(files::RemoveContactDependents(f, 3));
  });
  // The name on the server has to be looked up while the card is still there. Exit 0 is expected
  // from the sync that follows, so the deletes made here must stay below the share that asks for
  // --force.
  const std::string four = Find("X-BRINMORE-NUMBER:4\r");
  ASSERT_EQ(Client({"delete", four}).code, 0);
  c = Sync();
  EXPECT_GE(c.deleted_there, 1);  // contact 3 and its other contacts
  EXPECT_EQ(c.deleted_here, 1);
  EXPECT_EQ(CityOf(4), "(gone)");
  ExpectSameOnBothSides();

  // A photo, a birthday and a second phone added by the other client stay
  // through our next change of the card.
  const std::string five = Find("X-BRINMORE-NUMBER:5\r");
  // The new lines go in just before the card's end. They have to be received first, so that the
  // city changed afterwards is sent over a card that already holds them.
  Put(five, Replace(Get(five), "END:VCARD",
                    "BDAY:1980-04-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ==\r\n"
                    "TEL;TYPE=CELL:555-0199\r\nEND:VCARD"));
  c = Sync();
  EXPECT_EQ(c.received, 1);
  SetCity(5, "Bar Harbor");
  c = Sync();
  EXPECT_EQ(c.sent, 1);
  const std::string sent = Get(five);
  EXPECT_NE(sent.find("Bar Harbor"), std::string::npos) << sent;
  EXPECT_NE(sent.find("BDAY"), std::string::npos) << sent;
  EXPECT_NE(sent.find("PHOTO"), std::string::npos) << sent;
  EXPECT_NE(sent.find("555-0199"), std::string::npos) << sent;
  // A new card from the other client becomes a contact here.
  Put("from-phone.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nFN:Ann Newman\r\nN:Newman;Ann;;;\r\n"
                        "TEL;TYPE=CELL:+44 20 7946 0958 1234\r\nEND:VCARD\r\n");
  // The new card has no X-BRINMORE-NUMBER and a UID that is not from here, so it can only come in
  // as a new contact.
  c = Sync();
  EXPECT_EQ(c.received, 1);
  bool kept_whole = false;
  Here([&](files::DataFiles& f) {
    for (f.NTS.Set(), f.NTS.Next(); f.COM.engine().ErrorCode() == 0; f.NTS.Next())
      kept_whole = kept_whole || ToUtf8(f.NTS.NOTE.view()).find("+44 20 7946 0958 1234") != std::string::npos;
  });
  EXPECT_TRUE(kept_whole) << "a number too long for the field goes whole into a note";
  // One that names a contact's card (RELATED) becomes its other contact.
  const std::string company_uid = UidOf(Get(Find("X-BRINMORE-NUMBER:2\r")));
  // RELATED holds the UID of contact 2's card, so the link is made by UID and no name has to
  // match. The walk below checks it by COMNUMBER.
  Put("colleague.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:phone-2\r\nFN:Bo Colleague\r\nN:Colleague;Bo;;;\r\n"
                       "RELATED;TYPE=co-worker:" + company_uid + "\r\nEND:VCARD\r\n");
  c = Sync();
  EXPECT_EQ(c.received, 1);
  bool under_two = false;
  Here([&](files::DataFiles& f) {
    for (f.CON.Set(), f.CON.Next(); f.COM.engine().ErrorCode() == 0; f.CON.Next())
      under_two = under_two || (f.CON.LASTNAME.str() == "Colleague" && f.CON.COMNUMBER.get() == 2);
  });
  EXPECT_TRUE(under_two);
  ExpectSameOnBothSides();
  EXPECT_EQ(Brinmore({"--check"}).code, 0);
}

// More than a tenth deleted on one side stops the sync before it changes
// anything, until --force.
TEST_P(ContactSyncTest, DeletingMoreThanATenthAsksForForce) {
  // A first sync ties every card to its contact. Only then does a card that is absent from the
  // server count as deleted there.
  Sync();
  const auto listed = Listed();
  int removed = 0;
  // Deletes until just over a fifth is gone, well past the tenth. With 20 cards listed the test is
  // removed * 10 <= 40, which still holds at 4, so 5 are deleted. Only deletes that succeeded are
  // counted.
  for (const auto& [name, etag] : listed)
    if (removed * 10 <= static_cast<int>(listed.size()) * 2 && Client({"delete", name}).code == 0) ++removed;
  const int64_t here = CardsHere();
  Sync(2);
  EXPECT_NE(last_.find("--force"), std::string::npos) << last_;
  // The stop has to come before the first change, so the number of cards here is still what it was
  // before the sync.
  EXPECT_EQ(CardsHere(), here);
  const Counts c = Sync(0, {"--force"});
  EXPECT_GE(c.deleted_here, 1);
  ExpectSameOnBothSides();
}

// A sync killed part-way, then run again: no duplicates, the same cards on
// both sides; a wrong password stops it with exit 2 and changes nothing.
TEST_P(ContactSyncTest, AKilledSyncConvergesAndAWrongPasswordChangesNothing) {
  Sync();
  // Twelve changed contacts and thirty new ones give the sync enough to do that a kill can fall in
  // the middle of it.
  for (int32_t n = 1; n <= 12; ++n) SetCity(n, "Killed " + std::to_string(n));
  Here([&](files::DataFiles& f) {
    for (int i = 0; i < 30; ++i) {
      // Empties the record, so that nothing of the contact added before it is carried into the
      // next.
      f.COM.Clear();
      f.COM.LASTNAME = "Newcomer " + std::to_string(i);
      ASSERT_TRUE(files::AddContact(f));
    }
  });
  // Three delays let the kill fall at different points of the work. A sync that is already over
  // does no harm: the child stays unreaped until waitpid(), so its pid cannot belong to another
  // process.
  for (int delay_ms : {30, 90, 200}) {
    std::vector<std::string> args = {testing::ProgramPath(), "--dir", data_.string(), "--sync"};
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("BRINMORE_NETRC", netrc_.c_str(), 1);
      std::vector<char*> argv;
      // execv() wants writable pointers and a null at the end. They point into args, which must
      // not change before the call.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execv(argv[0], argv.data());
      // Reached only when execv() failed. _exit() ends the child without running the test
      // program's exit handlers or flushing its copied buffers.
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    // SIGKILL leaves the program no chance to clean up. Waiting for its end comes before
    // SetCity(), which opens the same files.
    waitpid(pid, nullptr, 0);
    SetCity(1, "After kill " + std::to_string(delay_ms));
  }
  // Exit 0 is expected, where a conflict would give 1: a card that a killed sync had sent must not
  // be taken for a change by the other side.
  Sync();
  ExpectSameOnBothSides();
  const Counts c = Sync();
  EXPECT_EQ(c.sent + c.received + c.conflicts + c.deleted_here + c.deleted_there, 0) << last_;
  EXPECT_EQ(Brinmore({"--check"}).code, 0);

  const auto before = Listed();
  // Leaves one change waiting, so that the refused sync has something it could have sent. With the
  // right password back, exactly that one is sent.
  SetCity(2, "Not sent");
  Netrc("wrong");
  Sync(2);
  EXPECT_NE(last_.find("401"), std::string::npos) << last_;
  EXPECT_EQ(Listed(), before);
  Netrc(server_.password);
  EXPECT_EQ(Sync().sent, 1);
}

// An account with no address book at all (a new user of the server): the
// set-up makes the data set's own in the account's home, beside the data
// set's own calendar, and names it as the data set.
TEST_P(ContactSyncTest, WithoutAnAddressBookTheSetUpMakesTheDataSetsOwn) {
  record::Engine engine(data_);
  files::DataFiles files(engine);
  files.COM.Share();
  ASSERT_EQ(engine.ErrorCode(), 0);
  const std::string id = files.COM.DataSetId();
  HttpClient http(Credentials{server_.user, server_.password});
  Dav dav(http);
  std::string why;
  const std::string made = ContactSync().Choose(files, dav, server_.url, {}, "", "", why);
  ASSERT_NE(made, "") << why;
  // The path takes the data directory's name, crm, and the first eight characters of the data
  // set's id: an id starting "0123456789" gives "/crm-01234567-contacts/". The decoded path is
  // compared, so the server's way of escaping does not matter.
  EXPECT_TRUE(DecodedPath(made).ends_with("/crm-" + id.substr(0, 8) + "-contacts/")) << made;
  std::vector<Collection> found;
  ASSERT_TRUE(dav.Discover(server_.url, kAddressBooks, found)) << dav.error().text;
  bool listed = false;
  for (const Collection& c : found)
    if (DecodedPath(c.url) == DecodedPath(made)) {
      listed = true;
      EXPECT_EQ(c.name, "crm");
    }
  EXPECT_TRUE(listed) << made;
  // Asked for one by name that is not there, nothing is made.
  EXPECT_EQ(ContactSync().Choose(files, dav, server_.url, {}, "", "Nowhere", why), "");
  EXPECT_EQ(why, "none is named Nowhere");
  files.COM.Close();
  // This book lies beside the test's own and is removed here, so that later discoveries on the
  // same account do not find it. The empty ETag deletes it whatever its state.
  EXPECT_TRUE(dav.Delete(made, "")) << dav.error().text;
}

INSTANTIATE_TEST_SUITE_P(Servers, ContactSyncTest, ::testing::Values(0, 1), ServerName);

// ---- without a server

TEST(MergeCard, WhatOurFieldsDoNotTakeStaysAndWhatTheyHoldIsOurs) {
  // The server's card has more than our fields take, such as a fax, home addresses, a birthday, a
  // photo and a grouped URL with its label, so the merge has something to keep.
  const std::string server =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-7\r\nFN:Ann Old\r\nN:Old;Ann;;;\r\nTITLE:Buyer\r\n"
      "TEL;TYPE=WORK:207-555-0100\r\nTEL;TYPE=HOME:207-555-0101\r\nTEL;TYPE=CELL:207-555-0102\r\n"
      "TEL;TYPE=FAX:207-555-0103\r\nEMAIL;TYPE=WORK:ann@old.example\r\nEMAIL;TYPE=HOME:ann@home.example\r\n"
      "ADR;TYPE=WORK:;;1 Main St;Bangor;ME;04401;\r\nADR;TYPE=HOME:;;9 Elm St;Orono;ME;04473;\r\n"
      "BDAY:1980-04-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ==\r\n"
      "item1.URL:https://ann.example\r\nitem1.X-ABLABEL:blog\r\nREV:2026-01-01T00:00:00Z\r\nEND:VCARD\r\n";
  const std::string ours =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:ours\r\nFN:Ann New\r\nN:New;Ann;;;\r\nTITLE:Head buyer\r\n"
      "TEL;TYPE=WORK,VOICE:207-555-0200\r\nEMAIL;TYPE=INTERNET:ann@new.example\r\n"
      "ADR;TYPE=WORK:;;2 Main St;Bangor;ME;04401;\r\nEND:VCARD\r\n";
  // Ours brings only a work phone, yet the server's HOME and CELL numbers must go too: a field
  // that is empty here removes the server's value. The fax has no field of ours and stays.
  const std::string merged = MergeCard(ours, server);
  for (const char* kept : {"UID:phone-7", "BDAY:1980-04-02", "PHOTO;ENCODING=b", "item1.URL:https://ann.example",
                           "item1.X-ABLABEL:blog", "TEL;TYPE=FAX:207-555-0103", "EMAIL;TYPE=HOME:ann@home.example",
                           "ADR;TYPE=HOME:;;9 Elm St", "FN:Ann New", "TITLE:Head buyer", "207-555-0200",
                           "ann@new.example", "2 Main St"})
    EXPECT_NE(merged.find(kept), std::string::npos) << kept << "\n" << merged;
  // The three phones our fields held, the address and address taken, our
  // own UID and the old revision are gone.
  for (const char* gone : {"207-555-0100", "207-555-0101", "207-555-0102", "ann@old.example", "1 Main St",
                           "urn:uuid:ours", "FN:Ann Old", "TITLE:Buyer", "REV:"})
    EXPECT_EQ(merged.find(gone), std::string::npos) << gone << "\n" << merged;
  // With no card on the server there is nothing to keep, and ours goes out unchanged with its own
  // UID.
  EXPECT_EQ(MergeCard(ours, ""), ours);
  EXPECT_TRUE(merged.starts_with("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
  EXPECT_TRUE(merged.ends_with("END:VCARD\r\n"));
}

}  // namespace
}  // namespace brinmore::sync
