/*
 * Moves a window of 23 lines and 80 columns, held as top_ and left_, over a text file. The key
 * methods change only that position and the status; Row then fetches text through Line. Line
 * answers from the page buffers and on a miss calls Load, which extends the index, asks it for
 * byte positions and reads the lines there. The first failure stays in error_, after which Line
 * and LineExists refuse further work.
 */
#include "output/viewer/viewer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/text.h"

namespace brinmore::output {

ViewerOpened Viewer::Open(const std::string& path, const RandomNumber& random, ViewerOptions options) {
  ViewerOpened opened;
  std::unique_ptr<Viewer> viewer(new Viewer(std::move(options)));
  if (!viewer->text_.Open(path)) {
    opened.failure = ViewerOpened::kNoText;
    opened.status = Status::Error("Cannot open " + path + ": " + std::strerror(errno));
    return opened;
  }
  if (Status s = viewer->index_.Create(random, viewer->options_.index_dir); !s.ok()) {
    opened.failure = ViewerOpened::kNoIndex;
    opened.status = s;
    return opened;
  }
  // The raw pointer stays good because the viewer lives on the heap and only its unique_ptr is
  // moved. show_status_ is looked up at each call, so a hook set after Open is still used; status_
  // itself is left alone.
  viewer->index_.set_on_reading([v = viewer.get()] {
    if (v->show_status_) v->show_status_(kReadingLines);
  });
  // Load needs at least one buffer: with none it would index an empty vector and divide by its
  // size.
  if (viewer->options_.max_buffers < 1) viewer->options_.max_buffers = 1;
  opened.viewer = std::move(viewer);
  return opened;
}

Viewer::~Viewer() = default;

bool Viewer::Fail(const Status& status) {
  if (error_.ok()) error_ = status;
  return false;
}

void Viewer::Show(const char* text) {
  status_ = text;
  if (show_status_) show_status_(status_);
}

Viewer::PageBuffer* Viewer::Find(int64_t n) {
  for (auto& b : buffers_) {
    if (b.count > 0 && n >= b.first && n < b.first + b.count) return &b;
  }
  return nullptr;
}

bool Viewer::Holds(int64_t first) const {
  for (const auto& b : buffers_) {
    if (b.count > 0 && b.first == first) return true;
  }
  return false;
}

bool Viewer::Load(int64_t first) {
  // Only the same page counts as loaded: a buffer that merely holds line
  // `first` may end before the line this page is loaded for.
  if (first < 1 || Holds(first)) return true;
  if (!index_.IndexTo(first + kPageLines - 1)) return Fail(index_.error());
  // True here means no error, not that anything was loaded; Line finds out through its last Find,
  // which then gives nullptr.
  if (first > index_.lines()) return true;
  int count = static_cast<int>(std::min<int64_t>(kPageLines, index_.lines() - first + 1));
  int64_t positions[kPageLines];
  if (!index_.Positions(first, count, positions)) return Fail(index_.error());

  PageBuffer* buffer;
  if (static_cast<int>(buffers_.size()) < options_.max_buffers) {
    buffer = &buffers_.emplace_back();
  } else {
    // next_buffer_ stays 0 until the vector is full, so reuse starts with the oldest page and goes
    // round in filling order.
    buffer = &buffers_[next_buffer_];
    next_buffer_ = (next_buffer_ + 1) % buffers_.size();
  }
  buffer->count = 0;  // not a hit while half filled
  for (int i = 0; i < count; ++i) {
    if (!text_.ReadLine(positions[i], &buffer->lines[static_cast<std::size_t>(i)])) {
      return Fail(Status::Error(std::string("Cannot read the viewed file: ") + std::strerror(errno)));
    }
  }
  buffer->first = first;
  buffer->count = count;
  return true;
}

const std::u32string* Viewer::Line(int64_t n) {
  if (n < 1 || !error_.ok()) return nullptr;
  if (PageBuffer* b = Find(n)) {
    last_asked_ = n;
    return &b->lines[static_cast<std::size_t>(n - b->first)];
  }
  bool forward = n > last_asked_;
  last_asked_ = n;
  // The pages read on either side of the one asked for never push that one
  // out, however few buffers there are.
  const int extra = std::min(options_.max_buffers - 1, forward ? 3 : 1);
  if (forward) {
    for (int page = 0; page <= extra; ++page) {
      if (!Load(n + page * kPageLines)) return nullptr;
    }
  } else {
    int64_t first = std::max<int64_t>(1, n - (kPageLines - 1));
    if (!Load(first)) return nullptr;
    if (extra > 0 && first > 1 && !Load(std::max<int64_t>(1, first - kPageLines))) return nullptr;
  }
  PageBuffer* b = Find(n);
  return b != nullptr ? &b->lines[static_cast<std::size_t>(n - b->first)] : nullptr;
}

bool Viewer::LineExists(int64_t n) {
  if (n < 1 || !error_.ok()) return false;
  // Lines already counted are answered without reading; otherwise the index grows, and may reach
  // the end before n.
  if (n <= index_.lines()) return true;
  if (!index_.IndexTo(n)) return Fail(index_.error());
  return n <= index_.lines();
}

int64_t Viewer::LastTop() { return std::max<int64_t>(1, index_.lines() - (kPageLines - 1)); }

void Viewer::Up() {
  status_.clear();
  if (top_ > 1) {
    --top_;
  } else {
    Show(kStartOfReport);
  }
}

void Viewer::Down() {
  status_.clear();
  if (LineExists(top_ + kPageLines)) {
    ++top_;
  } else {
    Show(kEndOfReport);
  }
}

void Viewer::PageUp() {
  status_.clear();
  if (top_ > kPageLines) {
    top_ -= kPageLines;
  } else {
    top_ = 1;
    Show(kStartOfReport);
  }
}

void Viewer::PageDown() {
  status_.clear();
  // A whole page after the next one keeps the last screen full: once the
  // end is in reach the view stops at the last page instead.
  if (LineExists(top_ + 2 * kPageLines - 1)) {
    top_ += kPageLines;
  } else {
    top_ = LastTop();
    Show(kEndOfReport);
  }
}

void Viewer::Top() {
  status_.clear();
  top_ = 1;
  Show(kStartOfReport);
}

void Viewer::Bottom() {
  status_.clear();
  if (!index_.IndexAll()) Fail(index_.error());
  top_ = LastTop();
  Show(kEndOfReport);
}

void Viewer::Home() {
  status_.clear();
  left_ = 1;
}

void Viewer::End() {
  status_.clear();
  std::size_t longest = 0;
  for (int i = 0; i < kPageLines; ++i) {
    const std::u32string* line = Line(top_ + i);
    if (line == nullptr) break;
    std::size_t end = line->find_last_not_of(U' ');
    std::size_t length = end == std::u32string::npos ? 0 : end + 1;
    longest = std::max(longest, length);
  }
  // Keeps the first column on 1, 11, 21 and so on: a longest line of 137 gives 61, showing columns
  // 61 to 140, and one of 79 gives 1. The longest possible, 255, gives 181, which is kLastLeft.
  long left = static_cast<long>(longest) - static_cast<long>(longest % 10) - 69;
  left_ = static_cast<int>(std::max(1L, left));
}

void Viewer::Right() {
  status_.clear();
  if (left_ < kLastLeft - 1) left_ += 10;
}

void Viewer::Left() {
  status_.clear();
  if (left_ > 1) left_ = std::max(1, left_ - 10);
}

void Viewer::SetSearchText(std::u32string_view text) { search_text_ = Upper(TrimRight(text)); }

bool Viewer::Search() {
  status_.clear();
  if (search_text_.empty()) return false;
  Show(kSearching);
  // Lines are compared as Line returns them, with tabs spread and cut at 255 characters, so text
  // past the cut is not matched.
  for (int64_t n = top_ + 1;; ++n) {
    const std::u32string* line = Line(n);
    if (line == nullptr) break;
    if (Upper(*line).find(search_text_) != std::u32string::npos) {
      top_ = n;
      // Near the end the last page is shown whole, the found line in it.
      if (!LineExists(n + kPageLines - 1)) top_ = std::min(top_, LastTop());
      Show(kFound);
      return true;
    }
  }
  Show(kNotFound);
  return true;
}

std::u32string Viewer::Row(int row) {
  std::u32string text(kColumns, U' ');
  if (row < 0 || row >= kPageLines) return text;
  const std::u32string* line = Line(top_ + row);
  if (line == nullptr) return text;
  std::size_t from = static_cast<std::size_t>(left_ - 1);
  // Without this test a line shorter than the first column would make the unsigned subtraction
  // wrap and replace throw.
  if (from < line->size()) {
    std::size_t n = std::min<std::size_t>(kColumns, line->size() - from);
    text.replace(0, n, *line, from, n);
  }
  return text;
}

std::pair<int64_t, int64_t> Viewer::RowsShown() {
  if (!LineExists(top_)) return {0, 0};
  int64_t last = top_;
  while (last < top_ + kPageLines - 1 && LineExists(last + 1)) ++last;
  return {top_, last};
}

}  // namespace brinmore::output
