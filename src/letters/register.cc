/*
 * Fills the program's procedure table, so that menus and other subsystems start the dialogs,
 * reports, letters and labels by a proc constant instead of linking to the functions. Procedures
 * that take just the Program are entered as they are; the dialog and the viewer need a second
 * argument and get a small adapter. The print runner goes into a separate hook, because it takes a
 * job and a screen flag as well.
 */
#include "letters/register.h"

#include <cstdint>

#include "text/text.h"
#include "letters/getdevice.h"
#include "letters/letter_forms.h"
#include "letters/letter_maintenance.h"
#include "letters/letter_print.h"
#include "letters/print.h"
#include "letters/reports.h"
#include "letters/view.h"
#include "shell/program.h"

namespace brinmore {

void RegisterLetters(Program& p) {
  p.Register(proc::GETDEVICE_, [](Program& prog) {
    // The flag is a local worked out from RPT_DEVICE: "con  " is trimmed and upper-cased to "CON"
    // and gives 1, "PRN" gives 0.
    uint8_t screen_flag = Upper(TrimRight(prog.RPT_DEVICE)) == U"CON" ? 1 : 0;
    letters::GETDEVICE_(prog, screen_flag);
  });
  p.Register(proc::VIEW_, [](Program& prog) { letters::VIEW_(prog, prog.RPT_DEVICE); });
  // Every subsystem's reports, letters and labels print through this run.
  p.RegisterPrintRunner(
      [](Program& p, uint8_t& flag, const print::PrintJob& job) { return letters::PrintReport(p, flag, job); });
  p.Register(proc::RPT_MENU, RPT_MENU);
  p.Register(proc::RPT_INPUT, RPT_INPUT);
  p.Register(proc::NOTE_INPUT, NOTE_INPUT);
  p.Register(proc::CALL_RPT, CALL_RPT);
  p.Register(proc::NOTE_RPT, NOTE_RPT);
  p.Register(proc::CON_LIST, CON_LIST);
  p.Register(proc::NXTCALL_RPT, NXTCALL_RPT);
  p.Register(proc::LETTER_TBL, LETTER_TBL);
  p.Register(proc::ADD_LTR, ADD_LTR);
  p.Register(proc::SELECT_LTR, SELECT_LTR);
  p.Register(proc::LTR_INPUT, LTR_INPUT);
  p.Register(proc::LTR_INPTC, LTR_INPTC);
  p.Register(proc::MANY_MENU, MANY_MENU);
  p.Register(proc::LTR_DES_ONE, LTR_DES_ONE);
  p.Register(proc::LTR_DES_ALL, LTR_DES_ALL);
  p.Register(proc::LTR_CSZP, LTR_CSZP);
  p.Register(proc::LTR_CSZPD, LTR_CSZPD);
  // The selection runs hand their marked contacts on to these by name.
  p.Register(proc::PRT1LTR, PRT1LTR);
  p.Register(proc::PRT_MASS, PRT_MASS);
  p.Register(proc::PRINTLBL, PRINTLBL);
  p.Register(proc::PRT_LABEL1, PRT_LABEL1);
}

}  // namespace brinmore
