// Reading a file's bytes in order on threads of their own, into a small
// ring of buffers, each chunk with its line masks and block summaries
// computed by the thread that read it while the chunk is still in that
// processor's cache. The one who takes the chunks in order then has mostly
// the summaries to go through, and the copies out of the file cache overlap
// with that work and with each other. The memory is the ring, whatever the
// file's size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "output/viewer/line_masks.h"

namespace brinmore::output {

class ReadAhead {
 public:
  static constexpr std::size_t kChunk = 128 * 1024;  // a multiple of kBlockBytes
  static constexpr int kSlots = 6;
  static constexpr int kReaders = 3;

  struct Chunk {
    const char* data = nullptr;
    const BlockMasks* masks = nullptr;  // BlocksOf(size) of them
    const BlockSummary* summaries = nullptr;  // as many
    std::size_t size = 0;
    int64_t pos = 0;  // file position of data[0]
  };

  // Reads fd from byte `from` up to byte `to`. The fd must stay open while
  // this lives. Throws when the memory or the threads cannot be had.
  ReadAhead(int fd, int64_t from, int64_t to);
  // Stops the reading and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk, once it is read; the chunk returned before is handed
  // back to the readers. False at `to`, or on an error (then error() is the
  // errno, EIO when the file ended early).
  bool Next(Chunk* chunk);
  int error() const { return error_; }

 private:
  struct Slot {
    std::atomic<int64_t> ready{-1};  // the chunk number it holds once read
    std::size_t size = 0;
    int error = 0;  // set with size 0 on a failed read
  };
  struct Free {
    void operator()(char* p) const;
  };

  void Run(int reader);
  void Stop();
  char* Data(int64_t k) const { return memory_.get() + static_cast<std::size_t>(k % kSlots) * kChunk; }
  BlockMasks* Masks(int64_t k) { return masks_.data() + static_cast<std::size_t>(k % kSlots) * BlocksOf(kChunk); }
  BlockSummary* Summaries(int64_t k) {
    return summaries_.data() + static_cast<std::size_t>(k % kSlots) * BlocksOf(kChunk);
  }

  const int fd_;
  const int64_t from_, to_;
  std::unique_ptr<char, Free> memory_;
  std::vector<BlockMasks> masks_;
  std::vector<BlockSummary> summaries_;
  Slot slots_[kSlots];
  // Chunks handed back; a reader takes chunk k once fewer than kSlots are
  // out before it.
  std::atomic<int64_t> consumed_{0};
  std::atomic<bool> stop_{false};
  int64_t next_ = 0;  // the chunk Next returns next
  int error_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace brinmore::output
