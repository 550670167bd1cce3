#include "schedule/register.h"

#include "schedule/appointment_calendar.h"
#include "schedule/date_finder.h"
#include "schedule/date_input.h"
#include "shell/program.h"

namespace brinmore {

void RegisterSchedule(Program& p) {
  p.Register("POPCAL", POPCAL);
  p.Register("DATEINPUT", DATEINPUT);
  p.Register("APT_CALNDR", APT_CALNDR);
  p.Register("APT_CALNDRM", APT_CALNDRM);
  p.RegisterDateFinder(DATEFINDER);
}

}  // namespace brinmore
