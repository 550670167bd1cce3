// What a print spooler is given for a run's output: plain text as its text
// filter expects it. A disk file or the screen file gets the report's bytes
// as they are; a printer gets them read the way a line printer would read
// them, then written out as plain text:
//
//   report's bytes              job's text
//   CR                          back to column 1; what follows overprints
//   LF                          the next line
//   FF                          the page ends (the rest of its line, if
//                               blank, goes with it)
//   a report page's end         the page ends (paged structures only)
//   trailing blanks             removed from every line
//   a line past 80 columns      cut at the report's page width
//   blank lines ending a page   removed: the form feed follows
//   the end of the output       no form feed, no blank page after the last
//
// Pages are separated by a single form feed, lines end with LF, the text is
// UTF-8. The spooler's filter paginates by its own line count too, so the
// job's options (PrinterOptions) give it a page that holds the longest
// report page: one report page is one sheet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinmore::output {

// Every layout of the program fits 80 columns.
inline constexpr int kPrintColumns = 80;

class PrinterText {
 public:
  // Takes the next bytes of the output, in order, in pieces of any size.
  void Write(std::string_view bytes);
  // A report page ended after the bytes written so far.
  void PageEnd();
  // Ends the output: the last page is completed.
  void Finish();
  // The job's text produced so far; the caller takes it away piece by piece.
  std::string& text() { return text_; }
  // Lines of the longest page (trailing blank lines not counted).
  int longest_page() const { return longest_; }
  int pages() const { return pages_; }

 private:
  void EndLine();
  void EndPage();

  std::vector<std::string> segments_;  // the current line, split at each CR
  std::vector<std::u32string> page_;   // the current page's lines
  bool after_feed_ = false;            // in the rest of a form feed's line
  bool page_started_ = false;          // anything since the last page break
  std::string text_;
  int longest_ = 0;
  int pages_ = 0;
};

// The lp options that make the spooler's page hold `longest_page` lines of
// 80 columns on any common sheet (the smaller of A4 and Letter in each
// direction, half-inch margins): "-o", "cpi=12", "-o", "lpi=6", ...
std::vector<std::string> PrinterOptions(int longest_page);

}  // namespace brinmore::output
