// The viewer's line index: the byte position of every line shown, built
// lazily as the user moves forward and kept in a temporary file.
//
// The index file is a plain array of fixed records:
//
//   offset      width  meaning
//   8 * (n-1)   8      byte position of line n in the text (int64, host order)
//
// A third and any further blank line in a row is not indexed: it is never
// shown, which removes the runs of line feeds that fill printed pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "letters/report/status.h"
#include "letters/report/temp_file.h"
#include "letters/viewer/text_reader.h"

namespace brinmore::letters {

class LineIndex {
 public:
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
  // Scans from *p to at most end; stops after line n or at end.
  bool ScanBlocks(const char** p, const char* end, int64_t n);
  bool Flush();
  bool Fail(const std::string& what);

  const TextFile& text_;
  TempFile file_;
  std::function<void()> on_reading_;
  Status error_;

  int64_t lines_ = 0;    // lines indexed
  int64_t flushed_ = 0;  // records written to the file
  std::vector<int64_t> pending_;
  bool at_end_ = false;

  // Scanning state: the line being read.
  int64_t scan_pos_ = 0;    // next byte to look at
  int64_t line_start_ = 0;  // where the current line began
  bool line_blank_ = true;
  bool line_has_text_ = false;  // a byte other than CR was seen
  int blank_run_ = 0;
  std::string scan_buf_;
  int64_t scan_buf_pos_ = 0;
};

}  // namespace brinmore::letters
