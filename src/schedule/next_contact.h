// The next contact date of every contact (COM:NEXTCONTACT): the list of the
// contacts due in a date range, and the mass update of the dates that have
// come due.
#pragma once

#include <cstdint>

namespace brinmore {

class Program;

// CLIENTDATE: asks for a date range (DATEINPUT; leaving it keeps the range
// it offered) and lists the contacts whose next contact date lies in it, in
// COM:NEXTKEY order, with the number of them in the window's top line. A
// contact without a date (0) is listed only when the range starts at 0.
// Ins, Enter and Del add, change and delete contacts as the contact list
// does (UPDATECLIENT, DEL_FORM, numbered and pre-added, dependents removed).
void CLIENTDATE(Program& p);

// LAST_CONTACT: asks for a date (shown from RANGE_FROM, left there) and,
// once the prompt is confirmed, moves every next contact date from the first
// day up to today to that date in one pass; 0 removes them. Esc and Ctrl-Esc
// leave without changing a record.
void LAST_CONTACT(Program& p);

namespace schedule {

// The number of contacts whose next contact date lies within RANGE_FROM ..
// RANGE_TO. Leaves the COMPANY buffer and its position undefined.
int64_t CountDue(Program& p);

// Moves every next contact date d with 0 < d <= today to RANGE_FROM, as one
// stream pass written out at its end; returns the number of contacts moved.
// A file error other than the end of the file goes to CHKERR.
int64_t MoveDueDates(Program& p);

}  // namespace schedule
}  // namespace brinmore
