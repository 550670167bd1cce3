#include "contacts/descriptions.h"

#include <string>

#include "machinery/browse/browse.h"
#include "machinery/form/form.h"
#include "files/files.h"
#include "shell/prompts.h"

namespace brinmore {

namespace {

constexpr uint8_t kListAttr = screen::Attr(screen::kYellow, screen::kRed);

// The description list both procedures show; DESLOOKUP adds its forms.
browse::BrowseMember DescriptionList(Program& p, std::string help) {
  return {
      .file = &p.DSC,
      .key = &p.DSC.DESCKEY,
      .window = {.row = 4, .col = 41, .rows = 13, .cols = 40, .attr = kListAttr,
                 .border = screen::Border::kDouble, .help = std::move(help)},
      .title = U"Description Look-up",
      .texts = {{.row = 3, .col = 2, .text = U"Locate :"}},
      .hidden_row = 3,
      .hidden_col = 10,
      .list = {.row = 4, .col = 5, .rows = 9, .width = 32},
      .columns = {browse::ColumnOf(p.DSC.DESCRIPTION, 6, 30)},
      .locator = {.width = 30, .row = 3, .col = 10, .field = &p.DSC.DESCRIPTION, .attr = kListAttr},
      .f2 = false,
  };
}

}  // namespace

void DESLOOKUP(Program& p) {
  browse::BrowseMember m = DescriptionList(p, "T6");
  // Ins, Ctrl-Enter and Del all go through the one form; after an add the
  // list is rebuilt around the new description, so Enter chooses it.
  m.form = ADD_DESC;
  m.delete_form = ADD_DESC;
  browse::RunBrowse(p, m);
}

void DESC_LOOK(Program& p) {
  browse::BrowseMember m = DescriptionList(p, "T8");
  m.can_add = false;
  browse::RunBrowse(p, m);
}

void ADD_DESC(Program& p) {
  form::RunForm(p, {
      .file = &p.DSC,
      // The window's help serves the pause, where a delete opens.
      .window = {.row = 10, .col = 17, .rows = 7, .cols = 48,
                 .border = screen::Border::kDouble, .title = U"Descriptions", .help = "DSC1"},
      .labels = {{5, 3, U"DESCRIPTION:"}},
      .fields = {{.row = 5, .col = 16, .picture = screen::Picture::String(30),
                  .var = form::Bind(p.DSC.DESCRIPTION), .help = "DSC1",
                  // A blank entry would head every look-up and, chosen,
                  // blank the contact's description.
                  .rule = [](form::Form& f) {
                    if (!f.p().DSC.DESCRIPTION.blank()) return;
                    f.Stay();
                    PAUSEMSG_(f.p(), U"Description Cannot be Blank - Any key to Continue", 1);
                  }}},
      .pause = {5, 47},
  });
}

}  // namespace brinmore
