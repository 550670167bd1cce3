/*
 * Binds the schedule procedures to the names by which menus and other code call them.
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

// The strings must match their callers' spelling exactly: the hot list menu, for one, names
// "HOT_TBL" and "HOTBUILD" as text.
void RegisterSchedule(Program& p) {
  RegisterAppointments(p);
  p.Register("POPCAL", POPCAL);
  p.Register("DATEINPUT", DATEINPUT);
  p.Register("APT_CALNDR", APT_CALNDR);
  p.Register("APT_CALNDRM", APT_CALNDRM);
  p.Register("HIST_TBL", HIST_TBL);
  p.Register("HIS_BY_ACT", HIS_BY_ACT);
  p.Register("UPD_HIS2", UPD_HIS2);
  p.Register("FU_TBL", FU_TBL);
  p.Register("FU_UPDATE", FU_UPDATE);
  p.Register("CLIENTDATE", CLIENTDATE);
  p.Register("LAST_CONTACT", LAST_CONTACT);
  p.Register("HOT_MENU", HOT_MENU);
  p.Register("HOTBUILD", HOTBUILD);
  p.Register("HOT_TBL", HOT_TBL);
  // Registered apart because it takes a date and returns one, unlike the procedures above.
  p.RegisterDateFinder(DATEFINDER);
}

}  // namespace brinmore
