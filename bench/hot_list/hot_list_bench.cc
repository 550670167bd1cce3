// The hot-list build over 1,000,000 contacts, 200,000 appointments, 50,000
// personal reminders and 200,000 follow-ups (a tenth of each at the smaller
// size), beside the same copy done by plain SQLite: DELETE and four
// INSERT ... SELECT statements in key order, in one transaction, on the
// same files. Each repetition times both; "x_sqlite" is the build's time
// over the statements'.
//
// The files are generated once per size under /tmp/brinmore-bench/hot-N and
// reused by later runs. Run: build-bench/bench/hot_list/bench_hot_list
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "data_set.h"
#include "screen/headless.h"
#include "schedule/hot_list.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;
using brinmore::Program;
using brinmore::bench::Clock;
using brinmore::bench::Seconds;

fs::path DataDir(int contacts) {
  return brinmore::bench::CachedDataSet("hot-" + std::to_string(contacts), [contacts](brinmore::files::DataFiles& f) {
    using brinmore::bench::Generate;
    std::mt19937 rng(7);
    const int32_t today = 82000;
    Generate(f.COM, contacts, [&](int i) {
      f.COM.NUMBER = i;
      f.COM.LASTNAME = "Name" + std::to_string(rng() % 100000);
      f.COM.FIRSTNAME = "Ann";
      f.COM.COMPANY = "Company " + std::to_string(rng() % 50000);
      f.COM.NEXTCONTACT = rng() % 10 == 0 ? 0 : today + static_cast<int32_t>(rng() % 400);
    });
    // Appointments are unique by date and time: one a minute.
    Generate(f.APP, contacts / 5, [&](int i) {
      f.APP.DATE = today + i / 600;
      f.APP.TIME = 1 + (i % 600) * 6000;
      f.APP.COMNUMBER = static_cast<int32_t>(rng() % contacts) + 1;
      f.APP.NAME = "Name" + std::to_string(rng() % 100000) + ", Ann";
      f.APP.COMPANY = "Company " + std::to_string(rng() % 50000);
    });
    Generate(f.PER, contacts / 20, [&](int) {
      f.PER.DATE = today + static_cast<int32_t>(rng() % 400);
      f.PER.NOTE = "Reminder " + std::to_string(rng()) + " about something to be done that day";
    });
    Generate(f.FOL, contacts / 5, [&](int) {
      f.FOL.COMNUMBER = static_cast<int32_t>(rng() % contacts) + 1;
      f.FOL.DATE = today + static_cast<int32_t>(rng() % 400);
      f.FOL.NAME = "Name" + std::to_string(rng() % 100000) + ", Ann";
      f.FOL.COMPANY = "Company " + std::to_string(rng() % 50000);
      f.FOL.ACTION = "Call back";
    });
  });
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::abort();
  }
}

// The same copy as plain statements: what the engine's build is measured by.
double PlainCopy(const fs::path& dir) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "HOT.DAT").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  Exec(db, "PRAGMA synchronous=FULL");
  for (const char* f : {"COMPANY", "APPOINT", "PERSONAL", "FOLLOWUP"}) {
    const std::string sql = "ATTACH '" + (dir / (std::string(f) + ".DAT")).string() + "' AS " + f;
    Exec(db, sql.c_str());
  }
  const auto t0 = Clock::now();
  // Marked as the engine marks its own transactions: the triggers then log
  // nothing for the next open to re-key, on both sides alike.
  Exec(db, "BEGIN IMMEDIATE");
  Exec(db, "UPDATE main.brinmore_state SET own_write = 1");
  Exec(db, "DELETE FROM main.HOT");
  Exec(db,
       "INSERT INTO main.HOT (DATE, TIME, COMNUMBER, NAME, COMPANY, SOURCE) "
       "SELECT NEXTCONTACT, 0, NUMBER, substr(rtrim(printf('%-7s%s', LAST7, LAST_TAIL)) || ', ' || FIRSTNAME, 1, 20), substr(printf('%-7s%s', COMPANY7, COMPANY_TAIL), 1, 31), "
       "'NXT_DATE' FROM COMPANY.COMPANY ORDER BY NEXTCONTACT, rowid");
  Exec(db,
       "INSERT INTO main.HOT (DATE, TIME, COMNUMBER, NAME, COMPANY, SOURCE) "
       "SELECT DATE, TIME, COMNUMBER, substr(NAME, 1, 20), substr(COMPANY, 1, 31), 'APPOINT' "
       "FROM APPOINT.APPOINT ORDER BY DATE, TIME");
  Exec(db,
       "INSERT INTO main.HOT (DATE, TIME, COMNUMBER, NAME, COMPANY, SOURCE) "
       "SELECT DATE, 0, 0, rtrim(substr(NOTE, 1, 20)), substr(NOTE, 21, 31), 'PERSONAL' "
       "FROM PERSONAL.PERSONAL ORDER BY DATE, rowid");
  Exec(db,
       "INSERT INTO main.HOT (DATE, TIME, COMNUMBER, NAME, COMPANY, SOURCE) "
       "SELECT DATE, 0, COMNUMBER, NAME, COMPANY, 'FOLW_UP' FROM FOLLOWUP.FOLLOWUP ORDER BY COMNUMBER, DATE, rowid");
  Exec(db, "UPDATE main.brinmore_state SET own_write = 0");
  Exec(db, "COMMIT");
  const double s = Seconds(t0);
  sqlite3_close(db);
  return s;
}

void BM_HotBuild(benchmark::State& state) {
  const fs::path dir = DataDir(static_cast<int>(state.range(0)));
  brinmore::screen::HeadlessBackend backend;
  double build_s = 0, plain_s = 0;
  int64_t items = 0;
  for (auto _ : state) {
    {
      auto p = std::make_unique<Program>(dir, backend);
      for (auto* f : p->files.order) f->Open();
      const auto t0 = Clock::now();
      brinmore::schedule::BuildHotList(*p);
      const double s = Seconds(t0);
      build_s += s;
      state.SetIterationTime(s);
      items = p->HOT.Records();
      if (p->engine.ErrorCode() != 0) state.SkipWithError(p->engine.Error().c_str());
    }
    plain_s += PlainCopy(dir);
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["sqlite_ms"] = plain_s / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_sqlite"] = build_s / plain_s;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_HotBuild)
    ->ArgName("contacts")
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
