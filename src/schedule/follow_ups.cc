#include "schedule/follow_ups.h"

#include <string>

#include "text/dates.h"
#include "files/files.h"
#include "screen/screen.h"
#include "text/text.h"
#include "machinery/browse/browse.h"
#include "machinery/form/form.h"
#include "shell/program.h"

namespace brinmore {

using form::Bind;
using form::Form;
using screen::Picture;

void FU_TBL(Program& p) {
  browse::RunBrowse(p, {
      .file = &p.FOL,
      .key = &p.FOL.COMKEY,
      .window = browse::ActivityPane("FUTBL"),
      .list = {.row = 2, .col = 9, .rows = 5, .width = 64},
      .columns = {{.col = 9, .width = 11,
                   .text = [](Program& p) { return FromUtf8(dates::FormatAbbrevDate(p.FOL.DATE.get())); }},
                  browse::ColumnOf(p.FOL.ACTION, 23, 50)},
      .range = browse::RangeEquals(p.FOL.COMNUMBER, p.COM.NUMBER),
      .form = FU_UPDATE,
      .delete_form = FU_UPDATE,
  });
}

void FU_UPDATE(Program& p) {
  form::RunForm(p, {
      .file = &p.FOL,
      .window = {.row = 11, .col = 10, .rows = 8, .cols = 63, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .title = U"Regular Scheduled Follow Up", .help = "FUTBL"},
      .message = {3, 17},
      .labels = {{5, 4, U"Follow Up Date"}, {5, 19, U":"}, {6, 4, U"Action"}, {6, 11, U":"}},
      .fields = {{.row = 5, .col = 20, .picture = Picture::Date(), .var = Bind(p.FOL.DATE), .help = "FUDATE"},
                 {.row = 6, .col = 12, .picture = Picture::String(50), .var = Bind(p.FOL.ACTION),
                  .help = "FUDESC"}},
      .pause = {6, 62},
      // The copies of the contact's name and company are taken after the
      // form's saved copy, so a contact renamed since the follow-up was
      // written does not pass for another station's change, and the
      // follow-up is written with the name as it is now.
      .on_start =
          [](Form& f) {
            Program& p = f.p();
            p.FOL.NAME.set(TrimRight(p.COM.LASTNAME.view()) + U", " + std::u32string(p.COM.FIRSTNAME.view()));
            p.FOL.COMPANY.set(p.COM.COMPANY.view());
            p.FOL.COMNUMBER = p.COM.NUMBER.get();
          },
  });
}

}  // namespace brinmore
