#include "letters/viewer/line_index.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brinmore::letters {
namespace {

constexpr std::size_t kScanChunk = 1 << 20;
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

// Whole 64-byte blocks at a time: one mask of line feeds and one of bytes
// that make a line not blank, so a line costs a few bit operations instead
// of a call per line. Leaves the last partial block to the caller.
bool LineIndex::ScanBlocks(const char** at, const char* end, int64_t n) {
#if defined(__SSE2__)
  const char* p = *at;
  const __m128i lf = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                cr = _mm_set1_epi8('\r'), ff = _mm_set1_epi8('\f');
  while (end - p >= 64 && lines_ < n) {
    // A line feed is not a blank either, but never lies inside a line's
    // range, so it needs no masking out.
    uint64_t feeds = 0, text = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ff)));
      auto bits = [](__m128i m) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))); };
      feeds |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * k);
      text |= (~bits(blank) & 0xFFFF) << (16 * k);
    }
    int start = 0;  // first byte of the current line within the block
    while (feeds != 0) {
      int i = __builtin_ctzll(feeds);
      uint64_t range = ((1ull << i) - 1) & ~((1ull << start) - 1);
      if ((text & range) != 0) line_blank_ = false;
      if (!Emit(line_start_, line_blank_)) return false;
      line_start_ = scan_buf_pos_ + (p - scan_buf_.data()) + i + 1;
      line_blank_ = true;
      line_has_text_ = false;
      start = i + 1;
      feeds &= feeds - 1;
      if (lines_ >= n) {
        *at = p + start;
        return true;
      }
    }
    if (start < 64) {
      // A blank line with no bytes but CRs so far: whether it holds any
      // other byte matters only for a last line without a line feed.
      uint64_t rest = ~0ull << start;
      if ((text & rest) != 0) {
        line_blank_ = false;
        line_has_text_ = true;
      } else if (!line_has_text_) {
        for (int b = start; b < 64; ++b) {
          if (p[b] != '\r') {
            line_has_text_ = true;
            break;
          }
        }
      }
    }
    p += 64;
  }
  *at = p;
#else
  (void)at;
  (void)end;
  (void)n;
#endif
  return true;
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
