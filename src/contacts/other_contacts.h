// The other contacts: people at a contact's company besides the primary
// contact, each a CONTACT record filed under the company's COM:NUMBER.
//
//   CONTACT_TABL   "Other Contacts" of the main menu: every other contact in
//                  last-name order with its company; adding is not allowed
//   CONTACTTABLE   "Others" of the Activity menu: the other contacts of the
//                  contact in the COMPANY buffer; Ins numbers a new one and
//                  adds it under that contact before the form opens
//   UPDATCONTACT   the form of one other contact ("Others"); F10 its notes
//
// A delete goes through DEL_FORMC and then removes that other contact's notes.
#pragma once

namespace brinmore {

class Program;

void CONTACT_TABL(Program& p);
void CONTACTTABLE(Program& p);
void UPDATCONTACT(Program& p);

}  // namespace brinmore
