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

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "letters/report/destinations.h"
#include "letters/report/status.h"

namespace brinmore::letters {

struct ReportField {
  std::string name;
  int line = 1;
  int column = 1;
  int width = 1;
};

struct ReportPart {
  std::vector<std::string> lines = {};  // UTF-8, without line ends
  std::vector<ReportField> fields = {};
};

struct ReportStructure {
  int page_length = 0;  // body lines per page; 0 = no paging
  std::optional<ReportPart> header = std::nullopt;
  std::optional<ReportPart> footer = std::nullopt;
};

// The line, page and destination variables every report of the program uses.
struct ReportVariables {
  std::string RPT_DEVICE = "PRN";  // STRING(30)
  int RPT_PAGE = 0;                // DECIMAL(3,0)
  int RPT_LINE = 0;                // DECIMAL(3,0)
};

// The value of a named field (UTF-8), or nothing to keep the image's text.
using FieldValues = std::function<std::optional<std::string>(std::string_view name)>;

// Values from a map; names missing from it keep the image's text.
FieldValues FieldMap(std::map<std::string, std::string, std::less<>> values);

// The lines of part with the given values placed (no line ends).
std::vector<std::u32string> RenderPart(const ReportPart& part, const FieldValues& values);

class Report {
 public:
  // page_fields fills the header and footer (page numbers, dates, titles);
  // it may read vars.RPT_PAGE. structure, vars and destinations must outlive
  // the report.
  Report(const ReportStructure& structure, ReportVariables& vars, Destinations& destinations,
         FieldValues page_fields = {});
  // Closes the destination if the caller did not (without a footer).
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens vars.RPT_DEVICE, RPT_PAGE := 0, prints the first page header.
  // An error leaves the report closed and nothing written.
  Status Open();
  // Prints one detail part, breaking the page first when needed. Passing
  // the structure's own footer part (the same object) is PrintFooter().
  Status Print(const ReportPart& part, const FieldValues& values = {});
  // Prints the footer part as a detail: ends the page at once.
  Status PrintFooter();
  // Prints the footer of the open page and closes the destination.
  Status Close();

  bool is_open() const { return output_.is_open(); }
  int body_lines() const { return body_; }

 private:
  Status StartPage();
  Status EndPage();
  Status WriteLines(const std::vector<std::u32string>& lines);

  const ReportStructure& structure_;
  ReportVariables& vars_;
  Destinations& destinations_;
  FieldValues page_fields_;
  Output output_;
  bool page_open_ = false;
  int body_ = 0;
};

// Opens, prints nothing and closes a structure of page length 0 without
// header or footer: creates or empties vars.RPT_DEVICE and leaves a lone CR
// in it, the first bytes of every print run's output.
Status CreateDestination(ReportVariables& vars, Destinations& destinations);

}  // namespace brinmore::letters
