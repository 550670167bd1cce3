// The terminal key decoder on any bytes: whatever arrives, it never reads
// out of bounds, and a sequence split anywhere across two reads decodes as
// if it had come in one piece (the decoder keeps only an unfinished
// sequence's bytes between reads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "screen/decoder.h"

using brinmore::screen::KeyCode;
using brinmore::screen::KeyDecoder;

namespace {

std::vector<KeyCode> Decode(std::string_view bytes, size_t split) {
  KeyDecoder d;
  std::vector<KeyCode> keys;
  d.Feed(bytes.substr(0, split), keys);
  d.Feed(bytes.substr(split), keys);
  d.Expire(keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the second read begins.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  const std::vector<KeyCode> whole = Decode(bytes, bytes.size());
  if (Decode(bytes, split) != whole) std::abort();
  for (KeyCode k : whole) {
    if (k == brinmore::screen::kNoKey) std::abort();
    if (k != brinmore::screen::kRefusedKey && brinmore::screen::KeyName(k).empty()) std::abort();
  }
  return 0;
}
