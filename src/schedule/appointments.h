// Appointments: the day lists opened from the two calendars and the two
// appointment forms. At most one appointment stands at a date and time.
//
// The day lists take their day from APP:DATE as the calendar leaves it. The
// contact's list (APPOINT_TBL) adds through APPOINT_FRM, which files the new
// appointment under the contact in the COMPANY buffer with the contact's
// details; the main calendar's list (APPT_TBL2) adds through APPT_FRM2, where
// the details are typed in. Both change and delete through APPT_FRM2.
#pragma once

#include <string>

namespace brinmore {

class Program;

void APPOINT_TBL(Program& p);
void APPT_TBL2(Program& p);
void APPOINT_FRM(Program& p);
void APPT_FRM2(Program& p);

// The day lists, the forms and the appointment report (APPT_PRT), by name.
void RegisterAppointments(Program& p);

namespace schedule {

// The text of the "Appoint" history record: the date (mm/dd/yy), the time
// (hours and minutes with AM/PM) and the comment, cut to 45 characters.
std::u32string AppointmentHistoryText(int32_t date, int32_t time, std::u32string_view comment);

}  // namespace schedule

}  // namespace brinmore
