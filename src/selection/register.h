// The selection procedures, registered by name on the Program.
#pragma once

namespace brinmore {

class Program;

// Registers "SELECT_MENU", the four criteria forms "INPUTDESOR",
// "INPUTDESAND", "DEFINE_INPT", "ONE_INPUT", the four runs "LAST_CSZP",
// "LAST_CSZPD", "LAST_OR", "LAST_ALL" and "VIEW_LST_SEL".
void RegisterSelection(Program& p);

}  // namespace brinmore
