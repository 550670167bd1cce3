// The main menu: the home screen from which every function is reached. It
// stands above the machinery it runs on and reaches every subsystem by
// procedure name; the main procedure of the shell calls it by name too.
#pragma once

namespace brinmore {

class Program;

// Runs until the user chooses "Quit".
void MAIN_MENU(Program& p);

// Registers MAIN_MENU for the main procedure, and FIND.
void RegisterHome(Program& p);

}  // namespace brinmore
