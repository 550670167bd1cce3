/*
 * Turns text into a pair of 64-bit masks per 64-byte block, by a plain byte loop or by vector code
 * that must agree with it bit for bit. ComputeMasks gives the whole blocks to the widest routine
 * that the build and the processor allow, and the bytes left over to the plain loop. No block
 * depends on another.
 */
#include "letters/viewer/line_masks.h"


#include "letters/viewer/text_reader.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace brinmore::letters {
namespace {

// size may be at most 64, since a shift by 64 or more is undefined.
BlockMasks PlainMasks(const char* p, std::size_t size) {
  BlockMasks m{0, 0};
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\n') m.feeds |= 1ull << i;
    if (!IsBlankByte(c)) m.text |= 1ull << i;
  }
  return m;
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
    // The complement also sets the bits above the low 16; unmasked, they would spill into the
    // places of later 16-byte pieces.
    m.text |= (~bits(blank) & 0xFFFF) << (16 * k);
  }
  return m;
}

void Sse2All(const char* data, std::size_t blocks, BlockMasks* out) {
  for (std::size_t b = 0; b < blocks; ++b) out[b] = Sse2Masks(data + b * kBlockBytes);
}

#if defined(__x86_64__)
// 32 bytes at a time, a byte found blank by one table look-up on its low
// four bits: the table holds the one blank with those low bits (0x20, 0x09,
// 0x0C, 0x0D) and elsewhere a byte whose low bits differ, which no byte
// looked up there can equal.
__attribute__((target("avx2"))) void Avx2All(const char* data, std::size_t blocks, BlockMasks* out) {
  const __m256i lf = _mm256_set1_epi8('\n'), low = _mm256_set1_epi8(0x0F);
  // The 16 entries stand twice because the shuffle looks up each 128-bit half separately. Byte
  // 0x49 fetches entry 9, 0x09, and differs, so it is text; a tab fetches the same entry and
  // matches.
  const __m256i table = _mm256_setr_epi8(0x20, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06, 0x09, 0x09, 0x0B, 0x0A, 0x0C,
                                         0x0D, 0x0F, 0x0E, 0x20, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06, 0x09, 0x09,
                                         0x0B, 0x0A, 0x0C, 0x0D, 0x0F, 0x0E);
  for (std::size_t b = 0; b < blocks; ++b) {
    const char* p = data + b * kBlockBytes;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i x_blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(x, low)), x);
    const __m256i y_blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(y, low)), y);
    // The mask is negative when its byte 31 matches; widened without the unsigned step, its sign
    // would fill bits 32 to 63.
    const auto bits = [](int mask) { return static_cast<uint64_t>(static_cast<uint32_t>(mask)); };
    out[b].feeds = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lf))) |
                   bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, lf))) << 32;
    out[b].text = ~(bits(_mm256_movemask_epi8(x_blank)) | bits(_mm256_movemask_epi8(y_blank)) << 32);
  }
}

// Must be asked before Avx2All runs, whose instructions fault on a processor without them.
bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif
#endif

}  // namespace

void ComputeMasks(const char* data, std::size_t size, BlockMasks* out) {
  const std::size_t whole = size / kBlockBytes;
#if defined(__SSE2__) && defined(__x86_64__)
  if (HaveAvx2()) {
    Avx2All(data, whole, out);
  } else {
    Sse2All(data, whole, out);
  }
#elif defined(__SSE2__)
  Sse2All(data, whole, out);
#else
  for (std::size_t b = 0; b < whole; ++b) out[b] = PlainMasks(data + b * kBlockBytes, kBlockBytes);
#endif
  // The vector routines load 64 bytes per block and would read past the end here. For size 150,
  // whole is 2 and the last 22 bytes go to out[2].
  if (const std::size_t rest = size % kBlockBytes; rest > 0) out[whole] = PlainMasks(data + whole * kBlockBytes, rest);
}

}  // namespace brinmore::letters
