#include "output/viewer/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <unistd.h>

namespace brinmore::output {

void ReadAhead::Free::operator()(char* p) const { std::free(p); }

ReadAhead::ReadAhead(int fd, int64_t from, int64_t to)
    : fd_(fd), from_(from), to_(to), masks_(BlocksOf(kChunk) * kSlots), summaries_(BlocksOf(kChunk) * kSlots) {
  // Page-aligned, so that the kernel copies whole pages into whole pages.
  memory_.reset(static_cast<char*>(std::aligned_alloc(4096, kChunk * kSlots)));
  if (!memory_) throw std::bad_alloc();
  // The readers take no signals: the program's handlers run on the thread
  // that draws the screen, as they did before there were readers.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    threads_.reserve(kReaders);
    for (int r = 0; r < kReaders; ++r) threads_.emplace_back([this, r] { Run(r); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    Stop();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  // Wakes every reader waiting for room; each then sees the stop.
  consumed_.store(std::numeric_limits<int64_t>::max() / 2, std::memory_order_release);
  consumed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// Reader r takes the chunks r, r + kReaders, ... in turn.
void ReadAhead::Run(int reader) {
  for (int64_t k = reader;; k += kReaders) {
    for (int64_t done = consumed_.load(std::memory_order_acquire); k - done >= kSlots;
         done = consumed_.load(std::memory_order_acquire)) {
      consumed_.wait(done, std::memory_order_acquire);
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    Slot& slot = slots_[k % kSlots];
    slot.size = 0;
    slot.error = 0;
    const int64_t pos = from_ + k * static_cast<int64_t>(kChunk);
    if (pos < to_) {
      const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(kChunk, to_ - pos));
      char* data = Data(k);
      std::size_t got = 0;
      while (got < want) {
        ssize_t n = ::pread(fd_, data + got, want - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          slot.error = n == 0 ? EIO : errno;  // 0: the file is shorter than it was
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      if (slot.error == 0) {
        ComputeMasks(data, got, Masks(k), Summaries(k));
        slot.size = got;
      }
    }
    slot.ready.store(k, std::memory_order_release);
    slot.ready.notify_one();
    if (slot.size == 0) return;  // the end, or an error: nothing after it is wanted
  }
}

bool ReadAhead::Next(Chunk* chunk) {
  if (error_ != 0 || (next_ > 0 && slots_[(next_ - 1) % kSlots].size == 0)) return false;  // already told
  if (next_ > 0) {
    consumed_.store(next_, std::memory_order_release);
    consumed_.notify_all();
  }
  const int64_t k = next_;
  Slot& slot = slots_[k % kSlots];
  for (int64_t ready = slot.ready.load(std::memory_order_acquire); ready != k;
       ready = slot.ready.load(std::memory_order_acquire)) {
    slot.ready.wait(ready, std::memory_order_acquire);
  }
  ++next_;
  if (slot.size == 0) {
    error_ = slot.error;
    return false;
  }
  chunk->data = Data(k);
  chunk->masks = Masks(k);
  chunk->summaries = Summaries(k);
  chunk->size = slot.size;
  chunk->pos = from_ + k * static_cast<int64_t>(kChunk);
  return true;
}

}  // namespace brinmore::output
