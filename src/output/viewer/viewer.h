// The reading core of the screen viewer: a text file shown 23 lines at a
// time, 80 columns from a first column, with paging, search and the status
// messages. It draws nothing: the screen procedure maps keys to these calls
// and paints Row(0) .. Row(22), status() and the row and column figures.
//
// Lines are numbered from 1 as the index knows them (so runs of blank lines
// are at most two long). Lines are read through up to 256 page buffers of
// 23 lines, filled in turn (the one filled longest ago is reused first):
// going forward the page starting at the line asked for and the three pages
// after it; going backward the page ending at it and the page before that.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/report/status.h"
#include "output/report/temp_file.h"
#include "output/viewer/line_index.h"
#include "output/viewer/text_reader.h"

namespace brinmore::output {

inline constexpr const char* kStartOfReport = "*** Start of Report ***";
inline constexpr const char* kEndOfReport = "*** End of Report ***";
inline constexpr const char* kSearching = "*** Searching ***";
inline constexpr const char* kFound = "*** Found ***";
inline constexpr const char* kNotFound = "*** Not Found ***";
inline constexpr const char* kReadingLines = "*** Reading Lines ***";

struct ViewerOptions {
  int max_buffers = 256;    // page buffers kept in memory
  std::string index_dir = ".";  // where the line index file is created
};

class Viewer;

struct ViewerOpened {
  enum Failure { kNone, kNoText, kNoIndex };
  std::unique_ptr<Viewer> viewer;
  Failure failure = kNone;
  // kNoText: the viewer shows nothing and returns at once. kNoIndex: an
  // error for the common error check.
  Status status;
};

class Viewer {
 public:
  static constexpr int kPageLines = 23;
  static constexpr int kColumns = 80;
  static constexpr int kLastLeft = 181;  // Right never goes past this first column

  // Opens path and creates its line index; top line 1, first column 1.
  static ViewerOpened Open(const std::string& path, const RandomNumber& random, ViewerOptions options = {});

  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Called with a status text the screen should show at once, while the
  // viewer reads ahead or searches (kReadingLines, kSearching).
  void set_show_status(std::function<void(std::string_view)> hook) { show_status_ = std::move(hook); }

  // The keys. Each one clears the status and may set a new one.
  void Up();        // one line back; kStartOfReport at line 1
  void Down();      // one line on while a full page follows; else kEndOfReport
  void PageUp();    // 23 lines back; kStartOfReport when that reaches line 1
  void PageDown();  // 23 lines on while a full page remains; else the last page and kEndOfReport
  void Top();       // line 1, kStartOfReport
  void Bottom();    // indexes to the end; the last page, kEndOfReport
  void Home();      // first column 1
  void End();       // first column showing the end of the longest line shown
  void Right();     // 10 columns on, up to kLastLeft
  void Left();      // 10 columns back, down to 1

  // The search text, upper-cased and without trailing blanks. An empty text
  // clears it.
  void SetSearchText(std::u32string_view text);
  const std::u32string& search_text() const { return search_text_; }
  // Looks for the search text from the line after the top one. Found: that
  // line becomes the top (the last page once it is that near the end) and
  // the status is kFound; otherwise kNotFound and the view stays. False
  // when there is no search text (nothing changes).
  bool Search();

  // Row 0..22 of the text area: 80 characters from the first column.
  std::u32string Row(int row);
  // First and last line shown; {0, 0} when no line is.
  std::pair<int64_t, int64_t> RowsShown();
  // First and last column shown.
  std::pair<int, int> ColumnsShown() const { return {left_, left_ + kColumns - 1}; }

  // Line n as shown (up to 255 characters), or nullptr when there is none.
  // Valid until the next call into the viewer.
  const std::u32string* Line(int64_t n);
  bool LineExists(int64_t n);

  int64_t top() const { return top_; }
  int left() const { return left_; }
  int64_t lines() const { return index_.lines(); }  // indexed so far
  bool end_known() const { return index_.at_end(); }
  const std::string& status() const { return status_; }
  void ClearStatus() { status_.clear(); }
  int buffers() const { return static_cast<int>(buffers_.size()); }
  const std::string& index_path() const { return index_.path(); }
  // The first reading or index error, for the common error check; once set
  // the viewer shows no more lines.
  const Status& error() const { return error_; }

 private:
  struct PageBuffer {
    int64_t first = 0;  // number of the first line held
    int count = 0;      // lines held
    std::array<std::u32string, kPageLines> lines;
  };

  Viewer(ViewerOptions options) : options_(std::move(options)), index_(text_) {}
  PageBuffer* Find(int64_t n);
  bool Holds(int64_t first) const;  // a buffer holds the page starting at first
  bool Load(int64_t first);
  bool Fail(const Status& status);
  void Show(const char* text);
  // Keeps the top where a whole page follows it, once the end is in reach.
  int64_t LastTop();

  ViewerOptions options_;
  TextFile text_;
  LineIndex index_;
  std::vector<PageBuffer> buffers_;
  std::size_t next_buffer_ = 0;
  int64_t last_asked_ = 0;
  int64_t top_ = 1;
  int left_ = 1;
  std::string status_;
  std::u32string search_text_;
  std::function<void(std::string_view)> show_status_;
  Status error_;
};

}  // namespace brinmore::output
