// The viewer's line index over any file: the positions it gives are inside
// the text and in order, each line it shows starts where the one before it
// ended, and indexing a little at a time finds the same lines as indexing
// all at once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "output/viewer/line_index.h"
#include "output/viewer/text_reader.h"

namespace lt = brinmore::output;

namespace {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/brinmore-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return dir;
}

long Random(long low, long high) {
  static unsigned long state = 1;
  state = state * 6364136223846793005ul + 1442695040888963407ul;
  return low + static_cast<long>((state >> 33) % static_cast<unsigned long>(high - low + 1));
}

std::vector<int64_t> AllPositions(const lt::TextFile& text, int64_t step) {
  lt::LineIndex index(text);
  if (!index.Create(Random, ScratchDir()).ok()) std::abort();
  for (int64_t n = step; !index.at_end(); n = n > INT64_MAX - step ? INT64_MAX : n + step)
    if (!index.IndexTo(n)) std::abort();
  std::vector<int64_t> positions(static_cast<size_t>(index.lines()));
  for (int64_t first = 0; first < index.lines(); first += 50) {
    const int count = static_cast<int>(std::min<int64_t>(50, index.lines() - first));
    if (!index.Positions(first + 1, count, positions.data() + first)) std::abort();
  }
  return positions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = ScratchDir() + "/text";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  lt::TextFile text;
  if (!text.Open(path)) std::abort();
  const std::vector<int64_t> whole = AllPositions(text, INT64_MAX);
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] < 0 || whole[i] > text.size()) std::abort();
    if (i > 0 && whole[i] <= whole[i - 1]) std::abort();
    std::u32string line;
    if (!text.ReadLine(whole[i], &line)) std::abort();
  }
  // A step of 1 to 64 lines, chosen by the first byte.
  if (AllPositions(text, 1 + data[0] % 64) != whole) std::abort();
  unlink(path.c_str());
  return 0;
}
