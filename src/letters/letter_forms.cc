/*
 * Builds the forms that choose between a letter and labels, pick the letter and start the
 * printing. The answers live in the Program, not in the forms: the rules set SEL_FOR_LABELS and
 * fill the LET and COM buffers, and the display fields are bound to those buffers. Each form
 * therefore resets the switch and the letter before it runs. Confirming goes through
 * PrintFromPrompt, which prints for one contact directly or calls a selection run by name. The
 * mass forms share a builder that puts three fields first, and their criteria follow.
 */
#include "letters/letter_forms.h"

#include <string>
#include <utility>

#include "files/files.h"
#include "screen/screen.h"
#include "text/text.h"
#include "letters/letter_maintenance.h"
#include "letters/letter_print.h"
#include "letters/print_prompt.h"
#include "machinery/action.h"
#include "common/criteria/criteria.h"
#include "machinery/expect.h"
#include "machinery/form/form.h"
#include "machinery/menu/menu.h"
#include "shell/program.h"

namespace brinmore {

using form::FieldKind;
using form::Form;
using form::FormField;
using form::FormMember;
using screen::Picture;

namespace {

constexpr uint8_t kWhiteOnBlue = screen::Attr(screen::kWhite, screen::kBlue);
const std::u32string kPrintOrCancel = U"\"Enter\" to Print Letter or Labels - \"Esc\" to Cancel";

// Opens a pick list with ACTION 4 around it. A pick leaves the record in
// the file's buffer; leaving the list puts the buffer back as it was.
bool Pick(Program& p, record::File& file, void (*list)(Program&), ProcName by_name = {}) {
  // Taken before the list opens, because browsing reads other records into the same buffer.
  const record::Image kept = file.Snapshot();
  bool chosen = false;
  {
    // The list answers through ACTION, so the answer is read inside this block, while keep is
    // still alive.
    const machinery::KeepAction keep(p, action::kLookup);
    if (list != nullptr) list(p);
    else p.Call(by_name);
    chosen = p.ACTION == action::kDone;
  }
  if (!chosen) file.Restore(kept);
  return chosen;
}

// The switch: "N" prints letters, "Y" labels. In the mass forms "Y" skips
// the letter, which labels do not need.
FormField LabelSwitch(Program& p, int row, int first_item, const std::string& skip_to = {}) {
  // The items stand two columns apart, with "N" at first_item. The choice is written to
  // SEL_FOR_LABELS through the binding, where the later rules read it.
  return {.kind = FieldKind::kMenu,
          .row = row,
          .col = first_item,
          .var = screen::Binding(p.SEL_FOR_LABELS, 1),
          .help = "LTRLABELS",
          .items = {U"N", U"Y"},
          .menu = {.horizontal = true, .columns = {first_item, first_item + 2}},
          .rule = [skip_to](Form& f) {
            // The name is looked up only when the rule runs, because the field it names is added
            // to the form after this switch is built. An empty skip_to, as in the one-contact
            // forms, means no jump.
            if (!skip_to.empty() && f.p().SEL_FOR_LABELS == U"Y") f.Select(f.number_of(skip_to.c_str()));
          }};
}

// The letter: the list opens on reaching the field, from either side; a
// pass of Ctrl-Enter over a letter already chosen goes on. Labels of a
// selection need no letter, so the cursor, coming back, passes it by.
FormField LetterField(int row, int col, bool mass) {
  // Both ways back use the field number less one, so this field must stand directly after the
  // switch.
  return {.kind = FieldKind::kStop,
          .row = row,
          .col = col,
          .help = "LTRLETTER",
          .name = "LETTER",
          .rule = [mass](Form& f) {
            Program& p = f.p();
            if (mass && p.SEL_FOR_LABELS == U"Y") {
              f.Select(f.field() - 1);
              return;
            }
            // Both conditions are needed: Ctrl-Enter with a blank letter still opens the list, and
            // so does coming here by hand with a letter chosen.
            if (f.passing_through() && !p.LET.DESCRIPTION.blank()) return;
            if (!Pick(p, p.LET, SELECT_LTR)) f.Select(f.field() - 1);
            // Needed after a pick and after a cancel alike, since Pick may have changed or
            // restored the buffer that LetterShown displays.
            f.Redisplay();
          }};
}

// Shares its row and column with the letter's stop field, which draws no text of its own, and
// shows whatever description the LET buffer holds.
FormField LetterShown(Program& p, int row, int col) {
  return {.kind = FieldKind::kDisplay, .row = row, .col = col, .picture = Picture::String(25),
          .var = form::Bind(p.LET.DESCRIPTION)};
}

// The one-contact job: the label or the letter.
form::Rule PrintOne() {
  // The switch is read when the user confirms, not when the form is built, so the last setting
  // counts.
  return letters::PrintFromPrompt([](Program& p) {
    if (p.SEL_FOR_LABELS == U"Y") PRINTLBL(p);
    else PRT1LTR(p);
  });
}

// A blank buffer with no record current, so that a pick list opens at its
// first entry rather than at the record some earlier pass read last.
void Blank(Program& p, record::File& file) {
  // Record 0 is asked for so that the read fails, and Expect accepts that one error. The second
  // Clear makes the buffer blank whatever the failed read left in it.
  file.Clear();
  file.Get(0);
  (void)machinery::Expect(p, {record::kRecordNotFound});
  file.Clear();
}

// Must run before the fields are used: the blank description is what makes a first Ctrl-Enter pass
// stop at the letter list.
void StartLetterForm(Program& p) {
  p.SEL_FOR_LABELS = U"N";
  Blank(p, p.LET);
}

// The window, title, switch and letter rows the four mass forms share.
FormMember MassForm(Program& p, screen::WindowOptions window, int title_col, std::u32string title,
                    const std::string& first_criterion) {
  // Field 0 is the switch, 1 the letter and 2 its description. Callers append their criteria after
  // these and rely on that order when they name the first one for the switch to jump to.
  StartLetterForm(p);
  FormMember m{.window = std::move(window), .message = {0, 0}};
  m.window.border = screen::Border::kDouble;
  m.labels = {{2, title_col, std::move(title)}, {4, 4, U"Just Print Labels:"}, {5, 2, U"Letter Description:"}};
  m.fields = {LabelSwitch(p, 4, 24, first_criterion), LetterField(5, 22, true), LetterShown(p, 5, 22)};
  return m;
}

// The four ranges on rows 6 to 9 of the range forms.
criteria::RangesLayout LetterRanges() {
  // Derives a row's columns from three numbers. For City, at(11, 20, 39) puts the arrows at 8 and
  // 36, the entries at 11 and 39, and the word between them at 32, one blank after the first entry
  // ends at column 30.
  auto at = [](int from, int width, int to) {
    return criteria::RangeColumns{.label = 3, .from_arrow = from - 3, .from = from, .and_word = from + width + 1,
                                  .to_arrow = to - 3, .to = to};
  };
  return {.first_row = 6,
          .labels = {U"City", U"State", U"ZIP Code", U"Phone"},
          .columns = {at(11, 20, 39), at(12, 2, 22), at(15, 5, 28), at(12, 12, 32)}};
}

// The procedure name is copied into the lambda, and m stays in this frame until RunForm returns,
// so the confirm step never outlives what it uses.
void RunMass(Program& p, FormMember m, ProcName run) {
  m.pause_confirms = true;
  // The run marks the contacts and hands them to the letter or the labels.
  m.on_confirm = letters::PrintFromPrompt([run](Program& p) { p.Call(run); });
  form::RunForm(p, m);
}

void DescriptionsForm(Program& p, std::u32string title, std::string help, ProcName run) {
  FormMember m = MassForm(p, {.row = 15, .col = 1, .rows = 11, .cols = 58, .attr = kWhiteOnBlue, .help = std::move(help)},
                          14, std::move(title), "FIRSTDESC");
  criteria::AddDescriptions(p, m, 6, 3, 24);
  // Counted from the end, so it names the first description only while AddDescriptions appends its
  // four entries last. The name must match the one given to MassForm above.
  m.fields[m.fields.size() - 4].name = "FIRSTDESC";
  m.pause = {10, 10};
  m.pause_prompt = U"\"ENTER\" if Correct - \"ESC\" to Back up";
  RunMass(p, std::move(m), std::move(run));
}

}  // namespace

// The contact is blanked as well as the letter, because the contact rule takes a nonzero
// COM.NUMBER to mean that one was already picked. The two strings below are bound to display
// fields and filled by the rule, so they must outlive RunForm.
void LTR_INPUT(Program& p) {
  StartLetterForm(p);
  Blank(p, p.COM);
  // Shown once a contact is picked: a blank form shows no number 0.
  std::u32string number, name;
  form::RunForm(p, {
      .window = {.row = 17, .col = 16, .rows = 9, .cols = 65, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "LTR_INPUT"},
      .message = {0, 0},
      .labels = {{2, 23, U"F o r m   L e t t e r"},
                 {4, 2, U"Just Print Label    :"},
                 {5, 2, U"Letter Description  :"},
                 {6, 2, U"Contact for Letter  :"}},
      .fields = {LabelSwitch(p, 4, 27),
                 LetterField(5, 24, false),
                 {.kind = FieldKind::kStop,
                  .row = 6,
                  .col = 24,
                  .help = "LTRCONTACT",
                  .name = "CONTACT",
                  .rule =
                      [&number, &name](Form& f) {
                        Program& p = f.p();
                        if (f.passing_through() && p.COM.NUMBER.get() != 0) return;
                        if (Pick(p, p.COM, nullptr, proc::COMPANIES)) {
                          number = FromUtf8(std::to_string(p.COM.NUMBER.get()));
                          // Right-aligns the number in its eight columns: 1234 gets four leading
                          // blanks, and a number of eight or more digits gets none.
                          number.insert(0, number.size() < 8 ? 8 - number.size() : 0, U' ');
                          name = TrimRight(p.COM.LASTNAME.view()) + U", " + std::u32string(p.COM.FIRSTNAME.view());
                        } else {
                          // The cursor returns to the letter field. The number and name shown need
                          // no change, since Pick has put the earlier contact back in the buffer.
                          f.Select(f.field() - 1);
                        }
                        f.Redisplay();
                      }},
                 LetterShown(p, 5, 24),
                 {.kind = FieldKind::kDisplay, .row = 5, .col = 56, .picture = Picture::String(8),
                  .var = screen::Binding(number, 8)},
                 {.kind = FieldKind::kDisplay, .row = 6, .col = 24, .picture = Picture::String(35),
                  .var = screen::Binding(name, 35)},
                 {.kind = FieldKind::kDisplay, .row = 7, .col = 24, .picture = Picture::String(35),
                  .var = form::Bind(p.COM.COMPANY)}},
      .pause = {8, 8},
      .pause_prompt = kPrintOrCancel,
      .pause_confirms = true,
      .on_confirm = PrintOne(),
  });
}

// Blanks only the letter and leaves COM alone: the contact is the one already there, and there is
// no field here to pick another.
void LTR_INPTC(Program& p) {
  StartLetterForm(p);
  form::RunForm(p, {
      .window = {.row = 18, .col = 21, .rows = 8, .cols = 60, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .help = "LTR_INPTC"},
      .message = {0, 0},
      .labels = {{2, 19, U"Letter for this Contact"}, {4, 2, U"Just Print Label    :"}, {5, 2, U"Letter Description  :"}},
      .fields = {LabelSwitch(p, 4, 27), LetterField(5, 24, false), LetterShown(p, 5, 24)},
      .pause = {7, 6},
      .pause_prompt = U"\"Enter\" to Print Letter or Label - \"Esc\" to Cancel",
      .pause_confirms = true,
      .on_confirm = PrintOne(),
  });
}

void MANY_MENU(Program& p) {
  // Cleared once on entry, not again between choices from the menu.
  p.SEL_FOR_VIEW.clear();
  menu::RunMenu(p, {
      .window = {.row = 6, .col = 33, .rows = 11, .cols = 41, .border = screen::Border::kDouble,
                 .title = U"Many Letters", .help = "MANYMENU"},
      .at = {3, 4},
      .items = {{.text = U"Matching any ONE Description", .procedure = proc::LTR_DES_ONE},
                {.text = U"Matching ALL Descriptions", .procedure = proc::LTR_DES_ALL},
                {.text = U"City-State-Zip-Phone Match", .procedure = proc::LTR_CSZP},
                {.text = U"City-State-Zip-Phone and Desc String", .procedure = proc::LTR_CSZPD}},
  });
}

// Collects the same four descriptions as LTR_DES_ALL; whether one match is enough or all are
// needed is decided by the run named here.
void LTR_DES_ONE(Program& p) {
  DescriptionsForm(p, U"Letters Matching ONE Description", "LTR_DES_ONE", proc::LAST_OR);
}

void LTR_DES_ALL(Program& p) {
  DescriptionsForm(p, U"Letters Matching ALL Descriptions", "LTR_DES_ALL", proc::LAST_ALL);
}

void LTR_CSZP(Program& p) {
  FormMember m = MassForm(p, {.row = 15, .col = 1, .rows = 11, .cols = 63, .help = "LTR_CSZP"}, 11,
                          U"Letters with City-State-ZIP-Phone Selection", "FIRSTRANGE");
  criteria::AddRanges(p, m, LetterRanges());
  // Index 3 is the first field after MassForm's three, so AddRanges must come directly after it
  // for labels to skip to the first range.
  m.fields[3].name = "FIRSTRANGE";
  m.pause = {10, 16};
  m.pause_prompt = U"\"Enter\" to Continue \"Esc\" to Abort";
  RunMass(p, std::move(m), proc::LAST_CSZP);
}

// The window starts one row higher than in LTR_CSZP and is one row taller, which makes room for
// the description on row 10 and the prompt on row 11 with the same bottom edge.
void LTR_CSZPD(Program& p) {
  FormMember m = MassForm(p, {.row = 14, .col = 1, .rows = 12, .cols = 63, .help = "LTR_CSZPD"}, 5,
                          U"Letters with City-State-ZIP-Phone and Description String", "FIRSTRANGE");
  criteria::AddRanges(p, m, LetterRanges());
  m.fields[3].name = "FIRSTRANGE";
  // Added after the ranges, so that index 3 is still the first range.
  criteria::AddDescriptionString(p, m, 10, 3, 24, 54);
  m.pause = {11, 16};
  m.pause_prompt = U"\"Enter\" to Continue \"Esc\" to Abort";
  RunMass(p, std::move(m), proc::LAST_CSZPD);
}

}  // namespace brinmore
