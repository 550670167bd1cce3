#include "letters/register.h"

#include <cstdint>

#include "data/text.h"
#include "letters/getdevice.h"
#include "letters/print.h"
#include "letters/reports.h"
#include "letters/view.h"
#include "shell/program.h"

namespace brinmore {

void RegisterLetters(Program& p) {
  p.Register("GETDEVICE_", [](Program& prog) {
    uint8_t screen_flag = Upper(TrimRight(prog.RPT_DEVICE)) == U"CON" ? 1 : 0;
    letters::GETDEVICE_(prog, screen_flag);
  });
  p.Register("VIEW_", [](Program& prog) { letters::VIEW_(prog, prog.RPT_DEVICE); });
  // Every subsystem's reports, letters and labels print through this run.
  p.RegisterPrintRunner(letters::PrintReport);
  p.Register("RPT_MENU", RPT_MENU);
  p.Register("RPT_INPUT", RPT_INPUT);
  p.Register("NOTE_INPUT", NOTE_INPUT);
  p.Register("CALL_RPT", CALL_RPT);
  p.Register("NOTE_RPT", NOTE_RPT);
  p.Register("CON_LIST", CON_LIST);
  p.Register("NXTCALL_RPT", NXTCALL_RPT);
}

}  // namespace brinmore
