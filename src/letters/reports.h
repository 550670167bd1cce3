// The reports menu and its four reports, each a print run over one file:
//
//   RPT_MENU     "Reports & Letters": the reports, the appointment list and
//                the letter procedures, by name
//   RPT_INPUT    "C o n t a c t   I n f o": picks a contact, then CALL_RPT
//   CALL_RPT     one contact with its other contacts, three lines each,
//                under a 36-line page header (page length 22)
//   NOTE_INPUT   "N o t e s   R e p o r t": picks a contact, then NOTE_RPT
//   NOTE_RPT     the notes of one contact (its other contacts' included),
//                oldest first (page length 58)
//   CON_LIST     the phone directory: one line per contact by last name
//   NXTCALL_RPT  the contacts due for a call in a date range (DATEINPUT)
//
// Each report creates its destination with a title block (or a lone
// carriage return), then appends the main report.
#pragma once

namespace brinmore {

class Program;

void RPT_MENU(Program& p);
void RPT_INPUT(Program& p);
void NOTE_INPUT(Program& p);
void CALL_RPT(Program& p);
void NOTE_RPT(Program& p);
void CON_LIST(Program& p);
void NXTCALL_RPT(Program& p);

}  // namespace brinmore
