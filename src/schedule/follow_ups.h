// Follow-ups: dated tasks planned for one contact, each carrying copies of
// the contact's name and company for the hot list, taken afresh every time
// the form opens.
//
//   FU_TBL     "Follow-Up" of the Activity menu: the follow-ups of the
//              contact in the COMPANY buffer, by date (undated ones first)
//   FU_UPDATE  "Regular Scheduled Follow Up", the form that adds, changes
//              and deletes them
#pragma once

namespace brinmore {

class Program;

void FU_TBL(Program& p);
void FU_UPDATE(Program& p);

}  // namespace brinmore
