// The utilities menu: the mass update of the next contact dates
// (LAST_CONTACT), a command shell and the user's RUN.BAT, each run from a
// small menu that stays open until Esc. The shell and RUN.BAT come back
// with every data file open again, keys rebuilt where they were damaged
// meanwhile.
#pragma once

namespace brinmore {

class Program;

void UT_MENU(Program& p);

// Registers UT_MENU.
void RegisterUtilities(Program& p);

}  // namespace brinmore
