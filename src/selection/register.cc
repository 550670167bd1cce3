/*
 * Enters the selection procedures in the Program's name table, through which the menu and the runs
 * start one another by Call. A name left out here would only bring up Call's notice.
 */
#include "selection/register.h"

#include "selection/criteria_forms.h"
#include "selection/run.h"
#include "selection/select_menu.h"
#include "selection/view_lst_sel.h"
#include "shell/program.h"

namespace brinmore {

void RegisterSelection(Program& p) {
  p.Register("SELECT_MENU", SELECT_MENU);
  p.Register("INPUTDESOR", INPUTDESOR);
  p.Register("INPUTDESAND", INPUTDESAND);
  p.Register("DEFINE_INPT", DEFINE_INPT);
  p.Register("ONE_INPUT", ONE_INPUT);
  p.Register("LAST_CSZP", LAST_CSZP);
  p.Register("LAST_CSZPD", LAST_CSZPD);
  p.Register("LAST_OR", LAST_OR);
  p.Register("LAST_ALL", LAST_ALL);
  p.Register("VIEW_LST_SEL", VIEW_LST_SEL);
}

}  // namespace brinmore
