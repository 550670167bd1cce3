/*
 * Turns the bytes at a known file position into one displayable line. ReadLine gathers raw bytes
 * through a 64 KiB buffer that is kept between calls, so neighbouring lines mostly cost no system
 * call, and hands them to DecodeLine for tabs, form feeds and the length cut. Open has to succeed
 * first, since it sets the descriptor, the size and an empty buffer.
 */
#include "output/viewer/text_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.h"

namespace brinmore::output {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::u32string DecodeLine(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (char c : raw) {
    if (c != '\r') bytes.push_back(c);
  }
  std::u32string text;
  text.reserve(kMaxLineChars);
  for (char32_t c : FromUtf8(bytes)) {
    if (text.size() >= kMaxLineChars) break;
    if (c == U'\t') {
      // At length 3 a tab fills to 8, at length 8 to 16; at 250 the next stop would be 256, so it
      // is held to 255.
      std::size_t next = (text.size() / 8 + 1) * 8;
      if (next > kMaxLineChars) next = kMaxLineChars;
      text.resize(next, U' ');
    } else if (c == U'\f') {
      text.push_back(U' ');
    } else {
      text.push_back(c);
    }
  }
  return text;
}

bool IsBlankLine(std::string_view raw) {
  for (char c : raw) {
    if (!IsBlankByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextFile::Open(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer is refused below rather
  // than waited on; reading a regular file is unaffected.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    // close may change errno, so the reason for the refusal is put back after it.
    errno = err;
    return false;
  }
  int64_t size = st.st_size;
  if (size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) == 1 && last == 0x1A) --size;
  }
  fd_ = fd;
  size_ = size;
  buf_.clear();
  buf_pos_ = 0;
  return true;
}

bool TextFile::ReadLine(int64_t pos, std::u32string* text) {
  std::string raw;
  std::size_t kept = 0;  // bytes kept in raw: all but CRs
  while (pos < size_ && kept < kMaxLineBytes) {
    if (pos < buf_pos_ || pos >= buf_pos_ + static_cast<int64_t>(buf_.size())) {
      std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kReadChunk, size_ - pos));
      buf_.resize(want);
      ssize_t n;
      do {
        n = ::pread(fd_, buf_.data(), want, pos);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        // The buffer was already resized for this read; left that way, a later call would take its
        // contents for file bytes.
        buf_.clear();
        if (n == 0) errno = EIO;  // the file shrank under the viewer
        return false;
      }
      buf_.resize(static_cast<std::size_t>(n));
      buf_pos_ = pos;
    }
    const char* start = buf_.data() + (pos - buf_pos_);
    std::size_t avail = buf_.size() - static_cast<std::size_t>(pos - buf_pos_);
    avail = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(avail), size_ - pos));
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - start) : avail;
    // The cap is 1028 bytes, at least 257 characters of up to four bytes, so a character split by
    // it lies beyond the 255 shown.
    for (std::size_t i = 0; i < take && kept < kMaxLineBytes; ++i) {
      if (start[i] == '\r') continue;  // dropped anyway; a run of them must not grow raw
      raw.push_back(start[i]);
      ++kept;
    }
    if (lf != nullptr) break;
    pos += static_cast<int64_t>(take);
  }
  *text = DecodeLine(raw);
  return true;
}

}  // namespace brinmore::output
