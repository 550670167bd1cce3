#include "selection/view_lst_sel.h"

#include <memory>
#include <string>

#include "data/files.h"
#include "data/text.h"
#include "machinery/browse/browse.h"
#include "machinery/expect.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

namespace selection {

int64_t CountMarked(Program& p) {
  data::CompanyFile& com = p.COM;
  const record::Image kept = com.Snapshot();
  com.Clear(-1);
  com.SELECTED = "Y";
  com.SetByValue(com.SELECTKEY);
  CHKERR(p, BRINMORE_HERE);
  int64_t n = 0;
  for (;;) {
    com.Next();
    if (machinery::Expect(p, {record::kRecordNotAvailable})) break;
    if (com.SELECTED.view() != U"Y") break;
    ++n;
  }
  com.Restore(kept);
  return n;
}

}  // namespace selection

namespace {

std::u32string NameColumn(const data::CompanyFile& c) {
  return FromUtf8(c.LASTNAME.str()) + U", " + FromUtf8(c.FIRSTNAME.str());
}

}  // namespace

void VIEW_LST_SEL(Program& p) {
  // The count in the title line: taken afresh each time the list is
  // entered, and lowered by a delete, which takes the contact out of the
  // selection with its record.
  struct Count {
    int64_t marked = 0;
    browse::Browse* list = nullptr;
  };
  auto count = std::make_shared<Count>();
  auto show = [count] {
    if (count->list == nullptr) return;
    std::u32string text = FromUtf8(std::to_string(count->marked));
    if (text.size() < 7) text.insert(0, 7 - text.size(), U' ');
    count->list->window().Write(2, 69, text);
  };
  browse::RunBrowse(p, {
      .file = &p.COM,
      .key = &p.COM.SELECTKEY,
      .window = {.row = 4, .rows = 22, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "VIEW_LST_SEL"},
      .title = U"Contact by Selection",
      .texts = {{.row = 3, .col = 5, .text = U"Locate:"}},
      .separators = {4},
      .list = {.row = 5, .col = 5, .rows = 17, .width = 71},
      .columns = {{.col = 6, .width = 32, .text = [](Program& p) { return NameColumn(p.COM); }},
                  {.col = 40, .width = 35,
                   .text = [](Program& p) { return std::u32string(p.COM.COMPANY.view()); }}},
      .locator = {.width = 7, .row = 3, .col = 12, .field = &p.COM.LAST7},
      .range = browse::RangeEquals(p.COM.SELECTED, U"Y"),
      .can_add = false,
      .form = [](Program& p) { p.Call("UPDATECLIENT"); },
      .delete_form = [](Program& p) { p.Call("DEL_FORM"); },
      .after_delete =
          [count, show](Program& p) {
            browse::RemoveDependentsOfContact(p);
            if (count->marked > 0) --count->marked;
            show();
          },
      .clear_before_form = browse::ContactDependentFiles(p),
      .on_enter =
          [count, show](Program& p, browse::Browse& b) {
            count->list = &b;
            count->marked = selection::CountMarked(p);
            show();
          },
  });
}

}  // namespace brinmore
