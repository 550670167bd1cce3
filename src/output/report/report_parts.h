// The plain parts of a report, as a print job declares them and the report
// engine prints them: fields placed on fixed text images, the structure of
// pages, the values of fields, and what a job's print hook prints with.
// The machinery's print job (machinery/print/print_job.h) names them
// print::ReportPart and so on.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinmore::output {

// A field of a part: what the part's FieldValues is asked for, placed at a
// line (from 1) and column (from 1, in characters), `width` characters
// wide (cut when longer, blank-padded).
struct ReportField {
  std::string name;
  int line = 1;
  int column = 1;
  int width = 1;
};

// A fixed text image of one or more lines (UTF-8, without line ends) with
// fields at columns.
struct ReportPart {
  std::vector<std::string> lines = {};
  std::vector<ReportField> fields = {};
};

// A report structure: body lines per page (0: pages never break) and the
// optional page header and footer (paging rules: report.h).
struct ReportStructure {
  int page_length = 0;
  std::optional<ReportPart> header = std::nullopt;
  std::optional<ReportPart> footer = std::nullopt;
};

// The value of a named field (UTF-8), or nothing to keep the image's text.
using FieldValues = std::function<std::optional<std::string>(std::string_view name)>;

// Values from a map; names missing from it keep the image's text.
inline FieldValues FieldMap(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// What a job's print hook prints with. Both calls return false once the
// output has failed (the user was told); the run then ends after the record.
class Printer {
 public:
  virtual ~Printer() = default;
  // One detail part, breaking the page first when needed.
  virtual bool Print(const ReportPart& part, const FieldValues& values = {}) = 0;
  // The structure's footer part as a detail: ends the page at once.
  virtual bool PrintFooter() = 0;
  // What is printed from HoldOutput on stays in memory until ReleaseOutput
  // writes it to the destination (false once the output failed): a run
  // makes something lasting first (the history of its letters). A run cut
  // short meanwhile leaves the held part unprinted. When the held part
  // cannot be written, `undo` takes back what was made for it before the
  // user is told.
  virtual void HoldOutput() {}
  virtual bool ReleaseOutput(const std::function<void()>& undo = {}) {
    (void)undo;
    return true;
  }
};

}  // namespace brinmore::output
