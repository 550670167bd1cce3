// The record engine on a PostgreSQL server beside the same reads done with
// plain libpq statements on the same table, over the same connection kind
// (a Unix socket on this machine). Each benchmark reports the engine's time
// per iteration and, as "x_plain", how many times the plain statements' time
// that is, both measured in the same repetition; quote the "min" and
// "median" rows.
//
// The server is named by BRINMORE_BENCH_DATABASE (a connection string); a
// private one for a try:
//   sh tests/support/pg_server.sh start /tmp/pg.conninfo
//   BRINMORE_BENCH_DATABASE="$(cat /tmp/pg.conninfo)" build-bench/bench/record_pg/bench_record_pg
// The contacts are generated once per size into the schema bench_N and reused.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "record_contacts.h"
#include "files/files.h"
#include "text/text.h"

namespace {

using brinmore::files::CompanyFile;
using brinmore::files::DataFiles;
using brinmore::record::Engine;
using brinmore::record::Store;
using Clock = std::chrono::steady_clock;
using brinmore::bench::FillCompany;
using brinmore::bench::LastName;

std::string Database() {
  const char* v = std::getenv("BRINMORE_BENCH_DATABASE");
  return v ? v : "";
}

Store BenchStore(int n) {
  Store store{std::filesystem::temp_directory_path(), Database(), "bench_" + std::to_string(n)};
  {
    Engine engine(store);
    CompanyFile COM(engine);
    COM.Open();
    if (engine.ErrorCode() == 0 && COM.Records() == n) return store;
  }
  PGconn* c = PQconnectdb(store.database.c_str());
  PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS \"" + store.schema + "\" CASCADE").c_str()));
  PQfinish(c);
  Engine engine(store);
  DataFiles files(engine);
  for (auto* f : files.order) f->Create();
  files.COM.Open();
  std::mt19937 rng(42);
  files.COM.Stream();
  for (int i = 1; i <= n; ++i) {
    FillCompany(files.COM, i, rng);
    files.COM.Add();
  }
  files.COM.Flush();
  if (engine.ErrorCode() != 0) {
    std::fprintf(stderr, "generating: %s\n", engine.Error().c_str());
    std::abort();
  }
  c = PQconnectdb(store.database.c_str());
  PQclear(PQexec(c, ("ANALYZE \"" + store.schema + "\".\"COMPANY\"").c_str()));
  PQfinish(c);
  return store;
}

// The plain side: one connection, prepared statements, binary results.
class Plain {
 public:
  explicit Plain(const Store& store) : conn_(PQconnectdb(store.database.c_str())), table_("\"" + store.schema + "\".\"COMPANY\"") {}
  ~Plain() { PQfinish(conn_); }
  void Prepare(const char* name, const std::string& sql, int params) {
    PGresult* r = PQprepare(conn_, name, sql.c_str(), params, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), PQerrorMessage(conn_));
      std::abort();
    }
    PQclear(r);
  }
  // Runs a prepared statement with text parameters; the bytes of every
  // value of every row, read as any reader must.
  int64_t Run(const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> v;
    for (const std::string& s : values) v.push_back(s.c_str());
    PGresult* r = PQexecPrepared(conn_, name, static_cast<int>(v.size()), v.data(), nullptr, nullptr, 1);
    int64_t sum = Consume(r);
    PQclear(r);
    return sum;
  }
  int64_t Exec(const std::string& sql) {
    PGresult* r = PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    int64_t sum = Consume(r);
    PQclear(r);
    return sum;
  }
  static int64_t Consume(PGresult* r) {
    int64_t sum = 0;
    for (int row = 0, rows = PQntuples(r); row < rows; ++row)
      for (int c = 0, n = PQnfields(r); c < n; ++c) {
        PQgetvalue(r, row, c);
        sum += PQgetlength(r, row, c);
      }
    return sum;
  }
  const std::string& table() const { return table_; }

 private:
  PGconn* conn_;
  std::string table_;
};

constexpr const char* kCols =
    "\"_recno\", \"COMPANY7\", \"COMPANY_TAIL\", \"SUITE\", \"STREET\", \"CITY\", \"STATE\", \"ZIP\", \"PHONE1\","
    " \"PHONE2\", \"PHONE3\", \"EXT1\", \"EXT2\", \"EXT3\", \"LASTCONTACT\", \"NEXTCONTACT\", \"DESC1\", \"DESC2\","
    " \"DESC3\", \"DESC4\", \"DESC5\", \"DESC6\", \"SELECTED\", \"NUMBER\", \"LAST7\", \"LAST_TAIL\", \"FIRSTNAME\","
    " \"INITIAL\", \"SALUTATION\", \"LETTERNAME\", \"SENDLETTERS\", \"POSITION\", \"_LAST7\"";

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Report(benchmark::State& state, double engine_s, double plain_s) {
  state.counters["plain_us"] = plain_s / static_cast<double>(state.iterations()) * 1e6;
  state.counters["x_plain"] = engine_s / plain_s;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  std::mt19937 rng(7);
  for (int i = 0; i < 1024; ++i) names.push_back(LastName(rng()).substr(0, 3 + i % 4));
  return names;
}

// LOCATE in a list: the first entry at or after what was typed, read whole
// (the file open for this station alone, as in the SQLite benchmark).
void BM_PgLocate(benchmark::State& state) {
  const Store store = BenchStore(static_cast<int>(state.range(0)));
  Engine engine(store);
  CompanyFile COM(engine);
  COM.Open();
  const std::vector<std::string> names = Names();
  size_t i = 0;
  double engine_s = 0;
  const uint64_t requests_before = engine.round_trips();
  for (auto _ : state) {
    auto t = Clock::now();
    COM.Clear();
    COM.LAST7 = names[i++ % names.size()];
    COM.SetByValue(COM.LASTKEY);
    COM.Next();
    engine_s += Seconds(t);
  }
  state.counters["requests"] =
      static_cast<double>(engine.round_trips() - requests_before) / static_cast<double>(state.iterations());
  Plain plain(store);
  plain.Prepare("locate", std::string("SELECT ") + kCols + " FROM " + plain.table() +
                              " WHERE \"_LAST7\" >= $1::bytea ORDER BY \"_LAST7\", \"_recno\" LIMIT 1", 1);
  auto t = Clock::now();
  int64_t sum = 0;
  for (int64_t k = 0; k < state.iterations(); ++k)
    sum += plain.Run("locate", {brinmore::Fit(brinmore::Upper(names[static_cast<size_t>(k) % names.size()]), 7)});
  Report(state, engine_s, Seconds(t));
  benchmark::DoNotOptimize(sum);
}

// A page move in a list: the next 17 entries read one by one from where the
// page ended, on a file open alone (second argument 0) or shared (1: before
// each entry taken from the rows read ahead the station reads, without
// waiting, the notices of other stations' writes that have arrived).
// `requests` is the requests sent to the server per page. The plain side
// reads the 17 rows in one keyset statement.
void BM_PgPageMove(benchmark::State& state) {
  const Store store = BenchStore(static_cast<int>(state.range(0)));
  Engine engine(store);
  CompanyFile COM(engine);
  if (state.range(1) != 0) {
    COM.Share();
  } else {
    COM.Open();
  }
  const std::vector<std::string> names = Names();
  std::vector<std::pair<std::string, int64_t>> starts;
  for (const std::string& name : names) {
    COM.Clear();
    COM.LAST7 = name;
    COM.SetByValue(COM.LASTKEY);
    COM.Next();
    starts.emplace_back(COM.LAST7.str(), COM.Pointer());
  }
  size_t i = 0;
  double engine_s = 0;
  const uint64_t requests_before = engine.round_trips();
  for (auto _ : state) {
    const auto& [name, number] = starts[i++ % starts.size()];
    COM.Clear();
    COM.LAST7 = name;
    auto t = Clock::now();
    COM.SetAt(COM.LASTKEY, number);
    for (int k = 0; k < 17; ++k) COM.Next();
    engine_s += Seconds(t);
  }
  state.counters["requests"] =
      static_cast<double>(engine.round_trips() - requests_before) / static_cast<double>(state.iterations());
  Plain plain(store);
  plain.Prepare("page", std::string("SELECT ") + kCols + " FROM " + plain.table() +
                            " WHERE (\"_LAST7\", \"_recno\") >= ($1::bytea, $2::bigint) ORDER BY \"_LAST7\", \"_recno\" LIMIT 17",
                2);
  auto t = Clock::now();
  int64_t sum = 0;
  for (int64_t k = 0; k < state.iterations(); ++k) {
    const auto& [name, number] = starts[static_cast<size_t>(k) % starts.size()];
    sum += plain.Run("page", {brinmore::Fit(brinmore::Upper(name), 7), std::to_string(number)});
  }
  Report(state, engine_s, Seconds(t));
  benchmark::DoNotOptimize(sum);
}

// Every record in key order, the file open alone; the plain side reads the
// one ORDER BY through a cursor, a thousand rows a fetch.
void BM_PgScanLastKey(benchmark::State& state) {
  const Store store = BenchStore(static_cast<int>(state.range(0)));
  Engine engine(store);
  CompanyFile COM(engine);
  COM.Open();
  double engine_s = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    COM.Set(COM.LASTKEY);
    while (!COM.Eof()) {
      COM.Next();
      ++rows;
    }
    engine_s += Seconds(t);
  }
  state.counters["records"] = static_cast<double>(rows / state.iterations());
  Plain plain(store);
  auto t = Clock::now();
  int64_t sum = 0;
  for (int64_t k = 0; k < state.iterations(); ++k) {
    plain.Exec("BEGIN");
    plain.Exec(std::string("DECLARE c NO SCROLL BINARY CURSOR FOR SELECT ") + kCols + " FROM " + plain.table() +
               " ORDER BY \"_LAST7\", \"_recno\"");
    for (;;) {
      const int64_t got = plain.Exec("FETCH 1000 FROM c");
      if (got == 0) break;
      sum += got;
    }
    plain.Exec("COMMIT");
  }
  Report(state, engine_s, Seconds(t));
  benchmark::DoNotOptimize(sum);
}

// A file for the writing benchmarks: made afresh with `n` records, beside a
// plain table of the same shape (its indexes, no more) for the plain side.
Store WriteStore(int n) {
  Store store{std::filesystem::temp_directory_path(), Database(), "bench_writes"};
  PGconn* c = PQconnectdb(store.database.c_str());
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS \"" + store.schema + "\" CASCADE").c_str()));
  PQfinish(c);
  Engine engine(store);
  CompanyFile COM(engine);
  COM.Create();
  COM.Open();
  std::mt19937 rng(42);
  COM.Stream();
  for (int i = 1; i <= n; ++i) {
    FillCompany(COM, i, rng);
    COM.Add();
  }
  COM.Flush();
  if (engine.ErrorCode() != 0) {
    std::fprintf(stderr, "generating: %s\n", engine.Error().c_str());
    std::abort();
  }
  const std::string schema = "\"" + store.schema + "\"";
  c = PQconnectdb(store.database.c_str());
  PQclear(PQexec(c, ("CREATE TABLE " + schema + ".plain (LIKE " + schema + ".\"COMPANY\" INCLUDING ALL);"
                     " INSERT INTO " + schema + ".plain SELECT * FROM " + schema + ".\"COMPANY\";"
                     " ANALYZE " + schema + ".\"COMPANY\"; ANALYZE " + schema + ".plain").c_str()));
  PQfinish(c);
  return store;
}

// ADD of a new contact on a sharing station, each its own transaction; the
// plain side inserts the same columns into the plain table in autocommit.
void BM_PgAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Store store = WriteStore(n);
  Engine engine(store);
  CompanyFile COM(engine);
  COM.Share();
  std::mt19937 rng(9);
  int32_t number = n;
  double engine_s = 0;
  for (auto _ : state) {
    FillCompany(COM, ++number, rng);
    auto t = Clock::now();
    COM.Add();
    engine_s += Seconds(t);
  }
  if (engine.ErrorCode() != 0) state.SkipWithError(engine.Error().c_str());
  Plain plain(store);
  const std::string table = "\"" + store.schema + "\".plain";
  plain.Prepare("add", "INSERT INTO " + table + " (\"_recno\", \"COMPANY7\", \"CITY\", \"NUMBER\", \"LAST7\", \"_LAST7\","
                       " \"_COMPANY7\") VALUES ($1::bigint, $2, 'Springfield', $1::integer, $3, convert_to($3, 'UTF8'),"
                       " convert_to($2, 'UTF8'))", 3);
  auto t = Clock::now();
  for (int64_t k = 0; k < state.iterations(); ++k) {
    plain.Run("add", {std::to_string(number + 1 + k), "Kasa", LastName(static_cast<uint32_t>(k))});
  }
  state.counters["engine_us"] = engine_s / static_cast<double>(state.iterations()) * 1e6;
  Report(state, engine_s, Seconds(t));
}

// PUT of a held record on a sharing station (the form's save of one changed
// field); the plain side updates the field by number in autocommit.
void BM_PgPut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Store store = WriteStore(n);
  Engine engine(store);
  CompanyFile COM(engine);
  COM.Share();
  std::mt19937 rng(11);
  double engine_s = 0;
  int64_t k = 0;
  for (auto _ : state) {
    COM.Hold();
    COM.Get(static_cast<int64_t>(rng() % static_cast<uint32_t>(n)) + 1);
    COM.CITY = (++k % 2) ? "Shelbyville" : "Springfield";
    auto t = Clock::now();
    COM.Put();
    engine_s += Seconds(t);
  }
  if (engine.ErrorCode() != 0) state.SkipWithError(engine.Error().c_str());
  Plain plain(store);
  const std::string table = "\"" + store.schema + "\".plain";
  plain.Prepare("put", "UPDATE " + table + " SET \"CITY\" = $1 WHERE \"_recno\" = $2::bigint", 2);
  auto t = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i)
    plain.Run("put", {(i % 2) ? "Shelbyville" : "Springfield", std::to_string(rng() % static_cast<uint32_t>(n) + 1)});
  state.counters["engine_us"] = engine_s / static_cast<double>(state.iterations()) * 1e6;
  Report(state, engine_s, Seconds(t));
}

}  // namespace

using brinmore::bench::Min;
BENCHMARK(BM_PgLocate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
BENCHMARK(BM_PgPageMove)->Args({100000, 0})->Args({100000, 1})->Args({1000000, 0})->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
BENCHMARK(BM_PgScanLastKey)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2)
    ->Repetitions(3)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);

BENCHMARK(BM_PgAdd)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(2000)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
BENCHMARK(BM_PgPut)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(2000)
    ->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  if (Database().empty()) {
    std::printf("bench_record_pg: set BRINMORE_BENCH_DATABASE to a PostgreSQL connection string to run it\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
