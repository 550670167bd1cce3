// The description strings a contact's six descriptions are chosen from.
//
// DESLOOKUP: the description list, opened by the contact form with ACTION 4
//   (lookup) and the typed text in DSC:DESCRIPTION; ACTION 0 on return with
//   the chosen description in the DESCRIP buffer, any other value when the
//   user cancelled. Ins adds a description through ADD_DESC.
// DESC_LOOK: the same list from the menus, where Ins is refused.
// ADD_DESC: the one-field form that adds, changes or deletes a description.
#pragma once

namespace brinmore {

class Program;

void DESLOOKUP(Program& p);
void DESC_LOOK(Program& p);
void ADD_DESC(Program& p);

}  // namespace brinmore
