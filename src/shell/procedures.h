// The procedures the subsystems register and call through the Program, each
// a constant named as the system names it: p.Call(proc::POPCAL). A name
// that is not in this table does not compile, so a misspelt name is found
// by the compiler rather than by the user ("This function is not available
// yet"). A new procedure is one more line here and its p.Register.
#pragma once

#include <string_view>

namespace brinmore {

// A procedure's name: made only from this table's constants (or empty, for
// a menu item or key that runs a hook of its own).
class ProcName {
 public:
  constexpr ProcName() = default;
  constexpr std::string_view view() const { return name_; }
  constexpr bool empty() const { return name_.empty(); }
  friend constexpr bool operator==(ProcName a, ProcName b) { return a.name_ == b.name_; }

 private:
  friend struct ProcTable;
  constexpr explicit ProcName(std::string_view name) : name_(name) {}
  std::string_view name_;
};

#define BRINMORE_PROCEDURES(X) \
  X(ADD_DESC) \
  X(ADD_LTR) \
  X(APPOINT_FRM) \
  X(APPOINT_TBL) \
  X(APPT_FRM2) \
  X(APPT_PRT) \
  X(APPT_TBL2) \
  X(APT_CALNDR) \
  X(APT_CALNDRM) \
  X(CALL_RPT) \
  X(CLIENT) \
  X(CLIENTDATE) \
  X(COMPANIES) \
  X(COMPANY) \
  X(CONTACTTABLE) \
  X(CONTACT_TABL) \
  X(CON_LIST) \
  X(CON_NOTE_TBL) \
  X(CON_UP_NOTE) \
  X(DATEINPUT) \
  X(DEFINE_INPT) \
  X(DEL_FORM) \
  X(DEL_FORMC) \
  X(DESC_LOOK) \
  X(DESLOOKUP) \
  X(FU_TBL) \
  X(FIND) \
  X(FU_UPDATE) \
  X(GETDEVICE_) \
  X(HIST_TBL) \
  X(HIS_BY_ACT) \
  X(HOTBUILD) \
  X(HOT_MENU) \
  X(HOT_TBL) \
  X(INPUTDESAND) \
  X(INPUTDESOR) \
  X(LAST_ALL) \
  X(LAST_CONTACT) \
  X(LAST_CSZP) \
  X(LAST_CSZPD) \
  X(LAST_OR) \
  X(LETTER_TBL) \
  X(LTR_CSZP) \
  X(LTR_CSZPD) \
  X(LTR_DES_ALL) \
  X(LTR_DES_ONE) \
  X(LTR_INPTC) \
  X(LTR_INPUT) \
  X(MAIN_MENU) \
  X(MANY_MENU) \
  X(MORE) \
  X(NOTETABLE) \
  X(NOTE_INPUT) \
  X(NOTE_RPT) \
  X(NXTCALL_RPT) \
  X(ONE_INPUT) \
  X(PER_RECORDS) \
  X(PER_UPDATE) \
  X(POPCAL) \
  X(PRINTLBL) \
  X(PRT1LTR) \
  X(PRT_LABEL1) \
  X(PRT_MASS) \
  X(RPT_INPUT) \
  X(RPT_MENU) \
  X(SELECT_LTR) \
  X(SELECT_MENU) \
  X(UPDATCONTACT) \
  X(UPDATECLIENT) \
  X(UPDATENOTE) \
  X(UPD_HIS) \
  X(UPD_HIS2) \
  X(UT_MENU) \
  X(VIEW_) \
  X(VIEW_LST_SEL)

struct ProcTable {
#define BRINMORE_PROC_CONSTANT(name) static constexpr ProcName name{#name};
  BRINMORE_PROCEDURES(BRINMORE_PROC_CONSTANT)
#undef BRINMORE_PROC_CONSTANT
#define BRINMORE_PROC_ENTRY(name) name,
  static constexpr ProcName kAll[] = {BRINMORE_PROCEDURES(BRINMORE_PROC_ENTRY)};
#undef BRINMORE_PROC_ENTRY
};

// proc::CLIENT, proc::POPCAL, ...; proc::kAll lists them all.
using proc = ProcTable;

}  // namespace brinmore
