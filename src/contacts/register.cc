/*
 * Binds the contact procedures to the names by which menu items and Program::Call reach them.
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

// The strings must match the callers letter for letter: DESLOOKUP, DEL_FORMC and CON_NOTE_TBL are
// reached through Call, and the Activity menu names NOTETABLE and CONTACTTABLE, so a name changed
// here has to change there too.
void RegisterContacts(Program& p) {
  p.Register("CLIENT", CLIENT);
  p.Register("COMPANY", COMPANY);
  p.Register("COMPANIES", COMPANIES);
  p.Register("UPDATECLIENT", UPDATECLIENT);
  p.Register("MORE", MORE);
  p.Register("UPD_HIS", UPD_HIS);
  p.Register("DEL_FORM", DEL_FORM);
  p.Register("DEL_FORMC", DEL_FORMC);
  p.Register("DESLOOKUP", DESLOOKUP);
  p.Register("DESC_LOOK", DESC_LOOK);
  p.Register("ADD_DESC", ADD_DESC);
  p.Register("CONTACT_TABL", CONTACT_TABL);
  p.Register("CONTACTTABLE", CONTACTTABLE);
  p.Register("UPDATCONTACT", UPDATCONTACT);
  p.Register("NOTETABLE", NOTETABLE);
  p.Register("CON_NOTE_TBL", CON_NOTE_TBL);
  p.Register("UPDATENOTE", UPDATENOTE);
  p.Register("CON_UP_NOTE", CON_UP_NOTE);
}

}  // namespace brinmore
