/*
 * Turns parts into UTF-8 lines and lays them out on pages. Print decides from body_ whether the
 * page must break, RenderPart puts the values over the image, and WriteLines sends the result to
 * the output that Destinations opened. StartPage sets page_open_ and EndPage clears it; Print
 * opens a new page when it finds none open. Open has to come first, since Print, PrintFooter and
 * Close return an error while the output is closed.
 */
#include "output/report/report.h"

#include <utility>

#include "text/text.h"

namespace brinmore::output {

std::vector<std::u32string> RenderPart(const ReportPart& part, const FieldValues& values) {
  std::vector<std::u32string> lines;
  lines.reserve(part.lines.size());
  for (const auto& line : part.lines) lines.push_back(FromUtf8(line));
  // Calling an empty std::function would throw, so a part without values is its bare image.
  if (!values) return lines;
  for (const auto& field : part.fields) {
    // A field outside its part's image has nowhere to go.
    if (field.line < 1 || field.line > static_cast<int>(lines.size()) || field.column < 1 || field.width < 1) {
      continue;
    }
    std::optional<std::string> value = values(field.name);
    if (!value) continue;
    // A printed page never carries a control character a field cannot hold.
    ReplaceControls(*value);
    std::u32string& text = lines[static_cast<std::size_t>(field.line - 1)];
    std::size_t at = static_cast<std::size_t>(field.column - 1);
    std::size_t width = static_cast<std::size_t>(field.width);
    // replace() throws if it starts past the end of the text: for column 5, width 3, a shorter
    // line is first padded to 7 characters.
    if (text.size() < at + width) text.resize(at + width, U' ');
    text.replace(at, width, Fit(FromUtf8(*value), width));
  }
  return lines;
}

Report::Report(const ReportStructure& structure, std::string device, ReportCounters counters,
               Destinations& destinations, FieldValues page_fields)
    : structure_(structure), device_(std::move(device)), counters_(counters), destinations_(destinations),
      page_fields_(std::move(page_fields)) {}

Report::~Report() { (void)output_.Close(); }

Status Report::Open() {
  if (output_.is_open()) return Status::Error("Report is already open");
  if (Status s = destinations_.Open(device_, &output_); !s.ok()) return s;
  counters_.RPT_PAGE = 0;
  page_open_ = false;
  body_ = 0;
  return StartPage();
}

Status Report::StartPage() {
  // Raised before the header is rendered, so that page_fields_ reads the new page's number.
  counters_.RPT_PAGE += 1;
  std::size_t header_lines = 0;
  if (structure_.header) {
    auto lines = RenderPart(*structure_.header, page_fields_);
    header_lines = lines.size();
    if (Status s = WriteLines(lines); !s.ok()) return s;
  }
  counters_.RPT_LINE = static_cast<int>(header_lines) + 1;
  body_ = 0;
  page_open_ = true;
  return Status::Ok();
}

Status Report::EndPage() {
  std::string fill = "\r";
  // With 60 body lines a page and 57 printed, three line feeds bring the footer to its fixed
  // place.
  int feeds = structure_.page_length - body_;
  if (feeds > 0) fill.append(static_cast<std::size_t>(feeds), '\n');
  if (Status s = output_.Write(fill); !s.ok()) return s;
  // Cleared before the footer is written: if that write fails, Close does not end the page a
  // second time.
  page_open_ = false;
  if (structure_.footer) {
    if (Status s = WriteLines(RenderPart(*structure_.footer, page_fields_)); !s.ok()) return s;
  }
  // A structure without paging is one long page: no sheet ends in it.
  if (structure_.page_length > 0) output_.PageEnd();
  return Status::Ok();
}

Status Report::WriteLines(const std::vector<std::u32string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    bytes += ToUtf8(line);
    bytes += "\r\n";
  }
  return output_.Write(bytes);
}

Status Report::Print(const ReportPart& part, const FieldValues& values) {
  if (!output_.is_open()) return Status::Error("Report is not open");
  // Compared by address: an equal copy of the footer would print as ordinary body lines.
  if (structure_.footer && &part == &*structure_.footer) return PrintFooter();
  int n = static_cast<int>(part.lines.size());
  if (n == 0) return Status::Ok();
  if (!page_open_) {
    if (Status s = StartPage(); !s.ok()) return s;
  } else if (structure_.page_length != 0 && body_ > 0 && body_ + n > structure_.page_length) {
    // A 70-line part on a 60-line page leaves body_ at 70; the next part then gets a new header
    // with no footer before it.
    if (body_ <= structure_.page_length) {
      if (Status s = EndPage(); !s.ok()) return s;
    }
    if (Status s = StartPage(); !s.ok()) return s;
  }
  if (Status s = WriteLines(RenderPart(part, values)); !s.ok()) return s;
  body_ += n;
  counters_.RPT_LINE += n;
  return Status::Ok();
}

Status Report::PrintFooter() {
  if (!output_.is_open()) return Status::Error("Report is not open");
  if (!page_open_) return Status::Ok();  // the page has already ended
  return EndPage();
}

Status Report::Close() {
  if (!output_.is_open()) return Status::Error("Report is not open");
  // The footer needs the output still open; the output is closed even if the footer fails, and the
  // first error is returned.
  Status status = page_open_ ? EndPage() : Status::Ok();
  Status closed = output_.Close();
  return status.ok() ? closed : status;
}

Status CreateDestination(std::string_view device, ReportCounters counters, Destinations& destinations,
                         const ReportPart* title, const FieldValues& title_fields) {
  const ReportStructure creating{};
  const ReportPart no_lines{};
  Report report(creating, std::string(device), counters, destinations);
  if (Status s = report.Open(); !s.ok()) return s;
  // Without a title, no_lines prints nothing, and the CR comes from EndPage when the report
  // closes.
  if (Status s = report.Print(title != nullptr ? *title : no_lines, title_fields); !s.ok()) return s;
  return report.Close();
}

}  // namespace brinmore::output
