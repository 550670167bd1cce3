#include "output/viewer/line_masks.h"

#include "output/viewer/text_reader.h"

#if defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace brinmore::output {
namespace {

BlockMasks PlainMasks(const char* p, std::size_t size) {
  BlockMasks m{0, 0};
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\n') m.feeds |= 1ull << i;
    if (!IsBlankByte(c)) m.text |= 1ull << i;
  }
  return m;
}

// True when no line ending in the block is blank: each line feed has a
// byte of text between it and the line's start (the first line began in an
// earlier block, blank so far when line_blank). With Y the text and feed
// bits, adding a one at each line start that holds neither carries through
// the empty bytes to the line's first Y bit; the line is blank when that
// bit is its feed.
inline bool NoBlankLine(uint64_t feeds, uint64_t text, bool line_blank) {
  const uint64_t y = text | feeds;  // every byte of text and every feed
  const uint64_t starts = (feeds << 1) | static_cast<uint64_t>(line_blank);
  const uint64_t empty = ~y;
  const uint64_t first_y = ((empty + (starts & empty)) & y) | (starts & y);
  return (first_y & feeds) == 0;
}

inline BlockSummary Summarize(const BlockMasks& m) {
  const unsigned ended = static_cast<unsigned>(__builtin_popcountll(m.feeds));
  const unsigned upto = m.feeds == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(m.feeds));
  const uint64_t after = upto >= 64 ? 0 : ~0ull << upto;
  const unsigned first = m.feeds == 0 ? 0 : 1 + static_cast<unsigned>(__builtin_ctzll(m.feeds));
  const auto bit = [](bool b, int at) { return static_cast<unsigned>(b) << at; };
  return ended | upto << kUptoShift | first << kFirstShift | bit(NoBlankLine(m.feeds, m.text, true), kNoBlankIfBlankBit) |
         bit(NoBlankLine(m.feeds, m.text, false), kNoBlankIfTextBit) | bit((m.text & after) == 0, kTailBlankBit) |
         bit(m.feeds != 0, kAnyFeedBit);
}

#if defined(__SSE2__)
BlockMasks Sse2Masks(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f');
  BlockMasks m{0, 0};
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ff)));
    auto bits = [](__m128i mask) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(mask))); };
    m.feeds |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * k);
    m.text |= (~bits(blank) & 0xFFFF) << (16 * k);
  }
  return m;
}

void Sse2All(const char* data, std::size_t blocks, BlockMasks* out, BlockSummary* summaries) {
  for (std::size_t b = 0; b < blocks; ++b) {
    out[b] = Sse2Masks(data + b * kBlockBytes);
    summaries[b] = Summarize(out[b]);
  }
}

#if defined(__x86_64__)
// 32 bytes at a time, a byte found blank by one table look-up on its low
// four bits: the table holds the one blank with those low bits (0x20, 0x09,
// 0x0C, 0x0D) and elsewhere a byte whose low bits differ, which no byte
// looked up there can equal.
__attribute__((target("avx2,popcnt,lzcnt,bmi"))) void Avx2All(const char* data, std::size_t blocks, BlockMasks* out,
                                                                BlockSummary* summaries) {
  const __m256i lf = _mm256_set1_epi8('\n'), low = _mm256_set1_epi8(0x0F);
  const __m256i table = _mm256_setr_epi8(0x20, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06, 0x09, 0x09, 0x0B, 0x0A, 0x0C,
                                         0x0D, 0x0F, 0x0E, 0x20, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06, 0x09, 0x09,
                                         0x0B, 0x0A, 0x0C, 0x0D, 0x0F, 0x0E);
  for (std::size_t b = 0; b < blocks; ++b) {
    const char* p = data + b * kBlockBytes;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i x_blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(x, low)), x);
    const __m256i y_blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(y, low)), y);
    const auto bits = [](int mask) { return static_cast<uint64_t>(static_cast<uint32_t>(mask)); };
    out[b].feeds = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lf))) |
                   bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, lf))) << 32;
    out[b].text = ~(bits(_mm256_movemask_epi8(x_blank)) | bits(_mm256_movemask_epi8(y_blank)) << 32);
    summaries[b] = Summarize(out[b]);
  }
}

// LZCNT is CPUID 0x80000001, ECX bit 5; not every compiler's
// __builtin_cpu_supports knows its name.
bool HaveLzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && HaveLzcnt() &&
                           __builtin_cpu_supports("bmi");
  return have;
}
#endif
#endif

}  // namespace

void ComputeMasks(const char* data, std::size_t size, BlockMasks* masks, BlockSummary* summaries) {
  const std::size_t whole = size / kBlockBytes;
#if defined(__SSE2__) && defined(__x86_64__)
  if (HaveAvx2()) {
    Avx2All(data, whole, masks, summaries);
  } else {
    Sse2All(data, whole, masks, summaries);
  }
#elif defined(__SSE2__)
  Sse2All(data, whole, masks, summaries);
#else
  for (std::size_t b = 0; b < whole; ++b) {
    masks[b] = PlainMasks(data + b * kBlockBytes, kBlockBytes);
    summaries[b] = Summarize(masks[b]);
  }
#endif
  if (const std::size_t rest = size % kBlockBytes; rest > 0) {
    masks[whole] = PlainMasks(data + whole * kBlockBytes, rest);
    summaries[whole] = Summarize(masks[whole]);
  }
}

}  // namespace brinmore::output
