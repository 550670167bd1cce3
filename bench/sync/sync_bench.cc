// The contact sync with a CardDAV server, as the user runs it: `brinmore
// --sync` of a demo data set of N contacts (each with its other contacts)
// into an empty address book of a local Radicale (tests/support/
// dav_servers.sh starts it, with a password). The anchor, in the same
// repetition: vdirsyncer uploading the same cards (our export of that data
// set, a file each) from a folder to another empty address book of the same
// server. Counters: vdirsyncer_s, x_vdirsyncer, cards; and the incremental
// sync that follows, 10 contacts changed here and 10 cards changed on the
// server (incremental_s). Quote the min and median rows.
//
// Needs radicale, xandikos and vdirsyncer (Debian packages). The server takes
// most of the time (about 40 ms a card here, on either side): 1,000
// contacts (2,007 cards) take a few minutes a repetition, 10,000 (about
// 20,000 cards) the better part of an hour.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "files/demo.h"
#include "files/files.h"
#include "sync/dav.h"
#include "sync/http.h"
#include "text/dates.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace brinmore;

struct Server {
  std::string state = (fs::temp_directory_path() / ("brinmore-sync-bench-" + std::to_string(getpid()))).string();
  std::string url, user, password;
  Server() {
    if (std::system(("sh '" BRINMORE_SOURCE_DIR "/tests/support/dav_servers.sh' start '" + state + "' >/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "cannot start the CardDAV servers (radicale and xandikos needed)\n");
      std::exit(1);
    }
    std::ifstream in(state);
    std::string name;
    in >> name >> url >> user >> password;  // Radicale's line comes first
  }
  ~Server() { std::system(("sh '" BRINMORE_SOURCE_DIR "/tests/support/dav_servers.sh' stop '" + state + "'").c_str()); }
};

Server& TheServer() {
  static Server s;
  return s;
}

double Seconds(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string NewBook(const Server& s, const std::string& name) {
  sync::HttpClient http(sync::Credentials{s.user, s.password});
  sync::Dav dav(http);
  const std::string url = s.url + s.user + "/" + name + "/";
  if (!dav.MakeCollection(url, sync::kAddressBooks, name)) {
    std::fprintf(stderr, "cannot make %s: %s\n", url.c_str(), dav.error().text.c_str());
    std::exit(1);
  }
  return url;
}

void BM_FirstSync(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  Server& server = TheServer();
  bench::Ratio ratio(state, "vdirsyncer");
  double incremental = 0, cards = 0;
  static int round = 0;  // over the repetitions: each makes address books of its own
  const std::string program = BRINMORE_BINARY_PATH;
  for (auto _ : state) {
    const fs::path dir = fs::temp_directory_path() / ("brinmore-sync-bench-" + std::to_string(getpid()) + "-" + std::to_string(++round));
    fs::remove_all(dir);
    fs::create_directories(dir / "cards");
    const fs::path data = dir / "crm";
    if (!files::CreateDemoFiles(data, contacts, dates::FromCivil(2026, 12, 20))) std::exit(1);
    const fs::path netrc = dir / "netrc";
    std::ofstream(netrc) << "machine 127.0.0.1 login " << server.user << " password " << server.password << "\n";
    fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
    const std::string env = "BRINMORE_NETRC='" + netrc.string() + "' ";
    const std::string ours = NewBook(server, "ours-" + std::to_string(getpid()) + "-" + std::to_string(round));
    const std::string theirs = NewBook(server, "theirs-" + std::to_string(getpid()) + "-" + std::to_string(round));
    Seconds(env + program + " --dir '" + data.string() + "' --sync-setup '" + ours + "' " + server.user + " >/dev/null");

    // The same cards, a file each, for the anchor.
    Seconds(program + " --dir '" + data.string() + "' --export vcard3 '" + (dir / "all.vcf").string() + "'");
    {
      std::ifstream in(dir / "all.vcf", std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string all = text.str();
      size_t at = 0;
      int n = 0;
      while ((at = all.find("BEGIN:VCARD", at)) != std::string::npos) {
        const size_t end = all.find("END:VCARD", at);
        std::ofstream(dir / "cards" / (std::to_string(++n) + ".vcf"), std::ios::binary)
            << all.substr(at, end + 11 - at);
        at = end;
      }
      cards = n;
    }
    std::ofstream(dir / "vdirsyncer.conf")
        << "[general]\nstatus_path = \"" << (dir / "status").string() << "/\"\n\n"
        << "[pair up]\na = \"folder\"\nb = \"dav\"\ncollections = null\n\n"
        << "[storage folder]\ntype = \"filesystem\"\npath = \"" << (dir / "cards").string() << "/\"\nfileext = \".vcf\"\n\n"
        << "[storage dav]\ntype = \"carddav\"\nurl = \"" << theirs << "\"\nusername = \"" << server.user
        << "\"\npassword = \"" << server.password << "\"\n";
    const std::string vdir = "vdirsyncer -c '" + (dir / "vdirsyncer.conf").string() + "'";
    Seconds("yes | " + vdir + " discover up >/dev/null 2>&1");

    const double ours_s = Seconds(env + program + " --dir '" + data.string() + "' --sync >/dev/null");
    const double anchor_s = Seconds(vdir + " sync up >/dev/null 2>&1");
    state.SetIterationTime(ours_s);
    ratio.Add(ours_s, anchor_s);

    // Then 10 changes on each side.
    {
      record::Engine e(data);
      files::DataFiles f(e);
      for (record::File* file : f.order) file->Open();
      for (int32_t n = 1; n <= 10; ++n) {
        f.COM.NUMBER = n;
        f.COM.Get(f.COM.NUMBERKEY);
        f.COM.CITY = "Changed " + std::to_string(n);
        f.COM.Put();
      }
      for (record::File* file : f.order) file->Close();
    }
    {
      sync::HttpClient http(sync::Credentials{server.user, server.password});
      sync::Dav dav(http);
      sync::Multistatus ms;
      dav.ListObjects(ours, sync::kAddressBooks, ms);
      int changed = 0;
      for (size_t i = ms.responses.size(); i-- > 0 && changed < 10;) {
        std::string text, etag;
        const std::string url = sync::ResolveUrl(ours, ms.responses[i].href);
        if (!dav.Get(url, text, etag)) continue;
        const size_t at = text.find("\r\nTITLE:");
        if (at == std::string::npos) continue;
        text.insert(at + 8, "Bench " + std::to_string(changed) + " ");
        std::string new_etag;
        if (dav.Put(url, sync::kAddressBooks, text, etag.empty() ? ms.responses[i].etag() : etag, new_etag)) ++changed;
      }
    }
    incremental += Seconds(env + program + " --dir '" + data.string() + "' --sync >/dev/null");
    fs::remove_all(dir);
  }
  ratio.Report();
  state.counters["cards"] = cards;
  state.counters["incremental_s"] = benchmark::Counter(incremental, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_FirstSync)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
