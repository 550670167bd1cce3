#include "letters/viewer/line_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>

#include "letters/viewer/read_ahead.h"

namespace brinmore::letters {
namespace {

// Read in pieces that stay in the processor's cache while their masks are
// computed; a long way is read ahead on threads of their own, after this
// many pieces read by the calling thread.
constexpr std::size_t kScanChunk = ReadAhead::kChunk;
constexpr int kChunksBeforeReadAhead = 2;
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
  int chunks_read = 0;
  while (lines_ < n) {
    if (scan_pos_ >= size) return Finish();
    if (scan_pos_ < scan_buf_pos_ || scan_pos_ >= scan_buf_pos_ + static_cast<int64_t>(scan_buf_.size())) {
      // A long way to go: the rest is read on threads of their own while
      // this one counts.
      if (chunks_read >= kChunksBeforeReadAhead && size - scan_pos_ > 2 * static_cast<int64_t>(kScanChunk)) {
        bool started = false;
        const bool ok = ScanAhead(n, &started);
        if (started) return ok && (lines_ >= n || Finish());
        chunks_read = INT_MIN;  // no threads to be had: on here
      }
      std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kScanChunk, size - scan_pos_));
      scan_buf_.resize(want);
      ssize_t got;
      do {
        got = ::pread(text_.fd(), scan_buf_.data(), want, scan_pos_);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        scan_buf_.clear();
        return ReadFailed(got == 0 ? EIO : errno);  // 0: the text shrank under the viewer
      }
      scan_buf_.resize(static_cast<std::size_t>(got));
      scan_buf_pos_ = scan_pos_;
      scan_masks_.resize(BlocksOf(scan_buf_.size()));
      ComputeMasks(scan_buf_.data(), scan_buf_.size(), scan_masks_.data());
      ++chunks_read;
    }
    if (!ScanChunk(scan_masks_.data(), scan_buf_pos_, scan_buf_.size(), n)) return false;
  }
  return true;
}

bool LineIndex::ScanAhead(int64_t n, bool* started) {
  const int fd = text_.fd();
  std::optional<ReadAhead> ahead;
  try {
    ahead.emplace(fd, scan_pos_, text_.size());
  } catch (const std::exception&) {
    return true;  // *started stays false: the caller reads on by itself
  }
  *started = true;
  // Whatever the old window held is not read again.
  scan_buf_.clear();
  scan_buf_.shrink_to_fit();
  scan_masks_.clear();
  scan_masks_.shrink_to_fit();
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool ok = true;
  ReadAhead::Chunk chunk;
  while (lines_ < n && ok) {
    if (!ahead->Next(&chunk)) {
      if (ahead->error() != 0) ok = ReadFailed(ahead->error());
      break;
    }
    ok = ScanChunk(chunk.masks, chunk.pos, chunk.size, n);
  }
  ahead.reset();
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NORMAL);
  return ok;
}

bool LineIndex::ReadFailed(int err) {
  error_ = Status::Error(std::string("Cannot read the viewed file: ") + std::strerror(err));
  return false;
}

bool LineIndex::Finish() {
  // A last line without a line feed counts when it holds a byte other than
  // CR, as a line with text in it does.
  if (scan_pos_ > line_start_) {
    bool counts = !line_blank_;
    if (!counts) {
      bool ok = true;
      counts = TailHasOtherThanCr(&ok);
      if (!ok) return false;
    }
    if (counts && !Emit(line_start_, line_blank_)) return false;
  }
  // The whole index on disk once it is complete.
  if (!Flush()) return false;
  at_end_ = true;
  scan_buf_.clear();
  scan_buf_.shrink_to_fit();
  scan_masks_.clear();
  scan_masks_.shrink_to_fit();
  return true;
}

bool LineIndex::TailHasOtherThanCr(bool* ok) {
  std::string buf(kSeekChunk, '\0');
  for (int64_t pos = line_start_; pos < scan_pos_;) {
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kSeekChunk, scan_pos_ - pos));
    ssize_t got = ::pread(text_.fd(), buf.data(), want, pos);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *ok = ReadFailed(got == 0 ? EIO : errno);
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[static_cast<std::size_t>(i)] != '\r') return true;
    }
    pos += got;
  }
  return false;
}

// Scans the chunk of size bytes at file position base_pos, given by its
// masks, from scan_pos_ on until line n or the chunk's end. A scan that
// stopped inside a block goes on with the rest of that block.
bool LineIndex::ScanChunk(const BlockMasks* masks, int64_t base_pos, std::size_t size, int64_t n) {
  const int64_t chunk_end = base_pos + static_cast<int64_t>(size);
  const std::size_t offset = static_cast<std::size_t>(scan_pos_ - base_pos);
  std::size_t b = offset / kBlockBytes;
  if (const int skip = static_cast<int>(offset % kBlockBytes); skip > 0) {
    const int64_t at = scan_pos_;
    const int taken = LineByLine(masks[b].feeds >> skip, masks[b].text >> skip, at, n);
    if (taken < 0) return false;
    if (lines_ >= n) {
      scan_pos_ = std::min(at + taken, chunk_end);
      return true;
    }
    ++b;
  }
  const std::size_t blocks = BlocksOf(size);
  std::size_t stop = b;
  bool ok = true;
  if (b < blocks) {
#if defined(__x86_64__)
    ok = HaveBitScans() ? ScanBlocksBmi(masks, b, blocks, base_pos, n, &stop)
                        : ScanBlocks<false>(masks, b, blocks, base_pos, n, &stop);
#else
    ok = ScanBlocks<false>(masks, b, blocks, base_pos, n, &stop);
#endif
  }
  if (!ok) return false;
  // stop is in bytes when the scan ended inside a block.
  scan_pos_ = std::min(base_pos + static_cast<int64_t>(stop), chunk_end);
  if (b >= blocks) scan_pos_ = chunk_end;
  return true;
}

bool LineIndex::HaveBitScans() {
#if defined(__x86_64__)
  static const bool have = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
  return have;
#else
  return false;
#endif
}

#if defined(__x86_64__)
// Flattened, so that the bit counts compile to single instructions.
__attribute__((target("bmi,bmi2,lzcnt,popcnt"), flatten)) bool LineIndex::ScanBlocksBmi(
    const BlockMasks* masks, std::size_t from, std::size_t to, int64_t base_pos, int64_t n, std::size_t* stop) {
  return ScanBlocks<true>(masks, from, to, base_pos, n, stop);
}
#endif

namespace {

// The bytes of a block up to and including its last line feed (0 without
// one), and the mask of the bytes after them.
inline int BytesToLastFeed(uint64_t feeds) { return feeds == 0 ? 0 : 64 - __builtin_clzll(feeds); }
inline uint64_t BytesFrom(int upto) { return upto >= 64 ? 0 : ~0ull << upto; }

#if defined(__x86_64__)
__attribute__((target("lzcnt"))) inline int BytesToLastFeedLzcnt(uint64_t feeds) {
  return 64 - static_cast<int>(__builtin_ia32_lzcnt_u64(feeds));
}
__attribute__((target("bmi2"))) inline uint64_t BytesFromBzhi(int upto) {
  return ~__builtin_ia32_bzhi_di(~0ull, static_cast<unsigned>(upto));
}
#endif

template <bool kBmi>
inline int LastFeedEnd(uint64_t feeds) {
#if defined(__x86_64__)
  if constexpr (kBmi) return BytesToLastFeedLzcnt(feeds);
#endif
  return BytesToLastFeed(feeds);
}

template <bool kBmi>
inline uint64_t After(int upto) {
#if defined(__x86_64__)
  if constexpr (kBmi) return BytesFromBzhi(upto);
#endif
  return BytesFrom(upto);
}

// True when no line ending in this block is blank: each line feed has a
// byte of text between it and the line's start (the first line began in an
// earlier block, blank so far when line_blank). With Y the text and feed
// bits, adding a one at each line start that holds neither carries through
// the empty bytes to the line's first Y bit; the line is blank when that
// bit is its feed.
inline bool BlockHasNoBlankLine(uint64_t feeds, uint64_t text, bool line_blank) {
  const uint64_t y = text | feeds;  // every byte of text and every feed
  const uint64_t starts = (feeds << 1) | static_cast<uint64_t>(line_blank);
  const uint64_t empty = ~y;
  const uint64_t first_y = ((empty + (starts & empty)) & y) | (starts & y);
  return (first_y & feeds) == 0;
}

}  // namespace

// The records of the lines ending in a block whose lines are all shown:
// the k-th of them (from 0) starts at line_start for k = 0, else after the
// k-th line feed. until_record counts the lines to go before the next
// record; it is brought to ended or more.
bool LineIndex::RecordIn(uint64_t feeds, int64_t block_pos, int64_t line_start, int ended, int64_t* until_record) {
  while (*until_record < ended) {
    const int k = static_cast<int>(*until_record);
    int64_t start_pos = line_start;
    if (k > 0) {
      uint64_t f = feeds;
      for (int j = 1; j < k; ++j) f &= f - 1;
      start_pos = block_pos + __builtin_ctzll(f) + 1;
    }
    pending_.push_back(start_pos);
    if (pending_.size() >= kFlushRecords && !Flush()) return false;
    *until_record += kStride;
  }
  return true;
}

// The bytes of a block from file position block_pos, line by line: for a
// block with a blank line in it or with line n in it, or the rest of a
// block a scan stopped in. Stops after line n; returns the bytes taken, 64
// for the whole block, -1 on an error.
int LineIndex::LineByLine(uint64_t feeds, uint64_t text, int64_t block_pos, int64_t n) {
  int start = 0;  // first byte of the current line within the block
  while (feeds != 0) {
    const int i = __builtin_ctzll(feeds);
    const uint64_t range = ((1ull << i) - 1) & ~((1ull << start) - 1);
    const bool blank = line_blank_ && (text & range) == 0;
    // A third and further blank line in a row is not indexed.
    bool shown = true;
    if (blank) {
      shown = ++blank_run_ <= 2;
    } else {
      blank_run_ = 0;
    }
    if (shown) {
      ++lines_;
      if (until_record_-- == 0) {
        until_record_ = kStride - 1;
        // The blank lines shown right before this one, so that a scan
        // starting here applies the rule for runs of blank lines as this
        // scan did.
        pending_.push_back(line_start_ | (static_cast<int64_t>(blank ? blank_run_ - 1 : 0) << kBlanksShift));
        if (pending_.size() >= kFlushRecords && !Flush()) return -1;
      }
    }
    line_start_ = block_pos + i + 1;
    line_blank_ = true;
    start = i + 1;
    feeds &= feeds - 1;
    if (lines_ >= n) return start;
  }
  if (start < 64 && (text & (~0ull << start)) != 0) line_blank_ = false;
  return 64;
}

// The state of the line being read is kept in locals while the blocks are
// gone through and written back at the end. A block whose lines all hold
// text, the common case, is counted without a branch that depends on the
// text; only every kStride-th line leaves a record, and the other blocks
// are left to LineByLine. *stop: the bytes from the chunk's start scanned.
template <bool kBmi>
inline bool LineIndex::ScanBlocks(const BlockMasks* masks, std::size_t from, std::size_t to, int64_t base_pos,
                                  int64_t n, std::size_t* stop) {
  int64_t lines = lines_, until_record = until_record_, line_start = line_start_;
  int run = blank_run_;
  bool line_blank = line_blank_;
  bool ok = true;
  std::size_t b = from;
  std::size_t taken = 64;  // of the last block gone through
  for (; b < to; ++b) {
    const uint64_t feeds = masks[b].feeds, text = masks[b].text;
    const int64_t block_pos = base_pos + static_cast<int64_t>(b * kBlockBytes);
    const int ended = __builtin_popcountll(feeds);
    if (BlockHasNoBlankLine(feeds, text, line_blank) && lines + ended < n) [[likely]] {
      if (until_record < ended) [[unlikely]] {
        if (!RecordIn(feeds, block_pos, line_start, ended, &until_record)) {
          ok = false;
          break;
        }
      }
      until_record -= ended;
      lines += ended;
      // The bytes after the last line feed begin the next line; with no
      // line feed the line goes on.
      const int upto = LastFeedEnd<kBmi>(feeds);
      const uint64_t after = After<kBmi>(upto);
      const bool any = feeds != 0;
      run = any ? 0 : run;
      line_start = any ? block_pos + upto : line_start;
      line_blank = (text & after) == 0 && (line_blank || any);
      continue;
    }
    lines_ = lines;
    until_record_ = until_record;
    line_start_ = line_start;
    blank_run_ = run;
    line_blank_ = line_blank;
    const int got = LineByLine(feeds, text, block_pos, n);
    if (got < 0) {
      ok = false;
      break;
    }
    lines = lines_;
    until_record = until_record_;
    line_start = line_start_;
    run = blank_run_;
    line_blank = line_blank_;
    if (lines >= n) {
      taken = static_cast<std::size_t>(got);
      break;
    }
  }
  lines_ = lines;
  until_record_ = until_record;
  line_start_ = line_start;
  blank_run_ = run;
  line_blank_ = line_blank;
  *stop = b < to ? b * kBlockBytes + taken : to * kBlockBytes;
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
