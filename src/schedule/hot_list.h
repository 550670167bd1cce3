// The hot list: one dated agenda merged from the next-contact dates, the
// appointments, the personal reminders and the follow-ups. It is a snapshot
// in the HOT file, one item per source record, made anew by HOTBUILD.
//
//   HOT_MENU   "Hot List" of the main menu: view the snapshot or build anew
//   HOTBUILD   empties HOT and copies every source record into it, in one
//              transaction, then shows the list
//   HOT_TBL    asks for a date range (DATEINPUT), then lists the items in
//              it by date and time; Enter opens an item's source record in
//              its own form, Del removes the item (never its source)
//
// HOT item, as built (names and companies cut to the item's widths):
//
//   source     DATE          TIME      COMNUMBER      NAME (20)        COMPANY (31)
//   NXT_DATE   COM:NEXTCONT. 0         COM:NUMBER     "Last, First"    COM:COMPANY
//   APPOINT    APP:DATE      APP:TIME  APP:COMNUMBER  APP:NAME         APP:COMPANY
//   PERSONAL   PER:DATE      0         0              note 1-20        note 21-72
//   FOLW_UP    FOL:DATE      0         FOL:COMNUMBER  FOL:NAME         FOL:COMPANY
#pragma once

namespace brinmore {

class Program;

void HOT_MENU(Program& p);
void HOTBUILD(Program& p);
void HOT_TBL(Program& p);

namespace schedule {
// The copy of HOTBUILD without its window: for the benchmark and the tests.
void BuildHotList(Program& p);
}  // namespace schedule

}  // namespace brinmore
