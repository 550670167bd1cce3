// The contact history: one HISTORY record per telephone call, appointment
// made or letter printed, with its day, its kind ("Appoint", "Phone",
// "Letter") and a line of text.
//
//   HIST_TBL    "History" of the Activity menu: the history of the contact in
//               the COMPANY buffer, by date
//   HIS_BY_ACT  "History by Activity" of the main menu: the whole history of
//               the kind chosen on the "Select Activity:" menu above the list
//   UPD_HIS2    the form both change and delete entries through
//
// Entries are written where the work is done (the phone call of the contact
// form, the appointment form, the letter printing); these lists never add.
#pragma once

namespace brinmore {

class Program;

void HIST_TBL(Program& p);
void HIS_BY_ACT(Program& p);
void UPD_HIS2(Program& p);

}  // namespace brinmore
