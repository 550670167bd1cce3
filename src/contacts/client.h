// CLIENT: the contact list in last-name order ("Contact by Last Name"), with
// a 15-character locator on the last name. Ins adds a contact (numbered and
// added before the form opens, removed again when the form is abandoned),
// Enter and Ctrl-Enter change the highlighted one, Ctrl-C adds a copy of it,
// Del deletes it through DEL_FORM together with everything filed under its
// number. ACTION 4 on entry makes it a pick list: Enter returns ACTION 0 with
// the chosen contact in the COMPANY buffer.
#pragma once

namespace brinmore {

class Program;

void CLIENT(Program& p);

}  // namespace brinmore
