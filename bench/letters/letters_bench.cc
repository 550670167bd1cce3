// The mass letter: PRT_MASS of a one-page letter to a selection of 100,000
// contacts into a disk file, the whole run as the user starts it (the
// destination dialog, the status line, one HISTORY record per letter).
// Counters: letters_per_s, MB_per_s (the bytes of the output file per
// second of the run) and, as the anchor, cp_MB_per_s: `cp` of the output
// file, run right after in the same iteration; x_cp is the run's time over
// cp's. Quote the min and median rows.
//
// The data is generated once under $BRINMORE_BENCH_DIR (default
// /tmp/brinmore-bench)/letters-100000 and reused; HISTORY is emptied before
// each run so that every run adds to a file of the same size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench_stats.h"
#include "files/files.h"
#include "data_set.h"
#include "screen/headless.h"
#include "letters/letter_print.h"
#include "letters/register.h"
#include "shell/program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brinmore::Program;
using Clock = std::chrono::steady_clock;

constexpr int kContacts = 100000;

const char* kCities[] = {"Springfield", "Boston", "Chicago", "Denver", "Erie", "Fresno", "Houston", "Miami"};
const char* kStates[] = {"IL", "MA", "NY", "CO", "PA", "CA", "TX", "FL", "OH", "WA"};
const char* kFirst[] = {"Ann", "John", "Mary", "Peter", "Susan", "Tom", "Linda", "Bob"};

// Every contact marked and taking letters, greeted in the three ways; the
// letter a page long with its closing.
fs::path DataDir() {
  return brinmore::bench::CachedDataSet("letters-" + std::to_string(kContacts), [](brinmore::files::DataFiles& files) {
    brinmore::files::CompanyFile& COM = files.COM;
    std::mt19937 rng(7);
    brinmore::bench::Generate(COM, kContacts, [&](int i) {
      COM.NUMBER = i;
      COM.LASTNAME = "Name" + std::to_string(rng() % 100000);
      COM.FIRSTNAME = kFirst[rng() % std::size(kFirst)];
      COM.SALUTATION = i % 2 ? "Mr." : "Ms.";
      COM.LETTERNAME = i % 3 == 0 ? "F" : i % 3 == 1 ? "L" : "";
      COM.SENDLETTERS = "Y";
      COM.SELECTED = "Y";
      COM.POSITION = "Purchasing Manager";
      COM.COMPANY = "Company " + std::to_string(rng() % 50000) + " Ltd";
      if (i % 4 == 0) COM.SUITE = "Suite " + std::to_string(100 + rng() % 900);
      COM.STREET = std::to_string(1 + rng() % 9999) + " Main Street";
      COM.CITY = kCities[rng() % std::size(kCities)];
      COM.STATE = kStates[rng() % std::size(kStates)];
      COM.ZIP = std::to_string(10000 + rng() % 89999);
    });
    brinmore::files::LettersFile& LET = files.LET;
    LET.Open();
    LET.Clear();
    LET.DESCRIPTION = "Spring catalogue";
    std::u32string memo(84 * 65, U' ');
    const char* text[] = {
        "Thank you for your order of last season. Our spring catalogue is",
        "enclosed, with the new range of garden tools and the prices that",
        "hold until the end of June.", "",
        "As one of our regular customers you may order at the trade price",
        "shown beside each item, and delivery within the state is free on",
        "every order over two hundred dollars.", "",
        "Our representative will call in the next few weeks to show you",
        "the new tools and to answer any question you may have.", "",
        "Yours sincerely,", "", "", "Anne Seller", "Sales Manager"};
    for (std::size_t n = 0; n < std::size(text); ++n)
      memo.replace(n * 65, std::string(text[n]).size(), std::u32string(text[n], text[n] + std::string(text[n]).size()));
    LET.LETTER.set(memo);
    LET.Add();
  });
}

double Cp(const fs::path& from, const fs::path& to) {
  const auto t = Clock::now();
  const std::string a = from.string(), b = to.string();
  char* argv[] = {const_cast<char*>("cp"), const_cast<char*>(a.c_str()), const_cast<char*>(b.c_str()), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void BM_MassLetter(benchmark::State& state) {
  const fs::path dir = DataDir();
  brinmore::screen::HeadlessBackend backend;
  auto p = std::make_unique<Program>(dir, backend);
  brinmore::RegisterLetters(*p);
  for (auto* f : p->files.order) f->Open();
  brinmore::bench::Ratio cp(state, "cp");
  double bytes = 0, seconds = 0, cp_seconds = 0;
  int64_t letters = 0;
  for (auto _ : state) {
    p->HIS.Empty();
    p->LET.Set();
    p->LET.Next();
    backend.Type("D{Enter}out.txt{Enter}{Enter}");
    const auto t = Clock::now();
    brinmore::PRT_MASS(*p);
    const double ours = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(ours);
    if (p->engine.ErrorCode() != 0 || backend.keys_left() != 0) std::abort();
    letters = p->HIS.Records();
    bytes = static_cast<double>(fs::file_size(dir / "out.txt"));
    const double anchor = Cp(dir / "out.txt", dir / "out-copy.txt");
    fs::remove(dir / "out-copy.txt");
    cp.Add(ours, anchor);
    seconds += ours;
    cp_seconds += anchor;
  }
  cp.Report();
  const double n = static_cast<double>(state.iterations());
  state.counters["letters"] = static_cast<double>(letters);
  state.counters["letters_per_s"] = static_cast<double>(letters) * n / seconds;
  state.counters["MB_per_s"] = bytes * n / seconds / 1e6;
  state.counters["cp_MB_per_s"] = bytes * n / cp_seconds / 1e6;
  state.counters["output_MB"] = bytes / 1e6;
}
BENCHMARK(BM_MassLetter)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
