/*
 * Builds one form from two date lines, each an entry followed by its weekday and the date written
 * out. The entries work directly on the program's RANGE_FROM and RANGE_TO, while the weekday texts
 * are locals that the form's key hook refills from those dates.
 */
#include "schedule/date_input.h"

#include <string>

#include "text/dates.h"
#include "text/text.h"
#include "machinery/form/form.h"
#include "common/weekday.h"
#include "shell/program.h"

namespace brinmore {

using screen::Binding;
using screen::Picture;

namespace {

// The weekday beside a date entry; blank while the entry holds no date.
std::u32string WeekdayOf(int32_t date) { return common::WeekdayName(date, common::WeekdayStyle::kUpper3); }

// A date of the range: the entry, then its weekday and the date written out.
std::vector<form::FormField> DateLine(int row, std::u32string label, int32_t& date, std::u32string& weekday,
                                      std::string help) {
  return {{.row = row, .col = 25, .picture = Picture::Date(), .var = Binding(date), .help = std::move(help),
           .label = std::move(label), .label_col = 4},
          {.kind = form::FieldKind::kDisplay, .row = row, .col = 37, .picture = Picture::String(3),
           .var = Binding(weekday, 3)},
          {.kind = form::FieldKind::kDisplay, .row = row, .col = 41, .picture = Picture::AbbrevDate(),
           .var = Binding(date)}};
}

}  // namespace

void DATEINPUT(Program& p) {
  // Both defaults are stored before the form opens, so even leaving it with Esc replaces the range
  // of an earlier call.
  p.RANGE_FROM = p.Today();
  p.RANGE_TO = p.Today() + 7;
  // The fields and the hook refer to these strings, so they must live until RunForm returns.
  std::u32string from_weekday;
  std::u32string to_weekday;
  std::vector<form::FormField> fields = DateLine(4, U"Input Starting Date :", p.RANGE_FROM, from_weekday, "M1");
  for (form::FormField& f : DateLine(5, U"Input Ending Date   :", p.RANGE_TO, to_weekday, "M2"))
    fields.push_back(std::move(f));

  form::RunForm(p, {
      .window = {.row = 10, .col = 12, .rows = 8, .cols = 55, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .title = U"Input Date Range", .help = "DATEINPUT"},
      .message = {0, 0},
      .fields = std::move(fields),
      .pause = {7, 10},
      .pause_prompt = U"\"ENTER\" to Continue - \"ESC\" to Backup",
      .pause_confirms = true,
      .before_key =
          [&](form::Form& f) {
            // The weekdays are separate strings that do not follow the dates by themselves; both
            // are refilled before Redisplay so that it shows the new text.
            from_weekday = WeekdayOf(p.RANGE_FROM);
            to_weekday = WeekdayOf(p.RANGE_TO);
            f.Redisplay();
          },
  });
}

}  // namespace brinmore
