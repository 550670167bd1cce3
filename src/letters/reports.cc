/*
 * Lays out and runs the contact report, the notes report, the phone directory and the next call
 * report, with the menu and the contact picker in front of them. A report is a set of constant
 * parts with named fields plus a job that names the file to walk, its key or range and the
 * function that prints one record; letters::PrintReport takes the job through dialog, walk and
 * paging. Data travels in the Program's record buffers: the picker leaves the contact's number in
 * the CON or NTS buffer, and the report copies it out before its walk reuses that buffer.
 */
#include "letters/reports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/dates.h"
#include "files/files.h"
#include "screen/screen.h"
#include "text/text.h"
#include "letters/print.h"
#include "letters/print_prompt.h"
#include "machinery/action.h"
#include "machinery/expect.h"
#include "machinery/form/form.h"
#include "machinery/menu/menu.h"
#include "machinery/print/print_job.h"
#include "shell/program.h"

namespace brinmore {

using print::FieldMap;
using print::ReportField;
using print::ReportPart;
using print::ReportStructure;

namespace {

// ---- Layout helpers ------------------------------------------------------------

// A line of `text` placed at `column` (from 1), blanks before it.
std::string At(int column, std::string_view text) {
  // column must be 1 or more: with 0 the subtraction gives -1, which becomes a huge size. At(40,
  // "\f") is 39 blanks and then the form feed.
  return std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
}

// Underscores(37, 23) fills columns 23 to 59, exactly under a title of 37 characters placed at
// column 23.
std::string Underscores(int count, int column = 1) { return At(column, std::string(static_cast<std::size_t>(count), '_')); }

// Drops the blanks on the right only; blanks in front stay, unlike in Clipped.
std::string Trimmed(const record::StrField& f) { return TrimRight(std::string_view(f.str())); }

// The value as the report shows it, without the blanks a field is padded to
// on the left (a name typed with a blank first).
std::string Clipped(const record::StrField& f) {
  std::string s = f.str();
  // A field of nothing but blanks has no first character, and substr would throw on npos, so that
  // case returns an empty string. "  Ann   " becomes "Ann".
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : TrimRight(std::string_view(s).substr(first));
}

std::string LongDate(int32_t date) { return dates::FormatLongDate(date); }
std::string ShortDate(int32_t date) { return dates::FormatDate(date); }

// Right-aligns the number in three characters, the width of the PAGE field: page 7 gives two
// blanks and "7", page 120 is used as it is.
std::string PageNumber(const Program& p) {
  std::string n = std::to_string(p.RPT_PAGE);
  return n.size() >= 3 ? n : std::string(3 - n.size(), ' ') + n;
}

// The footer of the paged reports: the page number, then a form feed.
ReportPart PageNumberFooter() {
  // The number takes columns 37 to 39 and the form feed sits at column 40, directly behind it. A
  // wider PAGE field would overwrite the form feed.
  return {.lines = {At(40, "\f")}, .fields = {{.name = "PAGE", .line = 1, .column = 37, .width = 3}}};
}

// One empty line, not zero lines: it prints a line end and counts as a body line for the paging.
// NOTE_RPT uses it to separate the notes.
const ReportPart kLoneReturn{.lines = {""}};
// The reports' closing part, a bare carriage return: a part of no lines,
// which prints nothing of its own and never starts a page (the footer's
// carriage return ends the last page).
const ReportPart kBareReturn{};

// Holds a reference to the program and reads RPT_PAGE when the engine asks, so one function gives
// the right number on every page. Other names return nothing, which keeps the image's text.
print::FieldValues PageFields(const Program& p) {
  return [&p](std::string_view name) -> std::optional<std::string> {
    if (name == "PAGE") return PageNumber(p);
    return std::nullopt;
  };
}

// Reads the contact numbered `number` into the COMPANY buffer; a number
// without a record leaves the buffer blank, so its fields print blank.
void LoadContact(Program& p, int32_t number) {
  // The lookup takes its value from the buffer, so NUMBER has to be set after the clear and before
  // Get.
  p.COM.Clear();
  p.COM.NUMBER = number;
  p.COM.Get(p.COM.NUMBERKEY);
  // A missing record is an expected outcome here. The buffer is then cleared again, and NUMBER put
  // back so that it still tells which contact was asked for.
  if (machinery::Expect(p, {record::kRecordNotFound}) != 0) {
    p.COM.Clear();
    p.COM.NUMBER = number;
  }
}

// ---- The contact report ----------------------------------------------------------

ReportStructure ContactReportStructure() {
  std::vector<std::string> header(36);
  header[0] = At(23, "C O N T A C T   I N F O   R E P O R T");
  header[2] = Underscores(80);
  header[4] = At(23, "C O N T A C T   I N F O R M A T I O N");
  header[5] = Underscores(37, 23);
  header[12] = "Position:";
  // "Last Contact:" is 13 characters long, so At(28, ...) adds 27 blanks and the second label
  // starts at column 41. It ends at column 53, just before the NEXT field at 54.
  header[14] = "Last Contact:" + At(41 - 13, "Next Contact:");
  header[16] = "Last Letter Send:";
  header[19] = At(30, "D E S C R I P T I O N S");
  header[20] = Underscores(23, 30);
  header[30] = At(28, "O T H E R   C O N T A C T S");
  header[31] = Underscores(15, 34);
  header[34] = Underscores(80);
  // The 22 body lines hold seven entries of kOtherContact, three lines each, which makes 21. An
  // eighth would reach 24, so the footer and a new header come first. With 36 header lines and one
  // footer line a page has 59 lines.
  return {.page_length = 22,
          .header = ReportPart{.lines = std::move(header),
                               .fields = {{.name = "TODAY", .line = 2, .column = 32, .width = 21},
                                          {.name = "COMPANY", .line = 8, .column = 1, .width = 35},
                                          {.name = "NAME", .line = 9, .column = 1, .width = 32},
                                          {.name = "PHONE1", .line = 9, .column = 57, .width = 12},
                                          {.name = "EXT1", .line = 9, .column = 70, .width = 4},
                                          {.name = "ADDRESS", .line = 10, .column = 1, .width = 55},
                                          {.name = "PHONE2", .line = 10, .column = 57, .width = 12},
                                          {.name = "EXT2", .line = 10, .column = 70, .width = 4},
                                          {.name = "CITY", .line = 11, .column = 1, .width = 18},
                                          {.name = "STATE", .line = 11, .column = 21, .width = 2},
                                          {.name = "ZIP", .line = 11, .column = 25, .width = 7},
                                          {.name = "PHONE3", .line = 11, .column = 57, .width = 12},
                                          {.name = "EXT3", .line = 11, .column = 70, .width = 4},
                                          {.name = "POSITION", .line = 13, .column = 11, .width = 25},
                                          {.name = "LAST", .line = 15, .column = 14, .width = 21},
                                          {.name = "NEXT", .line = 15, .column = 54, .width = 21},
                                          {.name = "DESC1", .line = 25, .column = 10, .width = 30},
                                          {.name = "DESC2", .line = 25, .column = 42, .width = 30},
                                          {.name = "DESC3", .line = 26, .column = 10, .width = 30},
                                          {.name = "DESC4", .line = 26, .column = 42, .width = 30},
                                          {.name = "DESC5", .line = 27, .column = 10, .width = 30},
                                          {.name = "DESC6", .line = 27, .column = 42, .width = 30}}},
          .footer = PageNumberFooter()};
}

// The values are read from the COM buffer each time a page header is printed, not once at the
// start. The contact must therefore stay in that buffer for the whole run; the report's print
// function reads only CON and leaves it alone.
print::FieldValues ContactHeaderValues(Program& p) {
  return [&p](std::string_view name) -> std::optional<std::string> {
    const files::CompanyFile& c = p.COM;
    if (name == "PAGE") return PageNumber(p);
    if (name == "TODAY") return LongDate(p.Today());
    if (name == "COMPANY") return c.COMPANY.str();
    if (name == "NAME") return Clipped(c.FIRSTNAME) + " " + Clipped(c.LASTNAME);
    // Trimming first keeps the suite close to the street, as in "12 Main St  Suite 4", instead of
    // behind the padding of the STREET field.
    if (name == "ADDRESS") return Trimmed(c.STREET) + "  " + Trimmed(c.SUITE);
    if (name == "CITY") return c.CITY.str();
    if (name == "STATE") return c.STATE.str();
    if (name == "ZIP") return c.ZIP.str();
    if (name == "POSITION") return c.POSITION.str();
    if (name == "LAST") return LongDate(c.LASTCONTACT.get());
    if (name == "NEXT") return LongDate(c.NEXTCONTACT.get());
    // These two arrays run in parallel: text[i] is the value for names[i]. A field added to one
    // needs its partner at the same position in the other.
    const record::StrField* text[] = {&c.PHONE1, &c.EXT1, &c.PHONE2, &c.EXT2, &c.PHONE3, &c.EXT3,
                                      &c.DESC1,  &c.DESC2, &c.DESC3, &c.DESC4, &c.DESC5, &c.DESC6};
    const char* names[] = {"PHONE1", "EXT1", "PHONE2", "EXT2", "PHONE3", "EXT3",
                           "DESC1",  "DESC2", "DESC3", "DESC4", "DESC5", "DESC6"};
    for (std::size_t i = 0; i < std::size(names); ++i)
      if (name == names[i]) return text[i]->str();
    return std::nullopt;
  };
}

// The brackets stand at columns 73 and 78 with EXT in the four columns between. The two empty
// lines belong to the part, so an entry and its spacing are not split over two pages.
const ReportPart kOtherContact{
    .lines = {At(73, "[    ]"), "", ""},
    .fields = {{.name = "NAME", .line = 1, .column = 1, .width = 30},
               {.name = "POSITION", .line = 1, .column = 33, .width = 25},
               {.name = "PHONE", .line = 1, .column = 60, .width = 12},
               {.name = "EXT", .line = 1, .column = 74, .width = 4}}};

// ---- The notes report ------------------------------------------------------------

const ReportPart kNotesTitle{
    .lines = {At(37, "N O T E S"), "", "", "Primary Contact:", "Company        :", "", Underscores(80)},
    .fields = {{.name = "TODAY", .line = 2, .column = 32, .width = 21},
               {.name = "FIRST", .line = 4, .column = 17, .width = 15},
               {.name = "LAST", .line = 4, .column = 33, .width = 15},
               {.name = "COMPANY", .line = 5, .column = 17, .width = 35}}};

// TEXT has the same column and width here as in kNoteLine, so the further lines of a note stand
// directly under its first one. Change both together.
const ReportPart kNoteHead{.lines = {"", ""},
                           .fields = {{.name = "LAST", .line = 1, .column = 1, .width = 15},
                                      {.name = "FIRST", .line = 1, .column = 17, .width = 15},
                                      {.name = "DATE", .line = 2, .column = 1, .width = 8},
                                      {.name = "TEXT", .line = 2, .column = 13, .width = 50}}};
const ReportPart kNoteLine{.lines = {""}, .fields = {{.name = "TEXT", .line = 1, .column = 13, .width = 50}}};

// ---- The phone directory ---------------------------------------------------------

const ReportPart kDirectoryTitle{.lines = {"", At(27, "P H O N E   D I R E C T O R Y"), "", ""},
                                 .fields = {{.name = "TODAY", .line = 1, .column = 31, .width = 21}}};
// The image is exactly 80 columns wide. The first bracket pair covers 55 to 60, the twelve blanks
// at 63 to 74 are the room for PHONE2, and the second pair covers 75 to 80 around EXT2.
const ReportPart kDirectoryLine{
    .lines = {At(55, "[    ]  ") + "            [    ]"},
    .fields = {{.name = "NAME", .line = 1, .column = 1, .width = 20},
               {.name = "COMPANY", .line = 1, .column = 22, .width = 20},
               {.name = "PHONE1", .line = 1, .column = 43, .width = 12},
               {.name = "EXT1", .line = 1, .column = 56, .width = 4},
               {.name = "PHONE2", .line = 1, .column = 63, .width = 12},
               {.name = "EXT2", .line = 1, .column = 76, .width = 4}}};

// ---- The next call report --------------------------------------------------------

const ReportPart kNextCallTitle{.lines = {At(28, "N E X T   C A L L   D A T E"), At(39, "THRU"), Underscores(80)},
                                .fields = {{.name = "FROM", .line = 2, .column = 30, .width = 8},
                                           {.name = "TO", .line = 2, .column = 44, .width = 8}}};
// The empty first and last lines leave two blank lines between entries. At five lines each, eleven
// entries make 55 of the 59 body lines; the twelfth would reach 60 and starts a new page.
const ReportPart kNextCall{
    .lines = {"", "", "", At(39, "[    ]  ") + "            [    ]", ""},
    .fields = {{.name = "DATE", .line = 2, .column = 1, .width = 21},
               {.name = "NAME", .line = 2, .column = 27, .width = 30},
               {.name = "WEEKDAY", .line = 3, .column = 1, .width = 9},
               {.name = "COMPANY", .line = 3, .column = 27, .width = 35},
               {.name = "PHONE1", .line = 4, .column = 27, .width = 12},
               {.name = "EXT1", .line = 4, .column = 40, .width = 4},
               {.name = "PHONE2", .line = 4, .column = 47, .width = 12},
               {.name = "EXT2", .line = 4, .column = 60, .width = 4}}};

// The last name is trimmed so that the comma follows it directly, as in "Smith, Ann". The first
// name needs no trimming, since the report field cuts or pads the result.
std::string LastFirst(const files::CompanyFile& c) { return Trimmed(c.LASTNAME) + ", " + c.FIRSTNAME.str(); }

// ---- The contact pickers -----------------------------------------------------------

// RPT_INPUT and NOTE_INPUT: the contact list to pick from, then the prompt;
// Enter there prints (`report` with ACTION 2), a cancelled destination comes
// back to the prompt, a finished run closes the form. Esc at the prompt goes
// back to the contact list, and leaving the list without a pick leaves.
void PickAndPrint(Program& p, std::u32string_view title, record::LongField& number, void (*report)(Program&)) {
  // A blank buffer with no record current: the list opens at its first
  // entry, not among the equal keys after the record an earlier screen read.
  p.COM.Clear();
  p.COM.Get(0);
  (void)machinery::Expect(p, {record::kRecordNotFound});
  // Clears once more, so that the list starts from a blank buffer whatever the read above left in
  // it.
  p.COM.Clear();
  std::u32string name;
  // Each turn shows the list and then the prompt. The loop ends when the list is left without a
  // pick or when a report was carried out; Esc at the prompt starts another turn.
  for (;;) {
    {
      // The list is called with the lookup action, and its answer is tested inside this block,
      // while ACTION still holds what the list left there.
      const machinery::KeepAction keep(p, action::kLookup);
      p.Call(proc::COMPANIES);
      if (p.ACTION != action::kDone) return;
    }
    // number refers to a field in the buffer of the file the report will walk. This is how the
    // choice reaches the report, which gets no argument but the Program.
    number = p.COM.NUMBER.get();
    name = TrimRight(p.COM.LASTNAME.view()) + U", " + std::u32string(p.COM.FIRSTNAME.view());
    // Sets ACTION to something other than kDone, because the test after the form takes kDone to
    // mean that the report was printed.
    p.ACTION = action::kChange;
    // The three fields are for display only, so the prompt is the one place where the user
    // answers. The form binds to number and name, which both outlive it.
    form::RunForm(p, {
        .window = {.row = 17, .col = 36, .rows = 9, .cols = 45, .attr = screen::kYellowOnBlue,
                   .border = screen::Border::kDouble, .help = "RPTMENU"},
        .message = {0, 0},
        .labels = {{2, 13, std::u32string(title)}, {4, 18, U"Report For:"}},
        .fields = {{.kind = form::FieldKind::kDisplay, .row = 2, .col = 3, .picture = screen::Picture::Number(8),
                    .var = form::Bind(number)},
                   {.kind = form::FieldKind::kDisplay, .row = 5, .col = 7, .picture = screen::Picture::String(35),
                    .var = screen::Binding(name, 35)},
                   {.kind = form::FieldKind::kDisplay, .row = 6, .col = 7, .picture = screen::Picture::String(35),
                    .var = form::Bind(p.COM.COMPANY)}},
        .pause = {8, 8},
        .pause_prompt = U"\"Enter\" to Print \"Esc\" to Cancel",
        .pause_confirms = true,
        .on_confirm = letters::PrintFromPrompt(report),
    });
    if (p.ACTION == action::kDone) return;  // printed; otherwise back to the contact
  }
}

}  // namespace

// The items hold procedure names instead of functions, so the menu can also start procedures that
// RegisterLetters does not register, such as APPT_PRT.
void RPT_MENU(Program& p) {
  menu::RunMenu(p, {
      .window = {.row = 4, .col = 54, .rows = 14, .cols = 27, .border = screen::Border::kDouble,
                 .title = U"Reports & Letters", .help = "RPTMENU"},
      .at = {5, 6},
      .items = {{.text = U"Contact Report", .procedure = proc::RPT_INPUT},
                {.text = U"Notes Report", .procedure = proc::NOTE_INPUT},
                {.text = U"Phone Directory", .procedure = proc::CON_LIST},
                {.text = U"Appointments", .procedure = proc::APPT_PRT},
                {.text = U"Next Call Report", .procedure = proc::NXTCALL_RPT},
                {.text = U"One Letter", .procedure = proc::LTR_INPUT},
                {.text = U"Many Letters", .procedure = proc::MANY_MENU},
                {.text = U"Letter Maintenance", .procedure = proc::LETTER_TBL}},
  });
}

// The field passed here must be the one the report reads: CALL_RPT takes its contact from
// p.CON.COMNUMBER, NOTE_RPT from p.NTS.COMNUMBER.
void RPT_INPUT(Program& p) { PickAndPrint(p, U"C o n t a c t   I n f o", p.CON.COMNUMBER, CALL_RPT); }

void NOTE_INPUT(Program& p) { PickAndPrint(p, U"N o t e s   R e p o r t", p.NTS.COMNUMBER, NOTE_RPT); }

void CALL_RPT(Program& p) {
  static const ReportStructure structure = ContactReportStructure();
  // Copied out because the walk reads its records into this same CON buffer. The copy serves both
  // the contact's lookup and the two ends of the range.
  const int32_t contact = p.CON.COMNUMBER.get();
  LoadContact(p, contact);
  // Each report has its own flag under its own name. It is passed by reference, and when it is set
  // PrintReport proposes "CON" as the destination.
  uint8_t& screen_flag = p.screen_flags["CALL_RPT"];
  // Both ends of the range are the same number, so just this contact's entries are read. With none
  // on file the report still prints one page, since opening it prints the header with the
  // contact's details.
  letters::PrintReport(
      p, screen_flag,
      {.file = &p.CON,
       .range = record::KeyRange(p.CON.COMKEY, contact, contact),
       .structure = &structure,
       .page_fields = ContactHeaderValues(p),
       .print =
           [](Program& p, print::Printer& out) {
             const files::ContactFile& c = p.CON;
             // The result can be ignored: this is the record's only part, and after a failure the
             // run is over anyway.
             out.Print(kOtherContact, FieldMap({{"NAME", Clipped(c.FIRSTNAME) + " " + Clipped(c.LASTNAME)},
                                                {"POSITION", c.POSITION.str()},
                                                {"PHONE", c.PHONE.str()},
                                                {"EXT", c.EXT.str()}}));
           },
       .closing = &kBareReturn});
}

void NOTE_RPT(Program& p) {
  // There is no page header, so the title with the contact's name appears once, at the top of the
  // output, and later pages carry only the number in the footer.
  static const ReportStructure structure{.page_length = 58, .footer = PageNumberFooter()};
  const int32_t contact = p.NTS.COMNUMBER.get();
  // Must come before the job is built: the title's values are copied out of the COM buffer at that
  // moment, while the page number is looked up page by page.
  LoadContact(p, contact);
  uint8_t& screen_flag = p.screen_flags["NOTE_RPT"];
  letters::PrintReport(
      p, screen_flag,
      {.file = &p.NTS,
       .range = record::KeyRange(p.NTS.COMKEY, contact, contact),
       .structure = &structure,
       .page_fields = PageFields(p),
       .title = &kNotesTitle,
       .title_fields = FieldMap({{"TODAY", LongDate(p.Today())},
                                 {"FIRST", p.COM.FIRSTNAME.str()},
                                 {"LAST", p.COM.LASTNAME.str()},
                                 {"COMPANY", p.COM.COMPANY.str()}}),
       .print =
           [](Program& p, print::Printer& out) {
             // The other contact the note was written for; blank for the
             // contact's own notes and for one no longer on file.
             p.CON.Clear();
             // The clear above runs for each note, so a note with number 0 after one written for
             // contact 7 does not show the name of contact 7. Only the CON buffer is touched, so
             // the walk through NTS is not disturbed.
             if (p.NTS.CONNUMBER.get() != 0) {
               p.CON.NUMBER = p.NTS.CONNUMBER.get();
               p.CON.Get(p.CON.NUMBERKEY);
               // Clearing again removes the number that was set for the search, leaving a blank
               // name to print.
               if (machinery::Expect(p, {record::kRecordNotFound}) != 0) p.CON.Clear();
             }
             const files::NotesFile& n = p.NTS;
             const int width = n.NOTE.line_width();
             auto line = [&n, width](int i) {
               // Cuts by characters first and converts to UTF-8 afterwards, so letters that take
               // several bytes do not shift the lines.
               return ToUtf8(n.NOTE.view().substr(static_cast<std::size_t>(i * width), static_cast<std::size_t>(width)));
             };
             // The first line is printed together with the names and the date, even when it is
             // blank. False means the run is over, so the rest of the note is skipped.
             if (!out.Print(kNoteHead, FieldMap({{"LAST", p.CON.LASTNAME.str()},
                                                 {"FIRST", p.CON.FIRSTNAME.str()},
                                                 {"DATE", ShortDate(n.DATE.get())},
                                                 {"TEXT", line(0)}})))
               return;
             int last = 0;
             for (int i = 1; i < n.NOTE.lines(); ++i)
               if (!TrimRight(std::string_view(line(i))).empty()) last = i;
             // Each line is a part of its own, so a long note may continue on the next page.
             for (int i = 1; i <= last; ++i)
               if (!out.Print(kNoteLine, FieldMap({{"TEXT", line(i)}}))) return;
             out.Print(kLoneReturn);
           },
       .closing = &kBareReturn});
}

void CON_LIST(Program& p) {
  // Without a header or footer the title is printed once and the pages carry no numbers; 59
  // one-line entries fill a page.
  static const ReportStructure structure{.page_length = 59};
  uint8_t& screen_flag = p.screen_flags["CON_LIST"];
  // With no range and no wanted test the whole file is listed, in the order of LASTKEY.
  letters::PrintReport(
      p, screen_flag,
      {.file = &p.COM,
       .key = &p.COM.LASTKEY,
       .structure = &structure,
       .title = &kDirectoryTitle,
       .title_fields = FieldMap({{"TODAY", LongDate(p.Today())}}),
       .print =
           [](Program& p, print::Printer& out) {
             const files::CompanyFile& c = p.COM;
             // NAME is 20 characters wide here, so a long "Last, First" loses its end; kNextCall
             // gives the same text 30.
             out.Print(kDirectoryLine, FieldMap({{"NAME", LastFirst(c)},
                                                 {"COMPANY", c.COMPANY.str()},
                                                 {"PHONE1", c.PHONE1.str()},
                                                 {"EXT1", c.EXT1.str()},
                                                 {"PHONE2", c.PHONE2.str()},
                                                 {"EXT2", c.EXT2.str()}}));
           }});
}

void NXTCALL_RPT(Program& p) {
  static const ReportStructure structure{.page_length = 59};
  {
    // The range the report runs with is whatever the question leaves.
    const machinery::KeepAction keep(p);
    p.Call(proc::DATEINPUT);
  }
  uint8_t& screen_flag = p.screen_flags["NXTCALL_RPT"];
  // The job is built after the date question because the title copies both dates now, while wanted
  // compares them again for each record. There is no range, so the whole file is read in NEXTKEY
  // order and wanted selects, both ends included: from day 100 to 107, a contact due on 107 is
  // printed and one due on 108 is counted as read but not printed.
  letters::PrintReport(
      p, screen_flag,
      {.file = &p.COM,
       .key = &p.COM.NEXTKEY,
       .wanted = [](Program& p) { return p.COM.NEXTCONTACT >= p.RANGE_FROM && p.COM.NEXTCONTACT <= p.RANGE_TO; },
       .structure = &structure,
       .title = &kNextCallTitle,
       .title_fields = FieldMap({{"FROM", ShortDate(p.RANGE_FROM)}, {"TO", ShortDate(p.RANGE_TO)}}),
       .print =
           [](Program& p, print::Printer& out) {
             const files::CompanyFile& c = p.COM;
             const int32_t next = c.NEXTCONTACT.get();
             // A next contact of 0 can pass the test when the range starts at 0. The weekday is
             // then left blank instead of being worked out from 0.
             out.Print(kNextCall, FieldMap({{"DATE", LongDate(next)},
                                            {"NAME", LastFirst(c)},
                                            {"WEEKDAY", next == 0 ? "" : dates::DayNameLong(dates::Weekday(next))},
                                            {"COMPANY", c.COMPANY.str()},
                                            {"PHONE1", c.PHONE1.str()},
                                            {"EXT1", c.EXT1.str()},
                                            {"PHONE2", c.PHONE2.str()},
                                            {"EXT2", c.EXT2.str()}}));
           },
       .closing = &kBareReturn});
}

}  // namespace brinmore
