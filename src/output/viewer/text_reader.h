// How the viewer reads a text file: lines, their shown text and blankness.
//
// A line is the bytes up to a line feed. Of those bytes:
//   CR        dropped (so CR LF ends a line, and the lone CR that starts
//             every print run's output shows as nothing)
//   tab       blanks up to the next column that is a multiple of 8
//   form feed a blank (a line holding only a form feed is a blank line)
//   0x1A      ignored as the file's last byte (an end-of-file mark)
// The shown text is cut at 255 characters; columns count characters, not
// UTF-8 bytes. A last line without a line feed counts only if it holds a
// byte other than CR. A line of only blanks, tabs, form feeds and CRs is
// blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinmore::output {

constexpr std::size_t kMaxLineChars = 255;
// Bytes, CRs aside, that always hold more than kMaxLineChars characters.
constexpr std::size_t kMaxLineBytes = 4 * kMaxLineChars + 8;

inline bool IsBlankByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }

// The shown text of one line's bytes (without its line feed).
std::u32string DecodeLine(std::string_view raw);

// True when the line's bytes are all blank.
bool IsBlankLine(std::string_view raw);

// A text file open for reading lines at known byte positions.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens path; false (with errno set) when it cannot be opened or is not a
  // regular file.
  bool Open(const std::string& path);
  int fd() const { return fd_; }
  // Bytes that hold text: the file size less a trailing 0x1A.
  int64_t size() const { return size_; }
  // The shown text of the line starting at byte position pos. False on a
  // read error.
  bool ReadLine(int64_t pos, std::u32string* text);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  std::string buf_;
  int64_t buf_pos_ = 0;  // file position of buf_[0]
};

}  // namespace brinmore::output
