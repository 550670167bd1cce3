/*
 * Describes the Selection Menu and hands it to the menu machinery. The two purpose flags are set
 * before the menu opens and read by a run when its pass is over, so a selection made from here
 * goes on to VIEW_LST_SEL.
 */
#include "selection/select_menu.h"

#include "text/text.h"
#include "machinery/menu/menu.h"
#include "shell/program.h"

namespace brinmore {

void SELECT_MENU(Program& p) {
  p.SEL_FOR_VIEW = U"Y";
  p.SEL_FOR_LABELS = U"N";
  menu::RunMenu(p, {
      .window = {.row = 4, .col = 42, .rows = 14, .cols = 39, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "SELMENU"},
      .at = {5, 4},
      .menu = {.width = 34, .rows = {5, 9, 10, 11, 12}},
      .items = {{.text = U"View Last Selection", .procedure = proc::VIEW_LST_SEL},
                {.text = U"ONE Description of Four", .procedure = proc::INPUTDESOR},
                {.text = U"ALL Descriptions of Four", .procedure = proc::INPUTDESAND},
                {.text = U"City-State-ZIP-Phone", .procedure = proc::DEFINE_INPT},
                {.text = U"City-State-ZIP-Phone + Desc String", .procedure = proc::ONE_INPUT}},
      .paint =
          [](menu::Menu& m) {
            screen::Window& w = m.window();
            w.Center(2, U"Selection Menu");
            // The caption sits in the line that parts viewing from making.
            w.Separator(7, screen::Border::kSingle);
            // Centres the 22-character caption in the 39 columns: 17 / 2 + 1 gives column 9, with
            // 8 columns free before it and 9 after. It is written after the separator, which would
            // otherwise cover it.
            w.Write(7, (39 - 22) / 2 + 1, U" CREATE NEW SELECTION ");
            for (int row = 9; row <= 12; ++row) w.Write(row, 3, U"│");
          },
  });
}

}  // namespace brinmore
