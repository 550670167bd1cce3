#include "output/report/printer_text.h"

#include <algorithm>
#include <cstdio>

#include "text/text.h"

namespace brinmore::output {
namespace {

bool Blank(const std::vector<std::string>& segments) {
  for (const auto& s : segments) {
    if (s.find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

// Half an inch round the text, on a sheet no larger than A4 and Letter
// both: 523 x 720 points.
constexpr int kMarginPoints = 36;
constexpr double kTextHeightInches = (792.0 - 2 * kMarginPoints) / 72.0;
// 12 characters an inch puts 87 columns on the narrower sheet.
constexpr int kCharsPerInch = 12;
constexpr int kLinesPerInch = 6;

}  // namespace

void PrinterText::Write(std::string_view bytes) {
  for (char c : bytes) {
    if (after_feed_) {
      // The line a form feed stands on ends with it: a blank rest and its
      // line end would otherwise open the next page with an empty line, or
      // an empty sheet at the end.
      if (c == ' ' || c == '\r') continue;
      after_feed_ = false;
      if (c == '\n') continue;
    }
    switch (c) {
      case '\r':
        if (segments_.empty()) segments_.emplace_back();
        segments_.emplace_back();
        break;
      case '\n':
        EndLine();
        break;
      case '\f':
        if (!Blank(segments_)) EndLine();
        segments_.clear();
        EndPage();
        after_feed_ = true;
        break;
      default:
        if (segments_.empty()) segments_.emplace_back();
        segments_.back() += c;
        break;
    }
  }
}

void PrinterText::EndLine() {
  std::u32string line;
  for (const auto& segment : segments_) {
    const std::u32string text = FromUtf8(segment);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (line.size() <= i) line.resize(i + 1, U' ');
      if (text[i] != U' ') line[i] = text[i];  // overprinting a blank leaves what is there
    }
  }
  segments_.clear();
  line = TrimRight(line);
  if (line.size() > static_cast<std::size_t>(kPrintColumns)) line.resize(kPrintColumns);
  page_.push_back(std::move(line));
  page_started_ = true;
}

void PrinterText::PageEnd() {
  after_feed_ = false;
  if (!Blank(segments_)) EndLine();
  segments_.clear();
  // Right after a form feed the page has already ended.
  if (!page_started_ && page_.empty()) return;
  EndPage();
}

void PrinterText::EndPage() {
  while (!page_.empty() && page_.back().empty()) page_.pop_back();
  longest_ = std::max(longest_, static_cast<int>(page_.size()));
  if (pages_ > 0) text_ += '\f';
  for (const auto& line : page_) {
    text_ += ToUtf8(line);
    text_ += '\n';
  }
  ++pages_;
  page_.clear();
  page_started_ = false;
}

void PrinterText::Finish() {
  if (!Blank(segments_)) EndLine();
  segments_.clear();
  while (!page_.empty() && page_.back().empty()) page_.pop_back();
  if (!page_.empty()) {
    EndPage();
  } else if (pages_ == 0 && page_started_) {
    // Output of blank lines only: one empty sheet, as on a line printer.
    text_ += '\n';
    pages_ = 1;
  }
  page_started_ = false;
}

std::vector<std::string> PrinterOptions(int longest_page) {
  double lpi = kLinesPerInch;
  // Closer lines only for a page too long for 6 an inch, with half a line
  // to spare so that rounding in the filter never loses one.
  if (longest_page > kTextHeightInches * kLinesPerInch) lpi = (longest_page + 0.5) / kTextHeightInches;
  char lpi_text[32];
  std::snprintf(lpi_text, sizeof lpi_text, "lpi=%.2f", lpi);
  std::string lpi_option = lpi_text;
  // "6.00" reads better as "6".
  if (lpi_option.ends_with(".00")) lpi_option.resize(lpi_option.size() - 3);
  const std::string margin = std::to_string(kMarginPoints);
  return {"-o", "cpi=" + std::to_string(kCharsPerInch), "-o", lpi_option,
          "-o", "page-left=" + margin, "-o", "page-right=" + margin,
          "-o", "page-top=" + margin, "-o", "page-bottom=" + margin};
}

}  // namespace brinmore::output
