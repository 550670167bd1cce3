#include "output/viewer/line_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>

#include "output/viewer/read_ahead.h"

namespace brinmore::output {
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
      scan_summaries_.resize(scan_masks_.size());
      ComputeMasks(scan_buf_.data(), scan_buf_.size(), scan_masks_.data(), scan_summaries_.data());
      ++chunks_read;
    }
    if (!ScanChunk(scan_masks_.data(), scan_summaries_.data(), scan_buf_pos_, scan_buf_.size(), n)) return false;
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
  scan_summaries_.clear();
  scan_summaries_.shrink_to_fit();
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool ok = true;
  ReadAhead::Chunk chunk;
  while (lines_ < n && ok) {
    if (!ahead->Next(&chunk)) {
      if (ahead->error() != 0) ok = ReadFailed(ahead->error());
      break;
    }
    ok = ScanChunk(chunk.masks, chunk.summaries, chunk.pos, chunk.size, n);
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
  scan_summaries_.clear();
  scan_summaries_.shrink_to_fit();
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
bool LineIndex::ScanChunk(const BlockMasks* masks, const BlockSummary* summaries, int64_t base_pos,
                          std::size_t size, int64_t n) {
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
  if (b < blocks) ok = ScanBlocks(masks, summaries, b, blocks, base_pos, n, &stop);
  if (!ok) return false;
  // stop is in bytes when the scan ended inside a block.
  scan_pos_ = std::min(base_pos + static_cast<int64_t>(stop), chunk_end);
  if (b >= blocks) scan_pos_ = chunk_end;
  return true;
}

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

// The blocks of a chunk, from their summaries. A block whose lines all hold
// text and in which no record falls, the common case, is counted in a loop
// that keeps only what such a block changes, without a branch that depends
// on the text; where the line being read began is worked out when the loop
// stops. The block it stops at records its lines, or is left to LineByLine
// when it has a blank line or line n in it. *stop: the bytes from the
// chunk's start scanned.
bool LineIndex::ScanBlocks(const BlockMasks* masks, const BlockSummary* summaries, std::size_t from, std::size_t to,
                           int64_t base_pos, int64_t n, std::size_t* stop) {
  std::size_t b = from;
  while (b < to) {
    int64_t lines = lines_, until_record = until_record_;
    bool line_blank = line_blank_;
    std::size_t last_feed = to;  // the last block with a line feed in it
    for (; b < to; ++b) {
      const BlockSummary s = summaries[b];
      const int64_t ended = s & 127;
      const bool no_blank = (s >> (kNoBlankIfTextBit - static_cast<int>(line_blank))) & 1;
      if (!(no_blank & (lines + ended < n) & (until_record >= ended))) break;
      lines += ended;
      until_record -= ended;
      const bool any = (s >> kAnyFeedBit) & 1;
      last_feed = any ? b : last_feed;
      line_blank = ((s >> kTailBlankBit) & 1) & (line_blank | any);
    }
    lines_ = lines;
    until_record_ = until_record;
    line_blank_ = line_blank;
    if (last_feed < to) {
      blank_run_ = 0;
      line_start_ = base_pos + static_cast<int64_t>(last_feed * kBlockBytes) +
                    ((summaries[last_feed] >> kUptoShift) & 127);
    }
    if (b >= to) break;

    const BlockSummary s = summaries[b];
    const int64_t block_pos = base_pos + static_cast<int64_t>(b * kBlockBytes);
    const int ended = static_cast<int>(s & 127);
    const bool no_blank = (s >> (kNoBlankIfTextBit - static_cast<int>(line_blank_))) & 1;
    if (no_blank && lines_ + ended < n) {
      // Every line ending here is shown, and one of them is recorded: it
      // starts where the line before it ended, at the line start for the
      // first line ending here, after the first line feed for the second;
      // further on only in blocks of short lines, which take the masks.
      if (until_record_ == 0 && ended < kStride) {
        pending_.push_back(line_start_);
        until_record_ += kStride;
      } else if (until_record_ == 1 && ended < kStride + 1) {
        pending_.push_back(block_pos + ((s >> kFirstShift) & 127));
        until_record_ += kStride;
      } else if (!RecordIn(masks[b].feeds, block_pos, line_start_, ended, &until_record_)) {
        return false;
      }
      if (pending_.size() >= kFlushRecords && !Flush()) return false;
      until_record_ -= ended;
      lines_ += ended;
      const bool any = (s >> kAnyFeedBit) & 1;
      if (any) {
        blank_run_ = 0;
        line_start_ = block_pos + ((s >> kUptoShift) & 127);
      }
      line_blank_ = ((s >> kTailBlankBit) & 1) && (line_blank_ || any);
      ++b;
      continue;
    }
    const int got = LineByLine(masks[b].feeds, masks[b].text, block_pos, n);
    if (got < 0) return false;
    if (lines_ >= n) {
      *stop = b * kBlockBytes + static_cast<std::size_t>(got);
      return true;
    }
    ++b;
  }
  *stop = to * kBlockBytes;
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

}  // namespace brinmore::output
