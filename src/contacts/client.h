// CLIENT: the contact list in last-name order ("Contact by Last Name"), with
// a 15-character locator on the last name. Ins adds a contact (numbered and
// added before the form opens, removed again when the form is abandoned),
// Enter and Ctrl-Enter change the highlighted one, Ctrl-C adds a copy of it,
// Del deletes it through DEL_FORM together with everything filed under its
// number. ACTION 4 on entry makes it a pick list: Enter returns ACTION 0 with
// the chosen contact in the COMPANY buffer.
#pragma once

#include "machinery/browse/browse.h"

namespace brinmore {

class Program;

void CLIENT(Program& p);

namespace contacts {

// What every contact list over COMPANY shares: the contact form, the delete
// warning with the dependents cascade, numbering and pre-adding, and the
// Ctrl-C copy that leaves the selection mark behind.
browse::BrowseMember ContactList(Program& p);

// The name column: "Last, First".
std::u32string ContactName(const data::CompanyFile& c);

}  // namespace contacts
}  // namespace brinmore
