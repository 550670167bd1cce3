// The viewer's line index: where the lines shown begin, built lazily as the
// user moves forward and kept in a temporary file. Only every kStride-th
// line is written down; the lines between are found by scanning forward from
// the one before them, a few kilobytes at most. So reaching the end of a
// large report writes a small file and costs little more than reading it:
// the text is counted 64 bytes at a time from its masks (line_masks.h), and
// a long way is read, and its masks computed, on threads of their own
// (read_ahead.h) while the calling thread counts.
//
// The index file is a plain array of fixed records (int64, host order):
//
//   offset   width  meaning
//   8 * j    8      line j * kStride + 1: bits 0-61 its byte position in the
//                   text, bits 62-63 the blank lines right before it that
//                   are shown (0 to 2)
//
// A third and any further blank line in a row is not indexed: it is never
// shown, which removes the runs of line feeds that fill printed pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/report/status.h"
#include "output/report/temp_file.h"
#include "output/viewer/line_masks.h"
#include "output/viewer/text_reader.h"

namespace brinmore::output {

class LineIndex {
 public:
  static constexpr int64_t kStride = 32;

  // text must stay open while the index lives.
  explicit LineIndex(const TextFile& text) : text_(text) {}
  // Closes and deletes the index file.
  ~LineIndex();
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  // Creates the index file in dir ("$T......TMP", created exclusively).
  Status Create(const RandomNumber& random, const std::string& dir);

  // Called once each time indexing has to read more of the text, before it
  // does, so a screen can say so.
  void set_on_reading(std::function<void()> hook) { on_reading_ = std::move(hook); }

  // Indexes until at least n lines are known or the text ends. False on an
  // error (then error() says what).
  bool IndexTo(int64_t n);
  bool IndexAll() { return IndexTo(INT64_MAX); }

  int64_t lines() const { return lines_; }
  bool at_end() const { return at_end_; }
  const Status& error() const { return error_; }
  const std::string& path() const { return file_.path; }

  // Positions of lines first .. first+count-1, all already indexed.
  bool Positions(int64_t first, int count, int64_t* out);

 private:
  bool Emit(int64_t start, bool blank);
  // The byte positions of count lines from first, scanning from the
  // recorded line at or before first.
  bool Seek(int64_t first, int count, int64_t* out);
  bool Entry(int64_t j, int64_t* pos, int* blanks_before);
  // A long way on reader threads; *started false when none could be had.
  bool ScanAhead(int64_t n, bool* started);
  bool ScanChunk(const BlockMasks* masks, const BlockSummary* summaries, int64_t base_pos, std::size_t size,
                 int64_t n);
  bool ScanBlocks(const BlockMasks* masks, const BlockSummary* summaries, std::size_t from, std::size_t to,
                  int64_t base_pos, int64_t n, std::size_t* stop);
  __attribute__((noinline)) bool RecordIn(uint64_t feeds, int64_t block_pos, int64_t line_start, int ended,
                                          int64_t* until_record);
  __attribute__((noinline)) int LineByLine(uint64_t feeds, uint64_t text, int64_t block_pos, int64_t n);
  // At the end of the text: the last line, and the index written out.
  bool Finish();
  bool TailHasOtherThanCr(bool* ok);
  bool ReadFailed(int err);
  bool Flush();
  bool Fail(const std::string& what);

  const TextFile& text_;
  TempFile file_;
  std::function<void()> on_reading_;
  Status error_;

  int64_t lines_ = 0;    // lines indexed
  int64_t flushed_ = 0;  // records written to the file
  int64_t until_record_ = 0;  // lines to go before the next one recorded
  std::vector<int64_t> pending_;
  bool at_end_ = false;

  // Scanning state: the line being read.
  int64_t scan_pos_ = 0;    // next byte to look at
  int64_t line_start_ = 0;  // where the current line began
  bool line_blank_ = true;
  int blank_run_ = 0;
  std::string scan_buf_;  // the text read last, from scan_buf_pos_
  std::vector<BlockMasks> scan_masks_;  // its masks
  std::vector<BlockSummary> scan_summaries_;
  int64_t scan_buf_pos_ = 0;
  std::string seek_buf_;  // Seek's window on the text
  int64_t seek_buf_pos_ = 0;
};

}  // namespace brinmore::output
