// The contact form and what it opens.
//
// UPDATECLIENT: the form of one COMPANY record (a primary contact with its
//   company), a member of the form machinery. Entered with ACTION 1 (add the
//   record in the buffer), 5 (complete a record the list has already added;
//   written with PUT, shown as an add), 2 (change the current record; editing
//   starts in Last Contact) or 4 (view). ACTION 0 on return when the record
//   was written (a view: confirmed); otherwise ACTION as it was on entry.
//   F2 logs a phone call (UPD_HIS), F10 opens the Activity menu (MORE); both
//   keep ACTION and the field the user was in.
// MORE: the Activity menu of the contact in the COMPANY buffer (notes, other
//   contacts, follow-ups, calendar, history, letter), open until Esc.
// UPD_HIS: the "Phone Call" window: adds one "Phone" HISTORY record for the
//   contact in the COMPANY buffer, dated today. The contact's Last Contact
//   date is left as it is.
#pragma once

namespace brinmore {

class Program;

void UPDATECLIENT(Program& p);
void MORE(Program& p);
void UPD_HIS(Program& p);

}  // namespace brinmore
