// The prompts every screen shares, and the one fatal-error path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "screen/screen.h"

namespace brinmore {

class Program;

// "Lose Changes?": "Y" leave without saving (Ctrl-Esc), "S" save and leave
// (Ctrl-Enter), "N" go on editing (any other key). Esc is ignored.
std::string ABORTEDITYN_(Program& p);

// The pending request of a form, by ACTION: 1 "Record will be Added",
// 2 "Record will be Changed", 3 "Press Enter to Delete",
// 4 "Press <Enter> to Continue"; any other value "0".
std::u32string ACTIONMSG_(const Program& p);

// Shows text centred on the row-25 status window, beeps when beep is given
// and not 0, and waits for one key, which it returns so that the caller can
// look at it (Esc to abort, for instance).
screen::KeyCode PAUSEMSG_(Program& p, std::u32string_view text, std::optional<int> beep = std::nullopt);

// STATUS_SCREEN: the one-line window on row 25 (black on light grey) whose
// only field is STATUS_TEXT, used by PAUSEMSG_ and by every print run.
class StatusScreen {
 public:
  explicit StatusScreen(Program& p);
  // Puts text, centred in 80 columns, into STATUS_TEXT and shows it.
  void Show(std::u32string_view text);
  screen::Window& window() { return window_; }

 private:
  Program& p_;
  screen::Window window_;
};

// Installs the station's way of waiting for another station: once a file
// or record has been busy for a second, row 25 says the station is waiting,
// until the wait ends; Ctrl-Esc meanwhile gives up (the operation then fails
// as a lock conflict, having written nothing).
void ShowWaitsForOtherStations(Program& p);

// "No Records Available!" with a beep.
void NORECS(Program& p);

// The fatal-error check after a file operation: with the engine's error code
// 0 it returns at once; otherwise it appends an entry to ERROR.LOG, shows the
// STOP! window with the engine's message and the position text, beeps three
// times, waits for a key and ends the program with exit code 1.
void CHKERR(Program& p, std::string_view position);

// The position text of the calling statement, "module line": the support
// person's only clue to where an error happened.
#define BRINMORE_HERE ::brinmore::PositionText(__FILE__, __LINE__)
std::string PositionText(std::string_view file, int line);

// ERROR.LOG entries are 70 bytes:
//
//   offset  width  content
//    0       8     date, yy/mm/dd
//    8       5     time of day, hh:mm
//   13       2     error code, 16-bit little-endian
//   15      40     the engine's error message, blank-padded
//   55      15     the first 15 characters of the position text
constexpr int kErrorLogEntrySize = 70;
std::string ErrorLogEntry(int32_t today, int32_t time_of_day, int code, std::string_view message,
                          std::string_view position);

}  // namespace brinmore
