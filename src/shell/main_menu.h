// The main menu: the home screen from which every function is reached.
#pragma once

namespace brinmore {

class Program;

// Runs until the user chooses "Quit".
void MAIN_MENU(Program& p);

}  // namespace brinmore
