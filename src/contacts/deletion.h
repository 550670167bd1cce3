// The delete warnings of the contact lists: DEL_FORM for a primary contact
// (COMPANY buffer), DEL_FORMC for an other contact (CONTACT buffer). Each is
// a member of the form machinery entered with ACTION 3; ACTION 0 on return
// means the record was deleted, and the calling list then removes the
// dependents; 3 that the user backed out and nothing was written.
//
// A record another station deleted first counts as deleted (ACTION 0,
// nothing written). Should its number have been given to a new record
// meanwhile, COM:NUMBER / CON:NUMBER is 0 on return, so that the list's
// cascade leaves the new record's dependents alone.
#pragma once

namespace brinmore {

class Program;

void DEL_FORM(Program& p);
void DEL_FORMC(Program& p);

}  // namespace brinmore
