#include "schedule/history.h"

#include <string>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/browse/browse.h"
#include "machinery/form/form.h"
#include "shell/program.h"

namespace brinmore {

using form::Bind;
using form::FieldKind;
using form::Form;
using screen::Picture;

namespace {

// The kinds of history, as stored and offered by every activity menu.
const std::vector<std::u32string>& Activities() {
  // Built once, so the returned reference stays valid. The order and lengths fit the column lists
  // of both menus: with starts 28, 36 and 42, "Appoint" fills 28 to 34 and "Phone" 36 to 40,
  // leaving a blank before the next choice.
  static const std::vector<std::u32string> kinds = {U"Appoint", U"Phone", U"Letter"};
  return kinds;
}

std::u32string DateOf(Program& p) { return FromUtf8(dates::FormatDate(p.HIS.DATE.get())); }

// What both history lists share: no adding, the one form for change and delete.
browse::BrowseMember HistoryList(Program& p) {
  // Key, range, window and columns are left for the caller to fill in before RunBrowse.
  return {
      .file = &p.HIS,
      .can_add = false,
      .form = UPD_HIS2,
      .delete_form = UPD_HIS2,
  };
}

// Where the chosen activity is written: columns 19 to 25, between the "Select Activity:" prompt
// and the first choice at 28. The width is that of "Appoint", the longest kind.
constexpr int kActivityRow = 4;
constexpr int kActivityCol = 19;
constexpr int kActivityWidth = 7;

}  // namespace

void HIST_TBL(Program& p) {
  browse::BrowseMember m = HistoryList(p);
  m.key = &p.HIS.COMKEY;
  m.window = browse::ActivityPane("T99");
  m.list = {.row = 2, .col = 10, .rows = 5, .width = 64};
  m.columns = {{.col = 10, .width = 8, .text = DateOf},
               browse::ColumnOf(p.HIS.ACTIVITY, 20, 7),
               browse::ColumnOf(p.HIS.ACTION, 29, 45)};
  m.range = browse::RangeEquals(p.HIS.COMNUMBER, p.COM.NUMBER);
  browse::RunBrowse(p, m);
}

void HIS_BY_ACT(Program& p) {
  // The activity chosen on the menu above the list; none at first, so the
  // list stays empty until the user picks one.
  std::u32string activity;
  auto show_activity = [&activity](screen::Window& w) {
    w.Write(kActivityRow, kActivityCol, Fit(activity, kActivityWidth));
  };
  browse::BrowseMember m = HistoryList(p);
  m.key = &p.HIS.ACTIVITYKEY;
  m.window = {.row = 4, .rows = 22, .cols = 80, .border = screen::Border::kDouble, .help = "T99A"};
  m.title = U"History by Activity";
  m.texts = {{.row = kActivityRow, .col = 2, .text = U"Select Activity:"}};
  m.list = {.row = 7, .col = 3, .rows = 15, .width = 76};
  m.columns = {{.col = 3, .width = 8, .text = DateOf},
               browse::ColumnOf(p.HIS.ACTIVITY, 13, 7),
               {.col = 22, .width = 57, .text = [](Program& p) {
                  return TrimRight(p.HIS.NAME.view()) + U"----- " + std::u32string(p.HIS.ACTION.view());
                }}};
  m.range = {.field = &p.HIS.ACTIVITY, .text = [&activity](Program&) { return activity; }};
  m.own_fields = [&](Program&, screen::Window& w) {
    w.AddMenu(kActivityRow, kActivityCol, Activities(), screen::Binding(activity),
              {.horizontal = true, .help = "T99A", .columns = {28, 36, 42}});
    show_activity(w);
  };
  m.on_field = [&](Program&, browse::Browse& b, int, screen::KeyCode key) {
    show_activity(b.window());
    // A choice made (Enter, Down, Tab, or passing through) fills the list
    // for that activity; backing out of the menu leaves it as it is.
    if (key == screen::kEsc || key == screen::kUp || key == screen::kShiftTab) return;
    b.ReloadRange();
    b.FirstPage();
  };
  browse::RunBrowse(p, m);
}

// The menu and the display field share HIS.ACTIVITY, and the menu's rule redisplays the form so
// the stored text follows the choice. The contact field edits only the name copied into this
// entry; COMNUMBER is not offered, so the entry stays with its contact.
void UPD_HIS2(Program& p) {
  form::RunForm(p, {
      .file = &p.HIS,
      .window = {.row = 9, .col = 13, .rows = 9, .cols = 61, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .title = U"Contact History", .help = "UPD_HIS2"},
      .message = {3, 17},
      .labels = {{5, 4, U"Date"}, {5, 12, U":"}, {6, 4, U"Action"}, {6, 12, U":"},
                 {7, 4, U"Contact :"}, {8, 4, U"Activity:"}},
      .fields = {{.row = 5, .col = 13, .picture = Picture::Date(), .var = Bind(p.HIS.DATE), .help = "HIS_DATE"},
                 {.row = 6, .col = 13, .picture = Picture::String(45), .var = Bind(p.HIS.ACTION),
                  .help = "HIS_DESC"},
                 {.row = 7, .col = 13, .picture = Picture::String(35), .var = Bind(p.HIS.NAME),
                  .help = "HIS_NAME"},
                 {.kind = FieldKind::kMenu, .row = 8, .col = 13, .var = Bind(p.HIS.ACTIVITY),
                  .help = "HIS_ACT", .items = Activities(),
                  .menu = {.horizontal = true, .columns = {21, 29, 35}},
                  .rule = [](Form& f) { f.Redisplay(); }},
                 // The activity as stored, beside the choices.
                 {.kind = FieldKind::kDisplay, .row = 8, .col = 13, .picture = Picture::String(kActivityWidth),
                  .var = Bind(p.HIS.ACTIVITY)}},
      .pause = {8, 60},
  });
}

}  // namespace brinmore
