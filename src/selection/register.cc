/*
 * Binds the selection menu, the criteria forms, the runs and the list of marked contacts to their
 * names, so that menus and other procedures reach them through Program::Call. Registering a name
 * again replaces its procedure.
 */
#include "selection/register.h"

#include "selection/criteria_forms.h"
#include "selection/run.h"
#include "selection/select_menu.h"
#include "selection/view_lst_sel.h"
#include "shell/program.h"

namespace brinmore {

void RegisterSelection(Program& p) {
  p.Register(proc::SELECT_MENU, SELECT_MENU);
  p.Register(proc::INPUTDESOR, INPUTDESOR);
  p.Register(proc::INPUTDESAND, INPUTDESAND);
  p.Register(proc::DEFINE_INPT, DEFINE_INPT);
  p.Register(proc::ONE_INPUT, ONE_INPUT);
  p.Register(proc::LAST_CSZP, LAST_CSZP);
  p.Register(proc::LAST_CSZPD, LAST_CSZPD);
  p.Register(proc::LAST_OR, LAST_OR);
  p.Register(proc::LAST_ALL, LAST_ALL);
  p.Register(proc::VIEW_LST_SEL, VIEW_LST_SEL);
}

}  // namespace brinmore
