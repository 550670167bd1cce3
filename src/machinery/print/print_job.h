// Print runs: what a report, letter or label procedure of any subsystem
// declares to print, and the one call that prints it. The procedure says what
// it reads and what it prints per record; the run (destination dialog, status
// line, pause and Ctrl-Esc, the record loop, the viewer for the screen) is
// the letters subsystem's, reached through the Program, so a subsystem that
// prints never includes a letters header.
//
//   const print::ReportStructure kDirectory{.page_length = 59};
//   const print::ReportPart kLine{.lines = {""}, .fields = {{.name = "NAME", .column = 1, .width = 30}}};
//
//   p.PrintReport(screen_flag, {
//       .file = &p.COM, .key = &p.COM.LASTKEY,           // RECORDS is the total
//       .wanted = [](Program& p) { return !p.COM.LASTNAME.str().empty(); },
//       .structure = &kDirectory,
//       .print = [](Program& p, print::Printer& out) {
//         out.Print(kLine, print::FieldMap({{"NAME", p.COM.LASTNAME.str()}}));
//       }});
//
// See docs/print.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/report/report_parts.h"
#include "record/record.h"

namespace brinmore {
class Program;
}

namespace brinmore::print {

// The plain parts the report engine prints (output/report/report_parts.h).
using output::FieldMap;
using output::FieldValues;
using output::Printer;
using output::ReportField;
using output::ReportPart;
using output::ReportStructure;

using Hook = std::function<void(Program&)>;
using Test = std::function<bool(Program&)>;

struct PrintJob {
  // What is read. A data file, in the order of `key` (null: record order);
  // its RECORDS is the total on the status line. With a `range` only the
  // entries of that key range are read, in the order of its key, and the
  // run ends after the last of them. Otherwise reading starts where `start`
  // positions the file (empty: the first entry of the order) and ends at
  // the end of the file, or at the first record for which `in_range` is
  // false (that record is not counted). With a range, `start` runs before
  // the range is entered (a pass the print hook writes in). Ctrl-Esc ends
  // any run; any other failure of a read goes to the fatal-error check.
  record::File* file = nullptr;
  const record::Key* key = nullptr;
  record::KeyRange range = {};
  Hook start = {};
  Test in_range = {};
  // A run over something that is not a data file: `next` reads the next
  // item and answers false after the last; `total` is shown as the total.
  Test next = {};
  long total = 0;

  // Records read but not printed (they count as processed).
  Test wanted = {};

  const ReportStructure* structure = nullptr;  // the main report
  FieldValues page_fields = {};                // fields of its page header and footer
  // The part the first structure prints as it creates (or empties) the
  // destination, a title block; none: the output starts with a lone CR.
  const ReportPart* title = nullptr;
  FieldValues title_fields = {};
  // A title block the main report itself prints before the first record,
  // on the first page (its lines count against the page length): the
  // output then starts with the lone CR and the heading follows it.
  const ReportPart* heading = nullptr;
  FieldValues heading_fields = {};
  // The parts of one wanted record (the record in the file's buffer).
  std::function<void(Program&, Printer&)> print = {};
  // Printed after the last record, and after a Ctrl-Esc too.
  const ReportPart* closing = nullptr;
  // Run once the walk has ended (the last record, a Ctrl-Esc or a failed
  // output), before the closing part: a run that writes records in
  // batches commits the last one here.
  Hook finish = {};
};

// A job is printed with Program::PrintReport(screen_flag, job).


}  // namespace brinmore::print
