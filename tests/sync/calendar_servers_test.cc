// The calendar's sync against real CalDAV servers, with a client that is
// not ours (python3-caldav, through calendar_peer.py) on the other side, and
// calcurse reading the calendar through the export afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "exchange/calendar_items.h"
#include "exchange/cards.h"
#include "exchange/ical.h"
#include "sync/calendar.h"
#include "sync/calendar_dav.h"
#include "sync/dav.h"
#include "sync/http.h"
#include "support/dav.h"
#include "support/run.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace brinmore::sync {
namespace {

namespace fs = std::filesystem;
using exchange::ItemKind;

int32_t D(int y, int m, int d) { return dates::FromCivil(y, m, d); }
int32_t T(int h, int m) { return dates::TimeOf(h, m); }
// Everything a run did, on either side.
int Changes(const CalendarSummary& s) {
  return s.sent + s.received + s.deleted_here + s.deleted_there + s.conflicts + s.refused;
}
// A memo's text as the memo editor leaves it: each line padded to the
// width (40, an appointment's comment).
std::string MemoLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::string l : lines) out += l.append(40 - l.size(), ' ');
  return out;
}

class CalendarServers : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::vector<testing::DavServer> servers = testing::TestDavServers();
    if (servers.empty()) GTEST_SKIP() << testing::kNoDavServers;
    ASSERT_LT(static_cast<size_t>(GetParam()), servers.size());
    server_ = servers[static_cast<size_t>(GetParam())];
    today_ = D(2027, 1, 3);
    ASSERT_TRUE(files::CreateDemoFiles(dir_.path(), 40, today_));
    for (record::File* f : files_.order) {
      f->Share();
      ASSERT_EQ(engine_.ErrorCode(), 0) << f->name();
    }
    data_set_ = files_.COM.DataSetId();
    http_ = std::make_unique<HttpClient>(Credentials{server_.user, server_.password});
    dav_ = std::make_unique<Dav>(*http_);
    // A calendar of its own for each test, made as --sync-setup makes one.
    const std::string name = testing::FreshName("calendar");
    std::vector<Collection> found;
    ASSERT_TRUE(FindCalendars(*dav_, server_.CalendarHome(), found)) << dav_->error().text;
    std::string error;
    url_ = ChooseCalendar(*dav_, server_.CalendarHome(), found, "", {name, data_set_}, error);
    ASSERT_NE(url_, "") << error;
    calendar_ = std::make_unique<DavCalendar>(*dav_, url_);
  }

  CalendarSummary Sync(bool force = false) {
    CalendarSummary s = SyncCalendar(files_, data_set_, *calendar_, {.today = today_, .force = force});
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.stopped, "");
    return s;
  }

  // calendar_peer.py on our calendar.
  std::string Peer(std::vector<std::string> args) {
    std::vector<std::string> all = {"/usr/bin/python3", std::string(BRINMORE_SYNC_PEER), url_, server_.user,
                                    server_.password};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(testing::RunCommand(all, &out), 0) << out;
    return out;
  }
  int PeerCount() { return std::stoi(Peer({"count"})); }

  // Items the records give (an occurrence each its own).
  int LocalItems() {
    int n = 0;
    for (record::File* f : std::vector<record::File*>{&files_.APP, &files_.FOL, &files_.PER}) {
      f->Set();
      for (f->Next(); engine_.ErrorCode() == 0; f->Next()) ++n;
    }
    files_.COM.Set();
    for (files_.COM.Next(); engine_.ErrorCode() == 0; files_.COM.Next()) n += files_.COM.NEXTCONTACT != 0 ? 1 : 0;
    return n;
  }
  std::string UidOfAppointment(int32_t date, int32_t time) {
    files_.APP.DATE = date;
    files_.APP.TIME = time;
    files_.APP.Get(files_.APP.DATETIMEKEY);
    EXPECT_EQ(engine_.ErrorCode(), 0);
    return exchange::Uid(data_set_, exchange::UidKind::kAppointment, files_.APP.Pointer());
  }
  // The first appointment by date and time.
  void FirstAppointment() {
    files_.APP.Set(files_.APP.DATETIMEKEY);
    files_.APP.Next();
    ASSERT_EQ(engine_.ErrorCode(), 0);
  }

  testing::TempDir dir_;
  int32_t today_ = 0;
  record::Engine engine_{dir_.path()};
  files::DataFiles files_{engine_};
  std::string data_set_, url_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<Dav> dav_;
  std::unique_ptr<DavCalendar> calendar_;
  testing::DavServer server_;
};

TEST_P(CalendarServers, TheScenario) {
  // A first sync of the demo's calendar: every item there.
  const int items = LocalItems();
  CalendarSummary s = Sync();
  EXPECT_EQ(s.sent, items);
  EXPECT_EQ(PeerCount(), items);
  s = Sync();
  EXPECT_EQ(Changes(s), 0);

  // A change on each side.
  FirstAppointment();
  const int32_t first_date = files_.APP.DATE, first_time = files_.APP.TIME;
  const std::string first = exchange::Uid(data_set_, exchange::UidKind::kAppointment, files_.APP.Pointer());
  files_.APP.COMMENT = "Bring the samples";
  files_.APP.Put();
  files_.PER.Set(files_.PER.DATEKEY);
  files_.PER.Next();
  const int64_t reminder = files_.PER.Pointer();
  Peer({"summary", exchange::Uid(data_set_, exchange::UidKind::kPersonal, reminder), "Renew the passport"});
  s = Sync();
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(s.received, 1);
  EXPECT_NE(Peer({"dump", first}).find("Bring the samples"), std::string::npos);
  files_.PER.Get(reminder);
  EXPECT_TRUE(exchange::MemoText(files_.PER.NOTE).starts_with("Renew the passport"));

  // An alarm and an attendee from the other side survive our next change.
  Peer({"alarm", first});
  Peer({"attendee", first, "bob@example.com"});
  EXPECT_EQ(Sync().received, 0);
  ASSERT_EQ(UidOfAppointment(first_date, first_time), first);
  files_.APP.COMMENT = "Bring the samples and the prices";
  files_.APP.Put();
  EXPECT_EQ(Sync().sent, 1);
  std::string text = Peer({"dump", first});
  EXPECT_NE(text.find("TRIGGER:-PT15M"), std::string::npos) << text;
  EXPECT_NE(text.find("mailto:bob@example.com"), std::string::npos) << text;
  EXPECT_NE(text.find("and the prices"), std::string::npos) << text;

  // Both sides change one appointment: ours kept and sent, theirs a copy on
  // both sides.
  ASSERT_EQ(UidOfAppointment(first_date, first_time), first);
  files_.APP.NAME = "Ours";
  files_.APP.Put();
  Peer({"summary", first, "Appointment: Theirs"});
  s = Sync();
  EXPECT_EQ(s.conflicts, 1);
  EXPECT_NE(Peer({"dump", first}).find("SUMMARY:Appointment: Ours"), std::string::npos);
  EXPECT_NE(Peer({"list"}).find("\tAppointment: Theirs\t"), std::string::npos);
  EXPECT_EQ(PeerCount(), items + 1);

  // A delete on each side.
  files_.FOL.Set();
  files_.FOL.Next();
  const std::string followup = exchange::Uid(data_set_, exchange::UidKind::kFollowup, files_.FOL.Pointer());
  files_.FOL.Delete();
  Peer({"delete", exchange::Uid(data_set_, exchange::UidKind::kPersonal, reminder)});
  s = Sync();
  EXPECT_EQ(s.deleted_there, 1);
  EXPECT_EQ(s.deleted_here, 1);
  files_.PER.Get(reminder);
  EXPECT_NE(engine_.ErrorCode(), 0);
  EXPECT_EQ(Peer({"list"}).find(followup), std::string::npos);
  EXPECT_EQ(PeerCount(), items - 1);
  EXPECT_EQ(LocalItems(), items - 1);

  // A weekly event with one occurrence moved, from the other side: four
  // appointments, one changed here goes back as an exception.
  Peer({"weekly", "weekly-1", "Team call", "20270111T070000", "4", "20270118T070000", "20270118T073000"});
  s = Sync();
  EXPECT_EQ(s.received, 1);
  EXPECT_EQ(LocalItems(), items - 1 + 4);
  ASSERT_NE(UidOfAppointment(D(2027, 1, 25), T(7, 0)), "");
  EXPECT_TRUE(exchange::MemoText(files_.APP.COMMENT).starts_with(exchange::kSeriesMark));
  files_.APP.COMMENT = MemoLines({std::string(exchange::kSeriesMark), "In the big room"});
  files_.APP.Put();
  EXPECT_EQ(Sync().sent, 1);
  text = Peer({"dump", "weekly-1"});
  EXPECT_NE(text.find("RECURRENCE-ID"), std::string::npos) << text;
  EXPECT_NE(text.find("In the big room"), std::string::npos) << text;
  EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;COUNT=4"), std::string::npos) << text;
  EXPECT_EQ(PeerCount(), items);

  s = Sync();
  EXPECT_EQ(Changes(s), 0);

  // calcurse reads the export: every appointment of ours there.
  const fs::path ics = dir_.path() / "calendar.ics";
  std::FILE* out = std::fopen(ics.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(exchange::WriteCalendar(files_, data_set_, out), "");
  std::fclose(out);
  const fs::path store = dir_.path() / "calcurse";
  fs::create_directories(store);
  std::string said;
  ASSERT_EQ(testing::RunCommand({"calcurse", "-D", store.string(), "-i", ics.string()}, &said), 0) << said;
  EXPECT_NE(said.find(" 0 skipped"), std::string::npos) << said;
  const std::string apts = testing::ReadFile(store / "apts");
  const auto line = [&apts](const std::string& start, const std::string& summary) {
    for (size_t at = apts.find(start); at != std::string::npos; at = apts.find(start, at + 1))
      if (apts.substr(at, apts.find('\n', at) - at).ends_with("|" + summary)) return true;
    return false;
  };
  EXPECT_TRUE(line("01/25/2027 @ 07:00 -> 01/25/2027 @ 08:00", "Appointment: Team call")) << apts;
  EXPECT_TRUE(line("01/18/2027 @ 07:30 -> 01/18/2027 @ 08:30", "Appointment: Team call (moved)")) << apts;
  EXPECT_TRUE(line(dates::FormatDate(first_date).substr(0, 6) + "20" + dates::FormatDate(first_date).substr(6),
                   "Appointment: Ours")) << apts;
}

// The collection, ending the process itself (SIGKILL) right after the
// server took its `after`th PUT, before the answer is used.
class KilledAfter : public CalendarServer {
 public:
  KilledAfter(CalendarServer& inner, int after) : inner_(inner), after_(after) {}
  bool List(std::vector<Listed>& out, std::string& error) override { return inner_.List(out, error); }
  bool Fetch(const std::vector<std::string>& hrefs, std::vector<Fetched>& out, std::string& error) override {
    return inner_.Fetch(hrefs, out, error);
  }
  Outcome Put(const std::string& href, const std::string& text, const std::string& if_match, std::string& etag,
              std::string& error) override {
    const Outcome o = inner_.Put(href, text, if_match, etag, error);
    if (++puts_ == after_) raise(SIGKILL);
    return o;
  }
  Outcome Delete(const std::string& href, const std::string& if_match, std::string& error) override {
    return inner_.Delete(href, if_match, error);
  }
  std::string HrefFor(const std::string& uid) override { return inner_.HrefFor(uid); }
  std::string CollectionPath() override { return inner_.CollectionPath(); }

 private:
  CalendarServer& inner_;
  int after_, puts_ = 0;
};

TEST_P(CalendarServers, ASyncKilledPartWayAndRunAgainLeavesNoDuplicates) {
  const int items = LocalItems();
  // A weekly event there too, so that the first run also takes something.
  Peer({"weekly", "weekly-1", "Team call", "20270111T070000", "4"});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another station, killed after its 40th PUT.
    record::Engine engine(dir_.path());
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Share();
    KilledAfter killed(*calendar_, 40);
    SyncCalendar(files, data_set_, killed, {.today = today_});
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(PeerCount(), 40 + 1);

  const CalendarSummary s = Sync();
  EXPECT_EQ(s.conflicts, 0);
  EXPECT_EQ(PeerCount(), items + 1);
  EXPECT_EQ(LocalItems(), items + 4);
  EXPECT_EQ(Changes(Sync()), 0);
}

// As a user sets it up: --sync-setup makes the data set's own calendar,
// --sync fills it; a later --sync-setup keeps it, and one that names
// another calendar starts that one afresh, deleting nothing here.
TEST_P(CalendarServers, SetUpFromTheCommandLineAndMovedToAnotherCalendarLosesNothing) {
  const fs::path netrc = dir_.path() / "netrc";
  std::ofstream(netrc) << "machine 127.0.0.1 login " << server_.user << " password " << server_.password << "\n";
  fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
  const auto brinmore = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {testing::ProgramPath(), "--dir", dir_.path().string()});
    return testing::RunProgram(args, {.set = {"BRINMORE_NETRC=" + netrc.string()},
                                      .unset = {"BRINMORE_SYNC_PASSWORD_COMMAND"}});
  };
  // The calendar's own counts, on the line of its own beside the contacts'.
  const auto calendar_line = [](const std::string& out) {
    const size_t at = out.find("calendar: sent ");
    return at == std::string::npos ? std::string() : out.substr(at + 10, out.find('\n', at) - at - 10);
  };
  const int items = LocalItems();
  const std::string own = dir_.path().filename().string() + "-" + data_set_.substr(0, 8) + "/";
  // An address book of the test's own, whose URL the setup is given: the
  // calendars are found from it.
  const std::string book = server_.Home() + testing::FreshName("book") + "/";
  ASSERT_TRUE(dav_->MakeCollection(book, kAddressBooks, "Phone")) << dav_->error().text;
  testing::Run r = brinmore({"--sync-setup", book, server_.user});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("* calendar: made  " + server_.CalendarHome() + own), std::string::npos) << r.out;
  r = brinmore({"--sync"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(calendar_line(r.out).starts_with("sent " + std::to_string(items) + ", received 0,")) << r.out;
  url_ = server_.CalendarHome() + own;
  EXPECT_EQ(PeerCount(), items);

  r = brinmore({"--sync-setup", book, server_.user});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("* calendar: " + dir_.path().filename().string() + "  " + url_), std::string::npos) << r.out;

  const std::string other = testing::FreshName("Work");
  r = brinmore({"--sync-setup", book, server_.user, "--calendar", other});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = brinmore({"--sync"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(calendar_line(r.out).starts_with("sent " + std::to_string(items) + ", received 0, deleted 0 here and 0 there"))
      << r.out;
  EXPECT_EQ(LocalItems(), items);
  EXPECT_EQ(PeerCount(), items) << "the first calendar as it was";
  url_ = server_.CalendarHome() + other + "/";
  EXPECT_EQ(PeerCount(), items);
}

INSTANTIATE_TEST_SUITE_P(Each, CalendarServers, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "Radicale" : "Xandikos"; });

}  // namespace
}  // namespace brinmore::sync
