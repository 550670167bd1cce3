// The browse over 1,000,000 contacts: opening the last-name list, a page
// move, a one-line scroll and a locate, each timed as the user feels it:
// from the key being read to the browse asking for the next one (the edit
// loop and the painting included). The burst benchmark checks that six
// letters typed in one go run one search.
//
// The demo files are generated once under $BRINMORE_BENCH_DIR (default
// /tmp/brinmore-bench)/demo-N and reused by later runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data_set.h"
#include "bench_stats.h"
#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "text/dates.h"
#include "files/demo.h"
#include "screen/headless.h"
#include "text/text.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;
using namespace brinmore;
using SteadyClock = std::chrono::steady_clock;

// A million demo contacts, ten million with BRINMORE_BENCH_10M=1.
const int kContacts = brinmore::bench::TenMillion() ? 10'000'000 : 1'000'000;

// A headless screen that notes when each key is read, so the time a key
// costs is the time until the next one is asked for.
class TimedBackend : public screen::HeadlessBackend {
 public:
  screen::KeyCode ReadKey(int timeout_ms) override {
    reads.push_back(SteadyClock::now());
    return HeadlessBackend::ReadKey(timeout_ms);
  }
  std::vector<SteadyClock::time_point> reads;
};

struct Station {
  TimedBackend backend;
  Program p{bench::CachedDemoSet(kContacts), backend};
  Station() {
    p.COM.Open();
    if (p.engine.ErrorCode() != 0) {
      std::fprintf(stderr, "opening: %s\n", p.engine.Error().c_str());
      std::abort();
    }
  }
  // The program's last-name list; the benchmark opens no form, so adding
  // is off (an empty page would otherwise open the insert form).
  browse::BrowseMember Client() {
    browse::BrowseMember m = common::ContactList(p);
    m.can_add = false;
    return m;
  }
};

Station& Shared() {
  static Station s;
  return s;
}

// Runs the list on a script and returns the seconds that key `measured`
// (0-based) cost, from its read to the next read.
struct RunResult {
  double open_seconds = 0;
  double key_seconds = 0;
  int64_t searches = 0;
  int64_t file_calls = 0;
};

RunResult RunScript(const std::string& script, int measured, int count = 1) {
  Station& s = Shared();
  s.backend.reads.clear();
  s.backend.Type(script);
  const auto start = SteadyClock::now();
  RunResult r;
  browse::RunBrowse(s.p, s.Client(), [&](browse::Browse& b) {
    r.searches = b.searches();
    r.file_calls = b.file_calls();
  });
  const auto& t = s.backend.reads;
  r.open_seconds = std::chrono::duration<double>(t.at(0) - start).count();
  if (measured >= 0)
    r.key_seconds = std::chrono::duration<double>(t.at(measured + count) - t.at(measured)).count() / count;
  return r;
}

void BM_OpenList(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(RunScript("{Esc}", -1).open_seconds);
}
BENCHMARK(BM_OpenList)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PageDown(benchmark::State& state) {
  std::string script;
  for (int i = 0; i < 20; ++i) script += "{PgDn}";
  for (auto _ : state) state.SetIterationTime(RunScript(script + "{Esc}", 0, 20).key_seconds);
}
BENCHMARK(BM_PageDown)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PageUpFromTheEnd(benchmark::State& state) {
  std::string script = "{Ctrl-PgDn}";
  for (int i = 0; i < 20; ++i) script += "{PgUp}";
  for (auto _ : state) state.SetIterationTime(RunScript(script + "{Esc}", 1, 20).key_seconds);
}
BENCHMARK(BM_PageUpFromTheEnd)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ScrollOneLine(benchmark::State& state) {
  // End puts the bar on the last row; each Down there scrolls one line.
  std::string script = "{End}";
  for (int i = 0; i < 20; ++i) script += "{Down}";
  for (auto _ : state) state.SetIterationTime(RunScript(script + "{Esc}", 1, 20).key_seconds);
}
BENCHMARK(BM_ScrollOneLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

const char* kTexts[] = {"Sm", "Ka", "Wi", "Jo", "Ba", "Ro", "Mi", "Ne", "Da", "Le", "To", "Vi"};

void BM_Locate(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string text = kTexts[i++ % std::size(kTexts)];
    // The second letter is the locate that is timed.
    state.SetIterationTime(RunScript(text.substr(0, 1) + "{Pause}" + text.substr(1) + "{Pause}{Esc}", 1).key_seconds);
  }
}
BENCHMARK(BM_Locate)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SixLetterBurst(benchmark::State& state) {
  RunResult last;
  for (auto _ : state) {
    last = RunScript("Miller{Pause}{Esc}", 0, 6);
    state.SetIterationTime(last.key_seconds * 6);
  }
  state.counters["searches"] = static_cast<double>(last.searches);
  state.counters["file_calls"] = static_cast<double>(last.file_calls);
  if (last.searches != 1) state.SkipWithError("a burst of six letters ran more than one search");
}
BENCHMARK(BM_SixLetterBurst)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
