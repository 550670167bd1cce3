#include "selection/register.h"

#include "selection/run.h"
#include "shell/program.h"

namespace brinmore {

void RegisterSelection(Program& p) {
  p.Register("LAST_CSZP", LAST_CSZP);
  p.Register("LAST_CSZPD", LAST_CSZPD);
  p.Register("LAST_OR", LAST_OR);
  p.Register("LAST_ALL", LAST_ALL);
}

}  // namespace brinmore
