/*
 * Gives Program the contact procedures under their proc names, so that menus and p.Call can reach
 * a procedure without the header that declares it, as the Activity menu does with NOTETABLE and
 * CONTACTTABLE.
 */
#include "contacts/register.h"

#include "contacts/client.h"
#include "contacts/company.h"
#include "contacts/deletion.h"
#include "contacts/descriptions.h"
#include "contacts/notes.h"
#include "contacts/other_contacts.h"
#include "contacts/update_client.h"
#include "shell/program.h"

namespace brinmore {

// Has to run before a menu or a field rule calls one of these by name, as the description fields
// do with DESLOOKUP.
void RegisterContacts(Program& p) {
  p.Register(proc::CLIENT, CLIENT);
  p.Register(proc::COMPANY, COMPANY);
  p.Register(proc::COMPANIES, COMPANIES);
  p.Register(proc::UPDATECLIENT, UPDATECLIENT);
  p.Register(proc::MORE, MORE);
  p.Register(proc::UPD_HIS, UPD_HIS);
  p.Register(proc::DEL_FORM, DEL_FORM);
  p.Register(proc::DEL_FORMC, DEL_FORMC);
  p.Register(proc::DESLOOKUP, DESLOOKUP);
  p.Register(proc::DESC_LOOK, DESC_LOOK);
  p.Register(proc::ADD_DESC, ADD_DESC);
  p.Register(proc::CONTACT_TABL, CONTACT_TABL);
  p.Register(proc::CONTACTTABLE, CONTACTTABLE);
  p.Register(proc::UPDATCONTACT, UPDATCONTACT);
  p.Register(proc::NOTETABLE, NOTETABLE);
  p.Register(proc::CON_NOTE_TBL, CON_NOTE_TBL);
  p.Register(proc::UPDATENOTE, UPDATENOTE);
  p.Register(proc::CON_UP_NOTE, CON_UP_NOTE);
}

}  // namespace brinmore
