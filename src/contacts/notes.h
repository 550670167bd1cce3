// Dated notes, ten lines of fifty characters, about a contact (NTS:COMNUMBER)
// and, when written from an other contact's form, about that other contact
// too (NTS:CONNUMBER; 0 otherwise), so that such a note is listed both among
// the other contact's notes and among its company's.
//
//   NOTETABLE     "Notes" of the Activity menu: the notes of the contact in
//                 the COMPANY buffer, by date; UPDATENOTE adds, changes and
//                 deletes
//   CON_NOTE_TBL  F10 in the other-contact form: the notes of the other
//                 contact in the CONTACT buffer; CON_UP_NOTE is its form
#pragma once

namespace brinmore {

class Program;

void NOTETABLE(Program& p);
void CON_NOTE_TBL(Program& p);
void UPDATENOTE(Program& p);
void CON_UP_NOTE(Program& p);

}  // namespace brinmore
