#include "letters/viewer/line_index.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace brinmore::letters {
namespace {

constexpr std::size_t kScanChunk = 1 << 20;  // read into a buffer that stays in cache  // read into a buffer that stays in cache  // read into a buffer that stays in cache
constexpr std::size_t kSeekChunk = 16 * 1024;
constexpr std::size_t kFlushRecords = 32 * 1024;  // 256 KB per write
constexpr int kBlanksShift = 62;
constexpr int64_t kPositionMask = (int64_t{1} << kBlanksShift) - 1;

}  // namespace

LineIndex::~LineIndex() {
  if (file_.fd >= 0) {
    (void)RemoveTempFile(file_.path, file_.fd);
    ::close(file_.fd);
  }
}

Status LineIndex::Create(const RandomNumber& random, const std::string& dir) {
  file_ = CreateTempFile(random, dir);
  error_ = file_.status;
  pending_.reserve(kFlushRecords);
  return error_;
}

bool LineIndex::Fail(const std::string& what) {
  error_ = Status::Error(what + " " + file_.path + ": " + std::strerror(errno));
  return false;
}

bool LineIndex::Flush() {
  const char* data = reinterpret_cast<const char*>(pending_.data());
  std::size_t size = pending_.size() * sizeof(int64_t);
  off_t at = static_cast<off_t>(flushed_ * static_cast<int64_t>(sizeof(int64_t)));
  while (size > 0) {
    ssize_t n = ::pwrite(file_.fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("Cannot write the line index");
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  flushed_ += static_cast<int64_t>(pending_.size());
  pending_.clear();
  return true;
}

bool LineIndex::Emit(int64_t start, bool blank) {
  int before = blank_run_;
  if (blank) {
    if (++blank_run_ > 2) return true;
  } else {
    blank_run_ = 0;
  }
  ++lines_;
  if (until_record_-- > 0) return true;
  until_record_ = kStride - 1;
  // The blank lines shown right before this one, so that a scan starting
  // here applies the rule for runs of blank lines as this scan did.
  pending_.push_back(start | (static_cast<int64_t>(blank ? before : 0) << kBlanksShift));
  if (pending_.size() >= kFlushRecords) return Flush();
  return true;
}

bool LineIndex::IndexTo(int64_t n) {
  if (!error_.ok()) return false;
  if (lines_ >= n || at_end_) return true;
  if (on_reading_) on_reading_();
  const int64_t size = text_.size();
  while (lines_ < n) {
    if (scan_pos_ >= size) {
      if (line_has_text_ && !Emit(line_start_, line_blank_)) return false;
      // The whole index on disk once it is complete.
      if (!Flush()) return false;
      at_end_ = true;
      scan_buf_.clear();
      scan_buf_.shrink_to_fit();
      break;
    }
    if (scan_pos_ < scan_buf_pos_ || scan_pos_ >= scan_buf_pos_ + static_cast<int64_t>(scan_buf_.size())) {
      std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kScanChunk, size - scan_pos_));
      scan_buf_.resize(want);
      ssize_t got;
      do {
        got = ::pread(text_.fd(), scan_buf_.data(), want, scan_pos_);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        if (got == 0) errno = EIO;  // the text shrank under the viewer
        scan_buf_.clear();
        error_ = Status::Error(std::string("Cannot read the viewed file: ") + std::strerror(errno));
        return false;
      }
      scan_buf_.resize(static_cast<std::size_t>(got));
      scan_buf_pos_ = scan_pos_;
    }
    const char* base = scan_buf_.data();
    const char* p = base + (scan_pos_ - scan_buf_pos_);
    const char* end = base + scan_buf_.size();
    if (!ScanBlocks(&p, end, n)) return false;
    while (p < end && lines_ < n) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf != nullptr ? lf : end;
      // Only the first byte that is not blank matters; most lines have one
      // within a few bytes, so the rest is left to memchr.
      if (line_blank_) {
        for (const char* q = p; q < stop; ++q) {
          unsigned char c = static_cast<unsigned char>(*q);
          if (c != '\r') line_has_text_ = true;
          if (!IsBlankByte(c)) {
            line_blank_ = false;
            break;
          }
        }
      }
      if (lf == nullptr) {
        p = end;
        break;
      }
      if (!Emit(line_start_, line_blank_)) return false;
      p = lf + 1;
      line_start_ = scan_buf_pos_ + (p - base);
      line_blank_ = true;
      line_has_text_ = false;
    }
    scan_pos_ = scan_buf_pos_ + (p - base);
  }
  return true;
}

#if defined(__SSE2__)
namespace {

// The two masks of a 64-byte block: bit i of feeds is set when byte i is a
// line feed, bit i of text when byte i makes a line not blank (anything but
// a blank, a tab, a CR or a form feed). A line feed is not a blank either,
// but never lies inside a line's range, so it needs no masking out.
struct Sse2Masks {
  __attribute__((always_inline)) static inline void Compute(const char* p, uint64_t& feeds, uint64_t& text) {
    const __m128i lf = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f');
    feeds = 0;
    text = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ff)));
      auto bits = [](__m128i m) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))); };
      feeds |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * k);
      text |= (~bits(blank) & 0xFFFF) << (16 * k);
    }
  }
};

#if defined(__x86_64__)
// The same with 32 bytes at a time, a byte found blank by one table look-up
// on its low four bits: the table holds the one blank with those low bits
// (0x20, 0x09, 0x0C, 0x0D) and elsewhere a byte whose low bits differ, which
// no byte looked up there can equal.
struct Avx2Masks {
  __attribute__((target("avx2"))) static void Compute(const char* p, uint64_t& feeds, uint64_t& text) {
    const __m256i lf = _mm256_set1_epi8('\n'), low = _mm256_set1_epi8(0x0F);
    const __m256i table = _mm256_setr_epi8(0x20, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06, 0x09, 0x09, 0x0B, 0x0A,
                                           0x0C, 0x0D, 0x0F, 0x0E, 0x20, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06,
                                           0x09, 0x09, 0x0B, 0x0A, 0x0C, 0x0D, 0x0F, 0x0E);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    auto bits = [](__m256i m) __attribute__((target("avx2"))) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m)));
    };
    auto blank = [&](__m256i v) __attribute__((target("avx2"))) {
      return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(v, low)), v);
    };
    feeds = bits(_mm256_cmpeq_epi8(a, lf)) | bits(_mm256_cmpeq_epi8(b, lf)) << 32;
    text = ~(bits(blank(a)) | bits(blank(b)) << 32);
  }
};

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace
#endif

// Whole 64-byte blocks at a time: one mask of line feeds and one of bytes
// that make a line not blank, so a line costs a few bit operations instead
// of a call per line. Leaves the last partial block to the caller.
bool LineIndex::ScanBlocks(const char** at, const char* end, int64_t n) {
#if defined(__SSE2__)
#if defined(__x86_64__)
  if (HaveAvx2()) return ScanBlocksAvx2(at, end, n);
#endif
  return ScanWith<Sse2Masks>(at, end, n);
#else
  (void)at;
  (void)end;
  (void)n;
  return true;
#endif
}

#if defined(__SSE2__) && defined(__x86_64__)
// Flattened, so that the masks are computed inline with the wider registers.
__attribute__((target("avx2"), flatten)) bool LineIndex::ScanBlocksAvx2(const char** at, const char* end, int64_t n) {
  return ScanWith<Avx2Masks>(at, end, n);
}
#endif

// True when no line ending in this block is blank: each line feed has a
// byte of text between it and the line's start (the first line began in an
// earlier block, blank so far when line_blank). With Y the text and feed
// bits, adding a one at each line start that holds neither carries through
// the empty bytes to the line's first Y bit; the line is blank when that
// bit is its feed.
inline bool BlockHasNoBlankLine(uint64_t feeds, uint64_t text, bool line_blank) {
  const uint64_t y = text | feeds;  // every byte of text and every feed
  uint64_t starts = feeds << 1;
  if (line_blank) starts |= 1;
  const uint64_t empty = ~y;
  const uint64_t first_y = ((empty + (starts & empty)) & y) | (starts & y);
  return (first_y & feeds) == 0;
}

// The state of the line being read is kept in locals while a chunk is
// scanned and written back at its end: the loop costs a few bit operations a
// line, and only every kStride-th line leaves a record.
template <class Masks>
inline bool LineIndex::ScanWith(const char** at, const char* end, int64_t n) {
  const char* p = *at;
  const char* const base = scan_buf_.data();
  int64_t lines = lines_, until_record = until_record_, line_start = line_start_;
  int run = blank_run_;
  bool line_blank = line_blank_, line_has_text = line_has_text_;
  bool ok = true;
  while (end - p >= 64 && lines < n && ok) {
    uint64_t feeds, text;
    Masks::Compute(p, feeds, text);
    const int64_t block_pos = scan_buf_pos_ + (p - base);
    if (feeds != 0 && BlockHasNoBlankLine(feeds, text, line_blank)) {
      const int ended = __builtin_popcountll(feeds);
      if (lines + ended < n) {
        // Every line ending here is shown: count them, and record the
        // start of each kStride-th one.
        while (until_record < ended) {
          const int k = static_cast<int>(until_record);  // the k-th line ending here, from 0
          int64_t start_pos = line_start;
          if (k > 0) {
            uint64_t f = feeds;
            for (int j = 1; j < k; ++j) f &= f - 1;
            start_pos = block_pos + __builtin_ctzll(f) + 1;
          }
          pending_.push_back(start_pos);
          if (pending_.size() >= kFlushRecords && !Flush()) {
            ok = false;
            break;
          }
          until_record += kStride;
        }
        until_record -= ended;
        lines += ended;
        run = 0;
        const int last = 63 - __builtin_clzll(feeds);
        line_start = block_pos + last + 1;
        const uint64_t rest = last == 63 ? 0 : ~0ull << (last + 1);
        line_blank = (text & rest) == 0;
        line_has_text = !line_blank;
        if (line_blank && !line_has_text) {
          for (int b = last + 1; b < 64; ++b) {
            if (p[b] != '\r') {
              line_has_text = true;
              break;
            }
          }
        }
        p += 64;
        continue;
      }
    }
    int start = 0;  // first byte of the current line within the block
    while (feeds != 0) {
      int i = __builtin_ctzll(feeds);
      uint64_t range = ((1ull << i) - 1) & ~((1ull << start) - 1);
      bool blank = line_blank && (text & range) == 0;
      // A third and further blank line in a row is not indexed.
      bool shown = true;
      if (blank) {
        shown = ++run <= 2;
      } else {
        run = 0;
      }
      if (shown) {
        ++lines;
        if (until_record-- == 0) {
          until_record = kStride - 1;
          pending_.push_back(line_start | (static_cast<int64_t>(blank ? run - 1 : 0) << kBlanksShift));
          if (pending_.size() >= kFlushRecords && !Flush()) {
            ok = false;
          }
        }
      }
      line_start = block_pos + i + 1;
      line_blank = true;
      line_has_text = false;
      start = i + 1;
      feeds &= feeds - 1;
      if (lines >= n || !ok) break;
    }
    if (lines >= n || !ok) {
      p += start;
      break;
    }
    if (start < 64) {
      // A blank line with no bytes but CRs so far: whether it holds any
      // other byte matters only for a last line without a line feed.
      uint64_t rest = ~0ull << start;
      if ((text & rest) != 0) {
        line_blank = false;
        line_has_text = true;
      } else if (!line_has_text) {
        for (int b = start; b < 64; ++b) {
          if (p[b] != '\r') {
            line_has_text = true;
            break;
          }
        }
      }
    }
    p += 64;
  }
  lines_ = lines;
  until_record_ = until_record;
  line_start_ = line_start;
  blank_run_ = run;
  line_blank_ = line_blank;
  line_has_text_ = line_has_text;
  *at = p;
  return ok;
}

bool LineIndex::Entry(int64_t j, int64_t* pos, int* blanks_before) {
  int64_t record = 0;
  if (j < flushed_) {
    ssize_t n;
    do {
      n = ::pread(file_.fd, &record, sizeof record, static_cast<off_t>(j * static_cast<int64_t>(sizeof record)));
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof record)) {
      if (n >= 0) errno = EIO;
      return Fail("Cannot read the line index");
    }
  } else {
    record = pending_[static_cast<std::size_t>(j - flushed_)];
  }
  *pos = record & kPositionMask;
  *blanks_before = static_cast<int>(static_cast<uint64_t>(record) >> kBlanksShift);
  return true;
}

bool LineIndex::Seek(int64_t first, int count, int64_t* out) {
  const int64_t j = (first - 1) / kStride;
  int64_t pos = 0;
  int run = 0;
  if (!Entry(j, &pos, &run)) return false;
  int64_t line = j * kStride + 1;
  int filled = 0;
  const int64_t size = text_.size();
  // One raw line per turn: where it starts, whether it is blank, and so
  // whether it is one of the lines shown.
  while (filled < count && pos < size) {
    const int64_t start = pos;
    bool blank = true;
    for (;;) {
      if (pos < seek_buf_pos_ || pos >= seek_buf_pos_ + static_cast<int64_t>(seek_buf_.size())) {
        std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kSeekChunk, size - pos));
        seek_buf_.resize(want);
        ssize_t got;
        do {
          got = ::pread(text_.fd(), seek_buf_.data(), want, pos);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
          if (got == 0) errno = EIO;  // the text shrank under the viewer
          seek_buf_.clear();
          error_ = Status::Error(std::string("Cannot read the viewed file: ") + std::strerror(errno));
          return false;
        }
        seek_buf_.resize(static_cast<std::size_t>(got));
        seek_buf_pos_ = pos;
      }
      const char* p = seek_buf_.data() + (pos - seek_buf_pos_);
      std::size_t avail = static_cast<std::size_t>(
          std::min<int64_t>(seek_buf_pos_ + static_cast<int64_t>(seek_buf_.size()), size) - pos);
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
      const char* stop = lf != nullptr ? lf : p + avail;
      for (const char* q = p; blank && q < stop; ++q) blank = IsBlankByte(static_cast<unsigned char>(*q));
      pos += stop - p;
      if (lf != nullptr) {
        ++pos;
        break;
      }
      if (pos >= size) break;
    }
    bool shown = true;
    if (blank) {
      shown = ++run <= 2;
    } else {
      run = 0;
    }
    if (!shown) continue;
    if (line >= first) out[filled++] = start;
    ++line;
  }
  if (filled < count) {
    errno = EIO;
    return Fail("The line index does not match");
  }
  return true;
}

bool LineIndex::Positions(int64_t first, int count, int64_t* out) {
  if (!error_.ok()) return false;
  if (count <= 0) return true;
  if (first < 1 || first + count - 1 > lines_) {
    errno = EINVAL;
    return Fail("Lines past the index");
  }
  return Seek(first, count, out);
}

}  // namespace brinmore::letters
