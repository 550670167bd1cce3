// GETDEVICE_: the dialog that asks where a report, letter or label run goes.
#pragma once

#include <cstdint>

namespace brinmore {
class Program;
}

namespace brinmore::letters {

// Asks for the destination of a print run: "Printer" (a port, "LPT1" when
// none is picked), "Screen" or "Disk" (a file name, never one ending in
// ".DAT", which would be a data file, nor one of the files kept beside it).
//
// The caller sets ACTION to 2 first. When the user confirms, ACTION becomes
// 0, RPT_DEVICE names the destination ("LPT1".."LPT4", "CON" for the screen,
// or the file name as typed) and screen_flag is 1 for "Screen", else 0.
// When the dialog is cancelled (Esc out of the first field, or Ctrl-Esc)
// ACTION, RPT_DEVICE and screen_flag are left as they were.
//
// With `mail` (the letter runs), "Mail" follows "Disk": each letter goes
// to its contact as an e-mail message. Row 4 then asks "Send" (through the
// mail transport) or "Test run" (the messages written as files to look at
// first); *mail says which, RPT_DEVICE and screen_flag stay as they were.
// Any other destination sets *mail to kNone.
enum class MailChoice { kNone, kSend, kTestRun };
void GETDEVICE_(Program& p, uint8_t& screen_flag, MailChoice* mail = nullptr);

}  // namespace brinmore::letters
