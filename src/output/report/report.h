// Report structures and the report engine: every report, letter and label is
// a structure of parts printed through one engine that does the paging.
//
// A part is a fixed text image of one or more lines with fields at columns:
//
//   field   meaning
//   name    what the caller's FieldValues is asked for
//   line    line of the part, from 1
//   column  first column, from 1 (columns count characters, not bytes)
//   width   characters the value takes: cut when longer, blank-padded
//
// A field whose value the caller does not give prints what the image holds
// in its place. Every printed line ends with CR LF; output is UTF-8.
//
// Paging, for a page length L (0: pages never break):
// - Opening prints the page header: RPT_PAGE += 1, the header lines, RPT_LINE
//   := header lines + 1, the body line count := 0. Header lines do not count
//   against L: a page is header + L + footer lines.
// - A part of n lines that would take the body count past L (L > 0) is
//   preceded by the footer (unless the page is already past L) and the next
//   header; then it is written, the body count and RPT_LINE grow by n. A page
//   with no body lines yet never breaks: a part longer than L starts there.
// - The footer is a CR, L - body count line feeds (none if negative), the
//   footer lines. Printing the footer part as a detail ends the page at once;
//   the next part with lines opens a new page (header, no second footer). A
//   part with no lines prints nothing and opens no page.
// - Closing prints the footer of the page that is open, if any, so a report
//   without a single detail is still exactly one (empty) page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/report/destinations.h"
#include "output/report/report_parts.h"
#include "output/report/status.h"

namespace brinmore::output {

// The page and line variables of a report: RPT_PAGE and RPT_LINE, which live
// in the Program for every report of the program. The engine counts in them
// directly, so there is no second copy to keep in step.
struct ReportCounters {
  int32_t& RPT_PAGE;  // DECIMAL(3,0)
  int32_t& RPT_LINE;  // DECIMAL(3,0)
};

// The lines of part with the given values placed (no line ends).
std::vector<std::u32string> RenderPart(const ReportPart& part, const FieldValues& values);

class Report {
 public:
  // device is the destination as RPT_DEVICE names it (a leading "+"
  // appends). page_fields fills the header and footer (page numbers, dates,
  // titles); it may read the counters. structure, the counters and
  // destinations must outlive the report.
  Report(const ReportStructure& structure, std::string device, ReportCounters counters,
         Destinations& destinations, FieldValues page_fields = {});
  // Closes the destination if the caller did not (without a footer).
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens the device, RPT_PAGE := 0, prints the first page header.
  // An error leaves the report closed and nothing written.
  Status Open();
  // Prints one detail part, breaking the page first when needed. Passing
  // the structure's own footer part (the same object) is PrintFooter().
  Status Print(const ReportPart& part, const FieldValues& values = {});
  // Prints the footer part as a detail: ends the page at once.
  Status PrintFooter();
  // Prints the footer of the open page and closes the destination.
  Status Close();
  // Holds what is printed in memory until ReleaseOutput (see Output::Hold).
  void HoldOutput() { output_.Hold(); }
  Status ReleaseOutput() { return output_.Release(); }

  bool is_open() const { return output_.is_open(); }
  int body_lines() const { return body_; }

 private:
  Status StartPage();
  Status EndPage();
  Status WriteLines(const std::vector<std::u32string>& lines);

  const ReportStructure& structure_;
  std::string device_;
  ReportCounters counters_;
  Destinations& destinations_;
  FieldValues page_fields_;
  Output output_;
  bool page_open_ = false;
  int body_ = 0;
};

// Opens a structure of page length 0 without header or footer, prints title
// (if given) and closes it: creates or empties device and leaves the title
// and a lone CR in it, the first bytes of every print run's output.
Status CreateDestination(std::string_view device, ReportCounters counters, Destinations& destinations,
                         const ReportPart* title = nullptr, const FieldValues& title_fields = {});

}  // namespace brinmore::output
