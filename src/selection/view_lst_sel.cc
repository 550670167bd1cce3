#include "selection/view_lst_sel.h"

#include <memory>
#include <string>

#include "files/files.h"
#include "text/text.h"
#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "machinery/expect.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

namespace selection {

int64_t CountMarked(Program& p) {
  files::CompanyFile& com = p.COM;
  const record::Image kept = com.Snapshot();
  int64_t n = 0;
  for (record::Walk marked{record::KeyRange(com.SELECTKEY, U"Y")}; marked.Next();) ++n;
  CHKERR(p, BRINMORE_HERE);
  com.Restore(kept);
  return n;
}

}  // namespace selection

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
  browse::BrowseMember m = common::ContactList(p);
  m.key = &p.COM.SELECTKEY;
  m.window.help = "VIEW_LST_SEL";
  m.title = U"Contact by Selection";
  m.locator = {.width = 7, .row = 3, .col = 12, .field = &p.COM.LAST7};
  m.range = browse::RangeEquals(p.COM.SELECTED, U"Y");
  // Nothing is added here, not even a copy.
  m.can_add = false;
  m.copy_key1 = 0;
  m.after_delete = [count, show](Program& p) {
    common::RemoveDependentsOfContact(p);
    if (count->marked > 0) --count->marked;
    show();
  };
  m.on_enter = [count, show](Program& p, browse::Browse& b) {
    count->list = &b;
    count->marked = selection::CountMarked(p);
    show();
  };
  browse::RunBrowse(p, m);
}

}  // namespace brinmore
