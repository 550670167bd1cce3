// The calendar's first sync: 10,000 items (appointments, follow-ups,
// reminders and next-contact dates) sent to an empty calendar of a local
// Radicale and Xandikos (the test run's, tests/support/dav_servers.sh), a
// fresh copy of the data set and a fresh calendar each repetition. The
// anchor, in the same repetition: vdirsyncer uploading the same 10,000
// items (the texts our first sync sends, as .ics files of a folder) to
// another empty calendar of the same server. Counters: anchor_s, x_anchor
// (our time over the anchor's), items_per_s. Run it with
// --benchmark_repetitions=3 and quote the min and median rows: a repetition
// at 10,000 items takes the servers (which get slower as a calendar grows)
// the better part of an hour on either side.
//
// Needs radicale, xandikos and vdirsyncer. The data set is made once under
// $BRINMORE_BENCH_DIR (default /tmp/brinmore-bench)/calendar-10000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "data_set.h"
#include "exchange/calendar_items.h"
#include "exchange/cards.h"
#include "files/files.h"
#include "sync/calendar.h"
#include "sync/calendar_dav.h"
#include "sync/dav.h"
#include "sync/http.h"
#include "text/dates.h"

namespace {

namespace fs = std::filesystem;
using namespace brinmore;
using bench::Clock;
using bench::Seconds;

// BRINMORE_BENCH_CALENDAR_ITEMS says another count (a tenth of it each
// kind's share below); the figure of the issue is at 10,000.
int Items() {
  const char* n = std::getenv("BRINMORE_BENCH_CALENDAR_ITEMS");
  const int items = n != nullptr ? std::atoi(n) : 0;
  return items >= 10 ? items / 10 * 10 : 10000;
}
const int kItems = Items();

struct Server {
  std::string name, url, user, password;
};

// The servers of this benchmark run, stopped at exit.
struct Servers {
  std::string state = (fs::temp_directory_path() / ("brinmore-caldav-bench-" + std::to_string(getpid()))).string();
  std::vector<Server> list;
  Servers() {
    const std::string start = "sh '" BRINMORE_SOURCE_DIR "/tests/support/dav_servers.sh' start '" + state + "' >/dev/null";
    if (std::system(start.c_str()) != 0) {
      std::fprintf(stderr, "cannot start the CalDAV servers (radicale and xandikos needed)\n");
      std::exit(1);
    }
    std::ifstream in(state);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      Server s;
      if (l >> s.name >> s.url >> s.user >> s.password) list.push_back(s);
    }
    if (list.size() != 2) {
      std::fprintf(stderr, "the CalDAV servers did not start\n");
      std::exit(1);
    }
  }
  ~Servers() { std::system(("sh '" BRINMORE_SOURCE_DIR "/tests/support/dav_servers.sh' stop '" + state + "'").c_str()); }
};

Servers& TheServers() {
  static Servers servers;
  return servers;
}

std::string CalendarHome(const Server& s) { return s.url + s.user + (s.name == "xandikos" ? "/calendars/" : "/"); }

// Four tenths appointments, three follow-ups, two reminders and one
// contacts with a next-contact date.
fs::path DataSet() {
  return bench::CachedDataSet("calendar-" + std::to_string(kItems), [](files::DataFiles& f) {
    const int32_t start = dates::FromCivil(2027, 1, 4);
    const int tenth = kItems / 10;
    bench::Generate(f.APP, 4 * tenth, [&](int i) {
      f.APP.DATE = start + i / 8;
      f.APP.TIME = dates::TimeOf(8 + i % 8, 0);
      f.APP.NAME = "Customer " + std::to_string(i);
      f.APP.COMPANY = "Company " + std::to_string(i % 300);
      f.APP.STREET = std::to_string(i) + " Main St.";
      f.APP.CITYSTATEZIP = "Springfield, IL 62701";
      f.APP.CONPHONE = "217-555-0100";
      f.APP.COMNUMBER = 1 + i % 1000;
      f.APP.COMMENT = "Bring the price list and the samples     ";
    });
    bench::Generate(f.FOL, 3 * tenth, [&](int i) {
      f.FOL.DATE = start + i % 300;
      f.FOL.COMNUMBER = 1 + i % 1000;
      f.FOL.NAME = "Customer, Number " + std::to_string(i % 1000);
      f.FOL.COMPANY = "Company " + std::to_string(i % 300);
      f.FOL.ACTION = "Send the quote for order " + std::to_string(i);
    });
    bench::Generate(f.PER, 2 * tenth, [&](int i) {
      f.PER.DATE = start + i % 365;
      f.PER.NOTE = "Reminder number " + std::to_string(i);
    });
    bench::Generate(f.COM, tenth, [&](int i) {
      f.COM.NUMBER = i;
      f.COM.LASTNAME = "Customer";
      f.COM.FIRSTNAME = "Number " + std::to_string(i);
      f.COM.COMPANY = "Company " + std::to_string(i % 300);
      f.COM.NEXTCONTACT = start + i % 200;
    });
  });
}

void CopyDataSet(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

std::string MakeCalendar(sync::Dav& dav, const Server& s, const std::string& name) {
  const std::string url = CalendarHome(s) + name + "/";
  if (!dav.MakeCollection(url, sync::kCalendars, name)) {
    std::fprintf(stderr, "MKCALENDAR %s: %s\n", url.c_str(), dav.error().text.c_str());
    std::exit(1);
  }
  return url;
}

// vdirsyncer uploading the folder `items` to the calendar at `url`; seconds.
double Vdirsyncer(const Server& s, const fs::path& items, const std::string& url, const fs::path& work) {
  fs::create_directories(work / "status");
  const fs::path config = work / "config";
  std::ofstream(config) << "[general]\nstatus_path = \"" << (work / "status").string() << "\"\n\n"
                        << "[pair up]\na = \"local\"\nb = \"remote\"\ncollections = null\n\n"
                        << "[storage local]\ntype = \"filesystem\"\npath = \"" << items.string()
                        << "\"\nfileext = \".ics\"\n\n"
                        << "[storage remote]\ntype = \"caldav\"\nurl = \"" << url << "\"\nusername = \"" << s.user
                        << "\"\npassword = \"" << s.password << "\"\n";
  const std::string quiet = " >'" + (work / "log").string() + "' 2>&1";
  if (std::system(("vdirsyncer -c '" + config.string() + "' discover" + quiet).c_str()) != 0) {
    std::fprintf(stderr, "vdirsyncer discover failed: see %s\n", (work / "log").c_str());
    std::exit(1);
  }
  const auto t0 = Clock::now();
  if (std::system(("vdirsyncer -c '" + config.string() + "' sync" + quiet).c_str()) != 0) {
    std::fprintf(stderr, "vdirsyncer sync failed: see %s\n", (work / "log").c_str());
    std::exit(1);
  }
  return Seconds(t0);
}

void BM_CalendarFirstSync(benchmark::State& state) {
  const Server& s = TheServers().list[static_cast<size_t>(state.range(0))];
  state.SetLabel(s.name);
  const fs::path data = DataSet();
  const fs::path work = bench::BenchRoot() / ("calendar-sync-run-" + std::to_string(getpid()));
  sync::HttpClient http(sync::Credentials{s.user, s.password});
  sync::Dav dav(http);
  bench::Ratio ratio(state, "anchor");
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CopyDataSet(data, work / "data");
    const std::string ours = MakeCalendar(dav, s, "ours-" + std::to_string(getpid()) + "-" + std::to_string(++round));
    record::Engine engine(work / "data");
    files::DataFiles files(engine);
    for (record::File* f : files.order) f->Share();
    const std::string data_set = files.COM.DataSetId();
    sync::DavCalendar calendar(dav, ours);
    state.ResumeTiming();

    const auto t0 = Clock::now();
    const sync::CalendarSummary summary =
        sync::SyncCalendar(files, data_set, calendar, {.today = dates::FromCivil(2027, 1, 3)});
    const double ours_s = Seconds(t0);

    state.PauseTiming();
    if (!summary.error.empty() || summary.sent != kItems) {
      std::fprintf(stderr, "the sync sent %d of %d: %s\n", summary.sent, kItems, summary.error.c_str());
      std::exit(1);
    }
    // The same texts for vdirsyncer: what the server now holds.
    const fs::path items = work / "items";
    fs::remove_all(items);
    fs::create_directories(items);
    sync::Multistatus listed;
    if (!dav.ListObjects(ours, sync::kCalendars, listed)) std::exit(1);
    std::vector<std::string> hrefs;
    for (const auto& r : listed.responses) hrefs.push_back(r.href);
    std::vector<sync::CalendarServer::Fetched> got;
    std::string error;
    if (!calendar.Fetch(hrefs, got, error) || got.size() != static_cast<size_t>(kItems)) {
      std::fprintf(stderr, "reading the items back: %s\n", error.c_str());
      std::exit(1);
    }
    int n = 0;
    for (const auto& g : got) std::ofstream(items / ("item-" + std::to_string(++n) + ".ics")) << g.text;
    const std::string theirs = MakeCalendar(dav, s, "vdirsyncer-" + std::to_string(getpid()) + "-" + std::to_string(round));
    fs::remove_all(work / "vdirsyncer");
    const double anchor_s = Vdirsyncer(s, items, theirs, work / "vdirsyncer");
    ratio.Add(ours_s, anchor_s);
    state.SetIterationTime(ours_s);
    state.ResumeTiming();
  }
  ratio.Report();
  state.counters["items_per_s"] = benchmark::Counter(kItems, benchmark::Counter::kIsIterationInvariantRate);
  std::error_code ec;
  fs::remove_all(work, ec);
}
BENCHMARK(BM_CalendarFirstSync)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->ComputeStatistics("min", brinmore::bench::Min);

}  // namespace

BENCHMARK_MAIN();
