// The two masks by which the line index counts a text 64 bytes at a time.
// For block b of a run of text, bit i of feeds is set when byte 64b+i is a
// line feed, and bit i of text when that byte makes a line not blank
// (anything but a blank, a tab, a CR or a form feed; a line feed is not
// blank either, but never lies inside a line). The bits of a last, partial
// block past the end of the run are clear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brinmore::output {

struct BlockMasks {
  uint64_t feeds;
  uint64_t text;
};

constexpr std::size_t kBlockBytes = 64;

constexpr std::size_t BlocksOf(std::size_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; }

// What counting a block takes, in one word, so that the common block is
// counted without its masks:
//   bits 0-6    the line feeds in it
//   bits 7-13   its bytes up to and including the last line feed (0: none)
//   bits 14-20  its bytes up to and including the first line feed
//   bit 21      no line ending in it is blank, if the line it begins in is
//               blank so far
//   bit 22      the same if that line is not blank
//   bit 23      the bytes after the last line feed (all, without one) are
//               all blank
//   bit 24      it holds a line feed
using BlockSummary = uint32_t;
constexpr int kUptoShift = 7;
constexpr int kFirstShift = 14;
constexpr int kNoBlankIfBlankBit = 21;
constexpr int kNoBlankIfTextBit = 22;
constexpr int kTailBlankBit = 23;
constexpr int kAnyFeedBit = 24;

// Fills masks and summaries [0 .. BlocksOf(size)-1] for the size bytes at
// data.
void ComputeMasks(const char* data, std::size_t size, BlockMasks* masks, BlockSummary* summaries);

}  // namespace brinmore::output
