#include "contacts/notes.h"

#include <string>

#include "text/dates.h"
#include "files/files.h"
#include "screen/keys.h"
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

constexpr int kNoteWidth = 50;

// What both note lists share: the date and the note's first line.
browse::BrowseMember NoteList(Program& p, browse::Hook form) {
  return {
      .file = &p.NTS,
      .list = {.row = 2, .col = 8, .rows = 5, .width = 66},
      .columns = {{.col = 9, .width = 11,
                   .text = [](Program& p) { return FromUtf8(dates::FormatAbbrevDate(p.NTS.DATE.get())); }},
                  {.col = 23, .width = kNoteWidth,
                   .text = [](Program& p) { return std::u32string(p.NTS.NOTE.view().substr(0, kNoteWidth)); }}},
      .form = form,
      .delete_form = form,
  };
}

// The note form both lists open: 1 hidden, 2 date, 3 text, 4 completion,
// 5 pause. `owners` sets the numbers the note is filed under.
void RunNoteForm(Program& p, form::Rule owners, form::Rule before_key, form::Rule paint) {
  form::RunForm(p, {
      .file = &p.NTS,
      .window = {.row = 4, .col = 12, .rows = 18, .cols = 57, .attr = screen::kYellowOnBlue,
                 .border = screen::Border::kDouble, .title = U"Notes", .help = "UPDATENOTE"},
      .message = {3, 0},
      .labels = {{5, 3, U"Date:"}, {7, 3, U"Note:"}},
      .fields = {{.row = 5, .col = 9, .picture = Picture::Date(), .var = Bind(p.NTS.DATE), .help = "NTS1"},
                 {.kind = FieldKind::kText,
                  .row = 8,
                  .col = 5,
                  .var = Bind(p.NTS.NOTE),
                  .help = "NTS2",
                  .text = {.lines = 10, .width = kNoteWidth, .box_rows = 10}}},
      .pause = {5, 55},
      .on_start =
          [owners](Form& f) {
            Program& p = f.p();
            if (p.NTS.DATE.get() == 0) {
              p.NTS.DATE = p.Today();
            } else {
              // In a note already written, Up moves within the text rather
              // than back to the date.
              f.LeaveToText(screen::kUp);
            }
            if (owners) owners(f);
          },
      .before_key = std::move(before_key),
      .paint = std::move(paint),
  });
}

}  // namespace

void NOTETABLE(Program& p) {
  browse::BrowseMember m = NoteList(p, UPDATENOTE);
  m.key = &p.NTS.COMKEY;
  m.window = browse::ActivityPane("T15");
  m.range = browse::RangeEquals(p.NTS.COMNUMBER, p.COM.NUMBER);
  browse::RunBrowse(p, m);
}

void CON_NOTE_TBL(Program& p) {
  browse::BrowseMember m = NoteList(p, CON_UP_NOTE);
  m.key = &p.NTS.CONKEY;
  m.window = {.row = 17, .rows = 9, .cols = 80, .border = screen::Border::kDouble, .help = "T17"};
  m.list.rows = 7;
  m.range = browse::RangeEquals(p.NTS.CONNUMBER, p.CON.NUMBER);
  browse::RunBrowse(p, m);
}

void UPDATENOTE(Program& p) {
  RunNoteForm(
      p, [](Form& f) { f.p().NTS.COMNUMBER = f.p().COM.NUMBER.get(); }, nullptr, nullptr);
}

void CON_UP_NOTE(Program& p) {
  // A note written for an other contact belongs to its company as well, so
  // the company's notes list it too.
  auto owners = [](Form& f) {
    Program& p = f.p();
    p.NTS.COMNUMBER = p.CON.COMNUMBER.get();
    p.NTS.CONNUMBER = p.CON.NUMBER.get();
  };
  RunNoteForm(p, nullptr, owners, [](Form& f) {
    const Program& p = f.p();
    f.window().Write(2, 2, Picture::Number(8), p.CON.COMNUMBER.get());
    f.window().Write(2, 11, Picture::Number(8), p.CON.NUMBER.get());
  });
}

}  // namespace brinmore
