/*
 * Shows a three-item window and runs the chosen entry: the first by its procedure id, the other
 * two through callbacks that hand G_RUNPROC a program name.
 */
#include "utilities/utilities_menu.h"

#include "machinery/menu/menu.h"
#include "shell/program.h"
#include "shell/startup.h"

namespace brinmore {

void UT_MENU(Program& p) {
  menu::RunMenu(p, {
      .window = {.row = 4, .col = 46, .rows = 7, .cols = 35, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "UTHELP"},
      .at = {4, 6},
      .items = {{.text = U"Update Next Contact Date", .procedure = proc::LAST_CONTACT},
                {.text = U"Go to DOS", .run = [](menu::Menu& m) { G_RUNPROC(m.p(), "COMMAND.COM"); }},
                {.text = U"Execute RUN.BAT File", .run = [](menu::Menu& m) { G_RUNPROC(m.p(), "RUN.BAT"); }}},
      .paint = [](menu::Menu& m) { m.window().Center(2, U"Utilities Menu"); },
  });
}

// Ties the id to the function, so callers can open the menu by id.
void RegisterUtilities(Program& p) { p.Register(proc::UT_MENU, UT_MENU); }

}  // namespace brinmore
