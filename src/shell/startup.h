// Start-up: the main procedure, opening (and repairing) the ten data files,
// and running an external command with the files reopened afterwards.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmore {

class Program;

// The main procedure: sets the colours and the help file, the lock retries,
// opens the ten files, runs the main menu (MAIN_MENU, called by name) and
// returns when the user quits.
// before_menu, when given, runs between opening the files and the menu (a
// developer's hook to try a procedure no menu reaches yet).
void MainProcedure(Program& p, const std::function<void(Program&)>& before_menu = {});

// Opens the ten data files in their fixed order (closing each first, so it
// can run again at any time), for sharing when the multi-user setting is
// "M". Keys that must be rebuilt are rebuilt on the spot with a message on
// row 25; any other failure ends the program through CHKERR.
void G_OPENFILES(Program& p);

// Runs "COMMAND.COM" (the user's interactive shell: $SHELL, else /bin/sh) or
// "RUN.BAT" (the batch file of the working directory, through /bin/sh) on a
// blank screen with the data files closed, and waits for it; then reopens
// every data file and brings the screen back.
void G_RUNPROC(Program& p, std::string_view command);

// Runs program (a path) with args in the data directory, the terminal in
// its normal mode meanwhile and the screen brought back after, and waits
// for it. False when it could not be started.
bool RunAndWait(Program& p, const std::string& program, const std::vector<std::string>& args);

}  // namespace brinmore
