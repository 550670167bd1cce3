// What every benchmark reports beside its own time: the time of its anchor
// (the same work by plain SQLite, or `wc -l`) measured in the same run, and
// the ratio of the two. Run with repetitions, the "min" and "median" rows of
// each counter are the figures to quote; a single quiet run is not one.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace brinmore::bench {

// The sizes of the engine's benchmarks: 100,000 and 1,000,000 contacts, and
// ten million with BRINMORE_BENCH_10M=1 in the environment (their data take
// about 11 GB and an hour to make, so a plain run leaves them out).
inline bool TenMillion() {
  const char* v = std::getenv("BRINMORE_BENCH_10M");
  return v != nullptr && *v != '\0' && *v != '0';
}
inline void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100'000)->Arg(1'000'000);
  if (TenMillion()) b->Arg(10'000'000);
}

// The "min" statistic of a repeated benchmark (median and mean are built in).
inline double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Collects (ours, anchor) seconds of the iterations of one repetition and
// reports the anchor's seconds per iteration as "<name>_s" and the ratio of
// the totals as "x_<name>".
class Ratio {
 public:
  Ratio(benchmark::State& state, std::string name) : state_(state), name_(std::move(name)) {}
  void Add(double ours_s, double anchor_s) {
    ours_ += ours_s;
    anchor_ += anchor_s;
    ++count_;
  }
  void Report() {
    if (count_ == 0 || anchor_ <= 0) return;
    state_.counters[name_ + "_s"] = anchor_ / count_;
    state_.counters["x_" + name_] = ours_ / anchor_;
  }

 private:
  benchmark::State& state_;
  std::string name_;
  double ours_ = 0, anchor_ = 0;
  int count_ = 0;
};

}  // namespace brinmore::bench
