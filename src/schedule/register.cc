/*
 * Ties the names of the scheduling procedures to their functions on the Program, which is all that
 * happens here: no procedure runs and no file is touched.
 */
#include "schedule/register.h"

#include "schedule/appointment_calendar.h"
#include "schedule/appointments.h"
#include "schedule/date_finder.h"
#include "schedule/date_input.h"
#include "schedule/follow_ups.h"
#include "schedule/history.h"
#include "schedule/next_contact.h"
#include "schedule/hot_list.h"
#include "shell/program.h"

namespace brinmore {

void RegisterSchedule(Program& p) {
  RegisterAppointments(p);
  p.Register(proc::POPCAL, POPCAL);
  p.Register(proc::DATEINPUT, DATEINPUT);
  p.Register(proc::APT_CALNDR, APT_CALNDR);
  p.Register(proc::APT_CALNDRM, APT_CALNDRM);
  p.Register(proc::HIST_TBL, HIST_TBL);
  p.Register(proc::HIS_BY_ACT, HIS_BY_ACT);
  p.Register(proc::UPD_HIS2, UPD_HIS2);
  p.Register(proc::FU_TBL, FU_TBL);
  p.Register(proc::FU_UPDATE, FU_UPDATE);
  p.Register(proc::CLIENTDATE, CLIENTDATE);
  p.Register(proc::LAST_CONTACT, LAST_CONTACT);
  p.Register(proc::HOT_MENU, HOT_MENU);
  p.Register(proc::HOTBUILD, HOTBUILD);
  p.Register(proc::HOT_TBL, HOT_TBL);
  // The date finder goes in through a registration call of its own and without a proc:: name,
  // unlike the procedures above.
  p.RegisterDateFinder(DATEFINDER);
}

}  // namespace brinmore
