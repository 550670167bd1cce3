#include "contacts/client.h"

#include "contacts/update_client.h"
#include "data/files.h"
#include "data/text.h"
#include "shell/program.h"

namespace brinmore {

namespace contacts {

std::u32string ContactName(const data::CompanyFile& c) {
  return FromUtf8(c.LASTNAME.str()) + U", " + FromUtf8(c.FIRSTNAME.str());
}

browse::BrowseMember ContactList(Program& p) {
  return {
      .file = &p.COM,
      .window = {.row = 4, .rows = 22, .cols = 80, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble},
      .separators = {4},
      .copy_key1 = screen::CtrlKey('C'),
      .form = UPDATECLIENT,
      .delete_form = [](Program& p) { p.Call("DEL_FORM"); },
      .numbering = machinery::ContactNumbering(),
      .after_delete = browse::RemoveDependentsOfContact,
      .clear_before_form = browse::ContactDependentFiles(p),
      // Only the selection runs mark a contact; a copy starts unmarked.
      .on_copy = [](Program& p) { p.COM.SELECTED = ""; },
  };
}

}  // namespace contacts

void CLIENT(Program& p) {
  browse::BrowseMember m = contacts::ContactList(p);
  m.key = &p.COM.LASTKEY;
  m.window.help = "T1";
  m.title = U"Contact by Last Name";
  m.texts = {{.row = 3, .col = 5, .text = U"Locate:"}};
  m.list = {.row = 5, .col = 5, .rows = 17, .width = 71};
  m.columns = {{.col = 6, .width = 32, .text = [](Program& p) { return contacts::ContactName(p.COM); }},
               browse::ColumnOf(p.COM.COMPANY, 40, 35)};
  m.locator = {.width = 15, .row = 3, .col = 12, .field = &p.COM.LASTNAME};
  browse::RunBrowse(p, m);
}

}  // namespace brinmore
