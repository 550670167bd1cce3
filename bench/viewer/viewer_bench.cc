// The viewer on a 1 GB report: time to the first page, time to the end of
// the report (Ctrl-PgDn) beside `wc -l` reading the same file in the same
// iteration (the counter x_wc is the ratio; take its min and median over the
// repetitions), and the peak memory, which the page buffers and the index
// bound, not the file size.
//
// The report is generated once in $BRINMORE_BENCH_DIR (default
// /tmp/brinmore-bench) and reused; the index files go there as well.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include "output/viewer/viewer.h"

extern char** environ;

namespace {

using brinmore::output::Viewer;
using brinmore::output::ViewerOpened;

constexpr std::uintmax_t kReportBytes = 1ull << 30;

std::string BenchDir() {
  const char* dir = std::getenv("BRINMORE_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/brinmore-bench";
}

// Pages as the report engine prints them: a header, 47 body lines of 60 to
// 132 characters, the CR and the run of line feeds that fills the page, a
// footer.
const std::string& ReportFile() {
  static const std::string path = [] {
    std::filesystem::create_directories(BenchDir());
    std::filesystem::current_path(BenchDir());
    std::string file = BenchDir() + "/report-1g.txt";
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) >= kReportBytes && !ec) return file;
    std::FILE* out = std::fopen((file + ".part").c_str(), "wb");
    if (out == nullptr) std::abort();
    std::mt19937 random(1);
    std::string page;
    std::uintmax_t written = 0;
    for (int number = 1; written < kReportBytes; ++number) {
      page = "\rContacts by company                                         Page ";
      page += std::to_string(number);
      page += "\r\n\r\n";
      int body = 40 + static_cast<int>(random() % 8);
      for (int i = 0; i < body; ++i) {
        std::string line = "  ";
        line += std::to_string(100000 + random() % 900000);
        line += "  Mercer Holloway & Sons, Inc.";
        line.resize(60 + random() % 73, ' ');
        line.back() = '|';
        page += line + "\r\n";
      }
      page += '\r';
      page.append(static_cast<std::size_t>(47 - body), '\n');
      page += "Printed by Brinmore\r\n";
      std::fwrite(page.data(), 1, page.size(), out);
      written += page.size();
    }
    std::fclose(out);
    std::filesystem::rename(file + ".part", file);
    return file;
  }();
  return path;
}

std::unique_ptr<Viewer> OpenViewer() {
  auto random = std::make_shared<std::mt19937>(std::random_device{}());
  auto next = [random](long low, long high) {
    return low + static_cast<long>((*random)() % static_cast<unsigned long>(high - low + 1));
  };
  ViewerOpened opened = Viewer::Open(ReportFile(), next, {.index_dir = BenchDir()});
  if (!opened.status.ok()) {
    std::fprintf(stderr, "%s\n", opened.status.error.c_str());
    std::abort();
  }
  return std::move(opened.viewer);
}

void Paint(Viewer& viewer) {
  for (int row = 0; row < Viewer::kPageLines; ++row) benchmark::DoNotOptimize(viewer.Row(row));
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FirstPage(benchmark::State& state) {
  ReportFile();
  for (auto _ : state) {
    auto viewer = OpenViewer();
    Paint(*viewer);
  }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

double WcLines(const std::string& file) {
  auto t = std::chrono::steady_clock::now();
  char* argv[] = {const_cast<char*>("wc"), const_cast<char*>("-l"), const_cast<char*>(file.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Opening the report, the first page, Ctrl-PgDn and the last page; then
// `wc -l` on the same file, alternating which goes first so that neither
// always meets the file cache the other left.
void BM_ReachEnd(benchmark::State& state) {
  const std::string file = ReportFile();
  brinmore::bench::Ratio wc(state, "wc");
  int64_t lines = 0;
  uintmax_t index_bytes = 0;
  bool wc_first = false;
  for (auto _ : state) {
    double anchor = wc_first ? WcLines(file) : 0;
    auto t = std::chrono::steady_clock::now();
    auto viewer = OpenViewer();
    Paint(*viewer);
    viewer->Bottom();
    Paint(*viewer);
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    state.SetIterationTime(ours);
    lines = viewer->lines();
    index_bytes = std::filesystem::file_size(viewer->index_path());
    if (!viewer->error().ok()) std::abort();
    viewer.reset();
    if (!wc_first) anchor = WcLines(file);
    wc.Add(ours, anchor);
    wc_first = !wc_first;
  }
  wc.Report();
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["index_MB"] = static_cast<double>(index_bytes) / (1 << 20);
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(BM_ReachEnd)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(6)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);

// Paging forward a thousand screens: the page buffers stay at 256.
void BM_PageDownThousand(benchmark::State& state) {
  ReportFile();
  int buffers = 0;
  for (auto _ : state) {
    auto viewer = OpenViewer();
    for (int i = 0; i < 1000; ++i) {
      viewer->PageDown();
      Paint(*viewer);
    }
    buffers = viewer->buffers();
  }
  state.counters["buffers"] = buffers;
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(BM_PageDownThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
