// The two masks by which the line index counts a text 64 bytes at a time.
// For block b of a run of text, bit i of feeds is set when byte 64b+i is a
// line feed, and bit i of text when that byte makes a line not blank
// (anything but a blank, a tab, a CR or a form feed; a line feed is not
// blank either, but never lies inside a line). The bits of a last, partial
// block past the end of the run are clear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brinmore::letters {

struct BlockMasks {
  uint64_t feeds;
  uint64_t text;
};

constexpr std::size_t kBlockBytes = 64;

constexpr std::size_t BlocksOf(std::size_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; }

// Fills out[0 .. BlocksOf(size)-1] for the size bytes at data.
void ComputeMasks(const char* data, std::size_t size, BlockMasks* out);

}  // namespace brinmore::letters
