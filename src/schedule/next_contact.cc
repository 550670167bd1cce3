#include "schedule/next_contact.h"

#include <string>

#include "text/dates.h"
#include "files/files.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/action.h"
#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "machinery/expect.h"
#include "machinery/form/form.h"
#include "common/weekday.h"
#include "schedule/date_input.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using screen::Binding;
using screen::Border;
using screen::Picture;

namespace schedule {

// The key holds the contacts in date order, so the count is the number of
// its entries between the two dates, taken from the key without reading a
// record.
int64_t CountDue(Program& p) {
  if (p.RANGE_FROM > p.RANGE_TO) return 0;
  // Counted from the key alone; the buffer is left as it was.
  const int64_t count = record::KeyRange(p.COM.NEXTKEY, p.RANGE_FROM, p.RANGE_TO).Count();
  CHKERR(p, BRINMORE_HERE);
  return count;
}

// A record moved to a date still due is met again further on in the pass;
// it then holds the new date already and is left alone.
int64_t MoveDueDates(Program& p) {
  const int32_t today = p.Today();
  const int32_t to = p.RANGE_FROM;
  p.COM.Stream();
  CHKERR(p, BRINMORE_HERE);
  int64_t moved = 0;
  for (record::Walk due{record::KeyRange(p.COM.NEXTKEY, 1, today)}; due.Next();) {
    if (p.COM.NEXTCONTACT == to) continue;
    p.COM.NEXTCONTACT = to;
    p.COM.Put();
    CHKERR(p, BRINMORE_HERE);
    ++moved;
  }
  CHKERR(p, BRINMORE_HERE);
  p.COM.Flush();
  CHKERR(p, BRINMORE_HERE);
  return moved;
}

}  // namespace schedule

namespace {

// The count on the title line and the range below it, afresh each time the
// list is entered from its first field.
void ShowCountAndRange(Program& p, browse::Browse& b) {
  screen::Window& w = b.window();
  w.Write(2, 71, Picture::Number(7), schedule::CountDue(p));
  w.Write(3, 41, Picture::Date(), p.RANGE_FROM);
  w.Write(3, 53, Picture::Date(), p.RANGE_TO);
}

}  // namespace

void CLIENTDATE(Program& p) {
  {
    // The range prompt's answer is in RANGE_FROM .. RANGE_TO; the list
    // opens in the mode its own caller asked for.
    machinery::KeepAction keep(p);
    DATEINPUT(p);
  }
  // A contact list in next-contact order, without the locator and the copy
  // key, over the dates in the range.
  browse::BrowseMember m = common::ContactList(p);
  m.key = &p.COM.NEXTKEY;
  m.window.help = "T3";
  m.title = U"Next Contact Date";
  m.texts = {{.row = 3, .col = 4, .text = U"NextCall"},
             {.row = 3, .col = 23, .text = U"Contact Date from"},
             {.row = 3, .col = 49, .text = U"to"}};
  m.list = {.row = 5, .col = 3, .rows = 17, .width = 76};
  m.columns = {{.col = 4, .width = 3,
                .text = [](Program& p) { return common::WeekdayName(p.COM.NEXTCONTACT.get(), common::WeekdayStyle::kShort3); }},
               {.col = 8, .width = 8, .text = [](Program& p) { return FromUtf8(dates::FormatDate(p.COM.NEXTCONTACT)); }},
               {.col = 17, .width = 25, .text = [](Program& p) { return common::ContactName(p.COM); }},
               browse::ColumnOf(p.COM.COMPANY, 43, 35)};
  m.locator = {};
  m.copy_key1 = 0;
  m.range = browse::DateRange(p.COM.NEXTCONTACT);
  m.on_enter = ShowCountAndRange;
  browse::RunBrowse(p, m);
}

void LAST_CONTACT(Program& p) {
  p.COM.Clear();
  p.MESSAGE.clear();
  const machinery::KeepAction keep(p);
  form::RunForm(p, {
      .window = {.row = 7, .col = 2, .rows = 12, .cols = 78, .attr = screen::kYellowOnBlue,
                 .border = Border::kDouble, .help = "UPLASTDA"},
      .message = {2, 25},
      .fields = {{.row = 9, .col = 46, .picture = Picture::Date(), .var = Binding(p.RANGE_FROM),
                  .help = "UPLASTDA", .label = U"ENTER DESIRED DATE:", .label_col = 26}},
      .pause = {11, 24},
      .pause_prompt = U"ENTER to Process - ESCAPE to Exit",
      .pause_confirms = true,
      .pause_esc_leaves = true,
      .paint =
          [](form::Form& f) {
            f.window().Center(4, U"The NEXT CONTACT DATE in the CONTACT Record will be changed");
            f.window().Center(6, U"Will change all valid dates equal to or less than Today's date");
            f.window().Center(7, U"to the date you enter");
          },
      // Only a confirmed pass puts the file in stream mode, so leaving the
      // prompt never leaves the file's later writes deferred.
      .on_confirm =
          [](form::Form& f) {
            Program& p = f.p();
            f.SetMessage(Center(U"PROCESSING PLEASE WAIT", 30));
            f.Redisplay();
            p.screen.Refresh();
            schedule::MoveDueDates(p);
            p.MESSAGE.clear();
          },
  });
}

}  // namespace brinmore
