// The contact procedures by name, for the menus and the other subsystems:
// CLIENT, COMPANY, COMPANIES, UPDATECLIENT, MORE, UPD_HIS, DEL_FORM,
// DEL_FORMC, DESLOOKUP, DESC_LOOK and ADD_DESC.
#pragma once

namespace brinmore {

class Program;

void RegisterContacts(Program& p);

}  // namespace brinmore
