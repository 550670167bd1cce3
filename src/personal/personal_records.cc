/*
 * Describes two screens over the record in p.PER and leaves running them to the shared browse and
 * form code. The list names PER_UPDATE as its form both for editing and for deleting, so one form
 * serves every change. Both screens work out the weekday from PER.DATE instead of storing it.
 */
#include "personal/personal_records.h"

#include <string>

#include "text/dates.h"
#include "files/files.h"
#include "text/text.h"
#include "machinery/browse/browse.h"
#include "machinery/form/form.h"
#include "common/weekday.h"
#include "shell/program.h"

namespace brinmore {

using screen::Border;
using screen::Picture;

namespace {

// PER_UPDATE's window rows and columns.
constexpr int kDateRow = 5;
// Leaves room for a three-letter day between the label, which ends in column 7, and the date field
// in column 13.
constexpr int kDayCol = 9;

std::u32string DayName(int32_t date, bool upper) {
  return common::WeekdayName(date, upper ? common::WeekdayStyle::kUpper3 : common::WeekdayStyle::kShort3);
}

// The text's first line: a text of several lines would otherwise show the
// start of its second line at the end of the row.
std::u32string FirstLine(Program& p) {
  const std::u32string_view note = p.PER.NOTE.view();
  // substr stops at the end of a shorter text, so an empty note gives an empty string.
  return std::u32string(note.substr(0, static_cast<std::size_t>(p.PER.NOTE.line_width())));
}

// Reads PER.DATE afresh on each call. The form uses it as both paint and before_key, so the day
// written matches the date held at that moment.
void ShowDayName(form::Form& f) { f.window().Write(kDateRow, kDayCol, DayName(f.p().PER.DATE, true)); }

}  // namespace

// The column functions get no row argument: they read whatever record p.PER holds when called. The
// last column ends at 76 (24 + 53 - 1), as does the list itself (4 + 73 - 1).
void PER_RECORDS(Program& p) {
  browse::RunBrowse(p, {
      .file = &p.PER,
      .key = &p.PER.DATEKEY,
      .window = {.row = 4, .rows = 22, .cols = 80, .attr = screen::kYellowOnBlue, .border = Border::kDouble,
                 .help = "T14"},
      .title = U"Personal Records",
      .separators = {3},
      .list = {.row = 4, .col = 4, .rows = 18, .width = 73},
      .columns = {{.col = 5, .width = 3, .text = [](Program& p) { return DayName(p.PER.DATE, false); }},
                  {.col = 9, .width = 11,
                   .text = [](Program& p) { return FromUtf8(dates::FormatAbbrevDate(p.PER.DATE)); }},
                  {.col = 24, .width = 53, .text = FirstLine}},
      .form = PER_UPDATE,
      .delete_form = PER_UPDATE,
  });
}

void PER_UPDATE(Program& p) {
  form::RunForm(p, {
      .file = &p.PER,
      .window = {.row = 3, .col = 10, .rows = 20, .cols = 61, .attr = screen::kYellowOnBlue,
                 .border = Border::kDouble, .help = "PER1"},
      .message = {3, 0},
      .labels = {{kDateRow, 3, U"Date:"}, {7, 3, U"NOTE:"}},
      .fields = {{.row = kDateRow,
                  .col = kDayCol + 4,
                  .picture = Picture::Date(),
                  .var = form::Bind(p.PER.DATE),
                  .help = "PER1",
                  // A reminder without a date would never come due.
                  .rule =
                      [](form::Form& f) {
                        // Zero is the empty date; any other value passes without a further check
                        // here.
                        if (f.p().PER.DATE != 0) return;
                        f.p().screen.Beep();
                        f.Stay();
                      }},
                 {.kind = form::FieldKind::kText,
                  .row = 7,
                  .col = 9,
                  .var = form::Bind(p.PER.NOTE),
                  .text = {.lines = 12, .width = 50, .box_rows = 12}}},
      .pause = {19, 59},
      .left_to_text = {screen::kUp},
      .before_key = ShowDayName,
      .paint = ShowDayName,
  });
}

}  // namespace brinmore
