#include "contacts/deletion.h"

#include <string>

#include "common/contact.h"
#include "machinery/expect.h"
#include "machinery/form/form.h"
#include "files/files.h"
#include "text/text.h"
#include "shell/prompts.h"

namespace brinmore {

namespace {

constexpr uint8_t kWarningAttr = screen::Attr(screen::kYellow, screen::kRed);
constexpr std::size_t kNameWidth = 35;

// The number a confirmed warning leaves for the list's cascade. A record
// another station deleted first may have had its number given out again
// since (numbers are the highest on file + 1): the records filed under it
// now belong to that new record, and the cascade must leave them alone, so
// the number becomes 0, which names no one.
void KeepCascadeToTheDeleted(Program& p, record::File& file, record::LongField& number,
                             const record::Key& number_key) {
  if (p.ACTION != action::kDone || number.get() == 0) return;
  const record::Image deleted = file.Snapshot();
  file.Get(number_key);
  const bool taken = machinery::Expect(p, {record::kRecordNotFound}) == 0;
  file.Get(int64_t{0});  // no record current: the one read is not ours
  p.engine.ClearError();
  file.Restore(deleted);
  if (taken) number.set(0);
}

std::u32string OtherContactName(const files::ContactFile& CON) {
  return Center(TrimRight(CON.FIRSTNAME.view()) + U" " + TrimRight(CON.LASTNAME.view()), kNameWidth);
}

}  // namespace

void DEL_FORM(Program& p) {
  static constexpr std::u32string_view kLead = U"and ALL associated information to ";
  form::RunForm(p, {
      .file = &p.COM,
      .window = {.row = 10, .rows = 7, .cols = 80, .attr = kWarningAttr,
                 .border = screen::Border::kDouble, .help = "DEL_FORM"},
      .message = {0, 0},
      .labels = {{2, 3, U"WARNING! A delete from this list will permanently delete the CONTACT Record"},
                 {3, 3, std::u32string(kLead)}},
      .pause = {6, 78},
      .numbering = machinery::ContactNumbering(),
      // Painted again after another station's change, so that the name the
      // user sees is the one of the record being deleted.
      .paint =
          [](form::Form& f) {
            f.window().Write(3, 3 + static_cast<int>(kLead.size()), Fit(common::ContactName(f.p().COM, common::NameBlank::kOrCompany), kNameWidth));
            f.window().Center(6, U"\"Enter\" to DELETE or \"ESC\" to ABORT");
          },
  });
  KeepCascadeToTheDeleted(p, p.COM, p.COM.NUMBER, p.COM.NUMBERKEY);
}

void DEL_FORMC(Program& p) {
  form::RunForm(p, {
      .file = &p.CON,
      .window = {.row = 10, .rows = 6, .cols = 80, .attr = kWarningAttr,
                 .border = screen::Border::kDouble, .help = "DEL_FORMC"},
      .message = {0, 0},
      .pause = {5, 78},
      .numbering = machinery::OtherContactNumbering(),
      .paint =
          [](form::Form& f) {
            screen::Window& w = f.window();
            w.Center(2, U"The following OTHER CONTACT and all associated NOTES will be Deleted");
            w.Center(3, OtherContactName(f.p().CON));
            w.Center(5, U"\"ENTER\" to Delete - \"ESC\" to Abort");
          },
  });
  KeepCascadeToTheDeleted(p, p.CON, p.CON.NUMBER, p.CON.NUMBERKEY);
}

}  // namespace brinmore
