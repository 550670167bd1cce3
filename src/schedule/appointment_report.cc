// APPT_PRT: the appointments of a date range, printed through the program's
// print run.
#include "schedule/appointment_report.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "text/dates.h"
#include "files/files.h"
#include "text/text.h"
#include "machinery/action.h"
#include "machinery/print/print_job.h"
#include "shell/program.h"

namespace brinmore {

namespace {

constexpr int kCommentLineWidth = 40;
const std::string kUnderline(80, '_');

// The title block, the first part of the report (after the lone CR that
// creates the destination, so the first appointment's blank line is a
// plain CR LF like every other):
//   1  "A P P O I N T M E N T S" at 30
//   2  "FROM" at 39
//   3  the first day at 30, "THRU" at 39, the last day at 44
//   4  80 underscores
const print::ReportPart kTitle{
    .lines = {std::string(29, ' ') + "A P P O I N T M E N T S", std::string(38, ' ') + "FROM",
              std::string(38, ' ') + "THRU", kUnderline},
    .fields = {{.name = "FROM", .line = 3, .column = 30, .width = 8},
               {.name = "TO", .line = 3, .column = 44, .width = 8}},
};

// One appointment, 8 lines: a blank line; the weekday; the date written out
// and the name at 29; the time and the company; the street; city, state and
// ZIP; the two phones and the extension in brackets (58-63); the first line
// of the comment.
const print::ReportPart kAppointment{
    .lines = {"", "", "", "", "", "", std::string(57, ' ') + "[    ]", ""},
    .fields = {{.name = "WEEKDAY", .line = 2, .column = 1, .width = 9},
               {.name = "DATE", .line = 3, .column = 1, .width = 21},
               {.name = "NAME", .line = 3, .column = 29, .width = 35},
               {.name = "TIME", .line = 4, .column = 1, .width = 7},
               {.name = "COMPANY", .line = 4, .column = 29, .width = 35},
               {.name = "STREET", .line = 5, .column = 29, .width = 30},
               {.name = "CITYSTATEZIP", .line = 6, .column = 29, .width = 35},
               {.name = "COMPHONE", .line = 7, .column = 29, .width = 12},
               {.name = "CONPHONE", .line = 7, .column = 45, .width = 12},
               {.name = "EXT", .line = 7, .column = 59, .width = 4},
               {.name = "COMMENT", .line = 8, .column = 29, .width = kCommentLineWidth}}};

// A further line of the comment, at 29.
const print::ReportPart kCommentLine{
    .lines = {""}, .fields = {{.name = "COMMENT", .line = 1, .column = 29, .width = kCommentLineWidth}}};

const print::ReportPart kEndOfAppointment{.lines = {kUnderline}};

const print::ReportStructure kAppointments{.page_length = 59};

std::string CommentLine(const files::AppointFile& a, int line) {
  const std::u32string_view memo = a.COMMENT.view();
  const std::size_t from = static_cast<std::size_t>((line - 1) * kCommentLineWidth);
  if (from >= memo.size()) return "";
  return ToUtf8(memo.substr(from, kCommentLineWidth));
}

void PrintAppointment(Program& p, print::Printer& out) {
  const files::AppointFile& a = p.APP;
  const int32_t date = a.DATE.get();
  out.Print(kAppointment, print::FieldMap({
                              {"WEEKDAY", dates::DayNameLong(dates::Weekday(date))},
                              {"DATE", dates::FormatLongDate(date)},
                              {"NAME", a.NAME.str()},
                              {"TIME", dates::FormatTime(a.TIME.get())},
                              {"COMPANY", a.COMPANY.str()},
                              {"STREET", a.STREET.str()},
                              {"CITYSTATEZIP", a.CITYSTATEZIP.str()},
                              {"COMPHONE", a.COMPHONE.str()},
                              {"CONPHONE", a.CONPHONE.str()},
                              {"EXT", a.EXT.str()},
                              {"COMMENT", CommentLine(a, 1)},
                          }));
  // Lines 2 up to the last one with text, blank ones between included.
  const int lines = a.COMMENT.lines();
  int last = 1;
  for (int line = 2; line <= lines; ++line)
    if (!Trim(CommentLine(a, line)).empty()) last = line;
  for (int line = 2; line <= last; ++line)
    out.Print(kCommentLine, print::FieldMap({{"COMMENT", CommentLine(a, line)}}));
  out.Print(kEndOfAppointment);
}

}  // namespace

void APPT_PRT(Program& p) {
  // DATEINPUT answers kDone only when the range is confirmed; leaving it
  // otherwise leaves the report too.
  p.ACTION = action::kChange;
  p.Call(proc::DATEINPUT);
  if (p.ACTION != action::kDone) return;
  p.PrintReport(p.screen_flags["APPT_PRT"],
                {
                    .file = &p.APP,
                    .key = &p.APP.DATETIMEKEY,
                    .wanted = [](Program& p) { return p.APP.DATE >= p.RANGE_FROM && p.APP.DATE <= p.RANGE_TO; },
                    .structure = &kAppointments,
                    .heading = &kTitle,
                    .heading_fields = print::FieldMap({{"FROM", dates::FormatDate(p.RANGE_FROM)},
                                                       {"TO", dates::FormatDate(p.RANGE_TO)}}),
                    .print = PrintAppointment,
                });
}

}  // namespace brinmore
