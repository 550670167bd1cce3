// A keystroke in an entry field and the redraw that follows, headless.
#include <benchmark/benchmark.h>

#include <array>

#include "screen/headless.h"
#include "screen/screen.h"

namespace brinmore::screen {
namespace {

// A full-screen form of 28 entries, as the contact form has; each iteration
// types one character into the last-name field and the engine presents the
// screen before it reads the next key.
void BM_EntryKeystroke(benchmark::State& state) {
  HeadlessBackend term;
  Screen screen(term);
  Window win(screen, {.attr = 0x1e, .border = Border::kDouble, .title = U"Primary Contact"});
  std::array<std::array<char32_t, 35>, 28> fields{};
  for (auto& f : fields) f.fill(U' ');
  for (int i = 0; i < 28; ++i)
    win.AddEntry(2 + i % 20, 3 + (i / 20) * 40, Picture::String(35), fields[static_cast<std::size_t>(i)]);
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    // Type x then delete it: the field never fills, each key is one edit.
    for (int i = 0; i < kBatch / 2; ++i) {
      term.Key('x');
      term.Key(kBackspace);
    }
    term.Key(kEnter);
    win.Select(1);
    state.ResumeTiming();
    win.Accept();
  }
  state.SetItemsProcessed(state.iterations() * (kBatch + 1));
  state.counters["time_per_key"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kBatch + 1), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EntryKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brinmore::screen

BENCHMARK_MAIN();
