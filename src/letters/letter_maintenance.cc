#include "letters/letter_maintenance.h"

#include <string>

#include "files/files.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "machinery/browse/browse.h"
#include "machinery/form/form.h"
#include "shell/program.h"

namespace brinmore {

namespace {

// The beginning of the letter text, as the lists show it.
browse::Column TextStart(int col, int width) {
  return {.col = col, .width = width, .text = [width](Program& p) {
            return std::u32string(p.LET.LETTER.view().substr(0, static_cast<std::size_t>(width)));
          }};
}

}  // namespace

void LETTER_TBL(Program& p) {
  browse::RunBrowse(p, {
      .file = &p.LET,
      .key = &p.LET.DESCKEY,
      .window = {.row = 4, .col = 1, .rows = 22, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "T13"},
      .title = U"Letter Maintenance",
      .texts = {{.row = 3, .col = 3, .text = U"Locate:"}},
      .hidden_row = 3,
      .hidden_col = 40,
      .list = {.row = 4, .col = 2, .rows = 18, .width = 78},
      .columns = {browse::ColumnOf(p.LET.DESCRIPTION, 3, 25), TextStart(30, 48)},
      .locator = {.width = 25, .row = 3, .col = 11, .field = &p.LET.DESCRIPTION},
      .form = ADD_LTR,
      .delete_form = ADD_LTR,
  });
}

void SELECT_LTR(Program& p) {
  browse::RunBrowse(p, {
      .file = &p.LET,
      .key = &p.LET.DESCKEY,
      .window = {.row = 4, .col = 1, .rows = 13, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "T13B"},
      .title = U"Select Letter",
      .texts = {{.row = 3, .col = 2, .text = U"Locate:"}},
      .hidden_row = 3,
      .hidden_col = 40,
      .list = {.row = 4, .col = 2, .rows = 9, .width = 78},
      .columns = {browse::ColumnOf(p.LET.DESCRIPTION, 2, 25), TextStart(28, 50)},
      .locator = {.width = 25, .row = 3, .col = 10, .field = &p.LET.DESCRIPTION},
      .can_add = false,
      .can_change = false,
      .can_delete = false,
      .f2 = false,
      // A list only to pick from: Ins and Del are no keys here. Refused the
      // family's way, they would beep and leave their refusal in MESSAGE,
      // where the destination dialog after the pick would show it.
      .on_key = [](Program&, browse::Browse&, screen::KeyCode k) {
        return k == screen::kIns || k == screen::kDel ? screen::kNoKey : k;
      },
  });
}

void ADD_LTR(Program& p) {
  form::RunForm(p, {
      .file = &p.LET,
      // The window's help serves the pause, where a delete opens.
      .window = {.row = 1, .col = 4, .rows = 25, .cols = 73, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "LET1"},
      .message = {2, 23},
      .labels = {{3, 5, U"Letter Description  :"}, {4, 31, U"Body of Letter"}},
      .fields = {{.row = 3, .col = 26, .picture = screen::Picture::String(25), .var = form::Bind(p.LET.DESCRIPTION),
                  .help = "LET1"},
                 {.kind = form::FieldKind::kText,
                  .row = 5,
                  .col = 5,
                  .var = form::Bind(p.LET.LETTER),
                  .help = "LET2",
                  .text = {.lines = 84, .width = 65, .box_rows = 20}}},
      .pause = {3, 60},
      // Up, Tab and Shift-Tab move within the text.
      .left_to_text = {screen::kUp, screen::kTab, screen::kShiftTab},
  });
}

}  // namespace brinmore
