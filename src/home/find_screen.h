// FIND: the Find screen, F3 from the main menu and the top-level lists. One
// entry line and below it the hits, best first, searched again as the user
// types; Enter opens the record's own form, Esc goes back.
#pragma once

namespace brinmore {

class Program;

void FIND(Program& p);

}  // namespace brinmore
