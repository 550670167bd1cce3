// The full-screen appointment calendars: a month of six weeks by seven days
// with "APPT" on the days that have a timed appointment; Enter opens the
// chosen day's appointment list. The day list is called by name, so it
// finds its day in APP:DATE of an otherwise cleared APPOINT buffer (an empty
// cell stands for day 0, the last day of the month before).
#pragma once

namespace brinmore {

class Program;

// From a contact's extra menu, on the whole screen; Enter opens APPOINT_TBL.
void APT_CALNDR(Program& p);
// From the main menu, 22 rows from screen row 4; Enter opens APPT_TBL2.
void APT_CALNDRM(Program& p);

}  // namespace brinmore
