/*
 * Sets up two browses over the COMPANY file: one takes the shared contact list and replaces its
 * order, help, title, columns and locator, while the other is described from scratch and has no
 * forms.
 */
#include "contacts/company.h"

#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "files/files.h"
#include "text/text.h"
#include "shell/program.h"

namespace brinmore {

void COMPANY(Program& p) {
  browse::BrowseMember m = common::ContactList(p);
  // Key and locator field change together: the locator searches by company name, so the list has
  // to be in that order too.
  m.key = &p.COM.COMPANYKEY;
  m.window.help = "T1A";
  m.title = U"Contact by Company Name";
  m.columns = {browse::ColumnOf(p.COM.COMPANY, 6, 35),
               {.col = 43, .width = 32, .text = [](Program& p) { return common::ContactName(p.COM); }}};
  m.locator = {.width = 7, .row = 3, .col = 12, .field = &p.COM.COMPANY7};
  browse::AddFindKey(m);
  browse::RunBrowse(p, m);
}

void COMPANIES(Program& p) {
  constexpr uint8_t kBlackOnGrey = screen::Attr(screen::kBlack, screen::kLightGrey);
  // The columns cover 3 to 17, 19 to 33 and 35 to 69, which fits the list's 2 to 69; its rows 5 to
  // 13 end just above the border on row 14.
  browse::RunBrowse(p, {
      .file = &p.COM,
      .key = &p.COM.LASTKEY,
      .window = {.row = 4, .col = 1, .rows = 14, .cols = 70, .attr = kBlackOnGrey,
                 .border = screen::Border::kDouble, .help = "T12"},
      .title = U"Select Contact for Report/Letter",
      .texts = {{.row = 3, .col = 3, .text = U"Locate LName:"}},
      .separators = {4},
      .hidden_row = 3,
      .hidden_col = 40,
      .list = {.row = 5, .col = 2, .rows = 9, .width = 68,
               .bar_attr = screen::Attr(screen::kWhite, screen::kBlue)},
      .columns = {browse::ColumnOf(p.COM.LASTNAME, 3, 15), browse::ColumnOf(p.COM.FIRSTNAME, 19, 15),
                  browse::ColumnOf(p.COM.COMPANY, 35, 35)},
      .locator = {.width = 15, .row = 3, .col = 17, .field = &p.COM.LASTNAME},
      .can_add = false,
      .f2 = false,
  });
}

}  // namespace brinmore
