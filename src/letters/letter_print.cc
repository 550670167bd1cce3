#include "letters/letter_print.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "text/text.h"
#include "letters/print.h"
#include "machinery/print/print_job.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

using print::FieldMap;
using print::Printer;
using print::ReportPart;
using print::ReportStructure;

namespace {

std::string Trimmed(const record::StrField& f) { return TrimRight(std::string_view(f.str())); }
// The field with the blanks it is padded to, as it is stored.
std::string Stored(const record::StrField& f) { return ToUtf8(f.view()); }
bool IsBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// ---- The letter ------------------------------------------------------------------

constexpr int kLetterLines = 84;

const output::ReportStructure kLetter{.page_length = 47,
                              .header = output::ReportPart{.lines = {"", "", "", "", "", "", ""}},
                              .footer = output::ReportPart{.lines = {"", "", "", "", "", ""}}};

const output::ReportPart kDate{.lines = {""}, .fields = {{.name = "DATE", .column = 9, .width = 21}}};
const output::ReportPart kName{.lines = {"", "", ""}, .fields = {{.name = "NAME", .line = 3, .column = 9, .width = 40}}};
const output::ReportPart kCompany{.lines = {""}, .fields = {{.name = "TEXT", .column = 9, .width = 35}}};
const output::ReportPart kSuite{.lines = {""}, .fields = {{.name = "TEXT", .column = 9, .width = 20}}};
const output::ReportPart kStreet{.lines = {""}, .fields = {{.name = "TEXT", .column = 9, .width = 35}}};
const output::ReportPart kCity{.lines = {""}, .fields = {{.name = "TEXT", .column = 9, .width = 30}}};
const output::ReportPart kGreeting{.lines = {"", "", "", "        Dear", "", ""},
                           .fields = {{.name = "GREETING", .line = 4, .column = 14, .width = 30},
                                      {.name = "TEXT", .line = 6, .column = 9, .width = 65}}};
const output::ReportPart kTextLine{.lines = {""}, .fields = {{.name = "TEXT", .column = 9, .width = 65}}};
const output::ReportPart kLetterEnd{.lines = {""}};
// The mass run's closing part: nothing after the last letter's page, so
// that it opens no page of its own.
const output::ReportPart kNothing{};

// Line n (from 1) of the letter text in the LETTERS buffer.
std::string LetterLine(const Program& p, int n) {
  const std::u32string_view memo = p.LET.LETTER.view();
  const std::size_t width = static_cast<std::size_t>(p.LET.LETTER.line_width());
  const std::size_t at = static_cast<std::size_t>(n - 1) * width;
  if (at >= memo.size()) return {};
  return ToUtf8(memo.substr(at, width));
}

// The last of lines 2 .. 84 that is not blank; 1 when all of them are.
int LastTextLine(const Program& p) {
  const std::u32string_view memo = p.LET.LETTER.view();
  const std::size_t width = static_cast<std::size_t>(p.LET.LETTER.line_width());
  const std::size_t last = memo.find_last_not_of(U' ');
  if (last == std::u32string_view::npos) return 1;
  return std::min(kLetterLines, std::max(1, static_cast<int>(last / width) + 1));
}

// The heading, the greeting and the text of the letter in the LETTERS
// buffer to the contact in the COMPANY buffer. False once the output failed.
bool PrintLetter(Program& p, Printer& out, const std::string& city_line) {
  const files::CompanyFile& c = p.COM;
  if (!out.Print(kDate, output::FieldMap({{"DATE", dates::FormatLongDate(p.Today())}}))) return false;
  const std::string name = letters::NameLine(p);
  if (!IsBlank(name) && !out.Print(kName, output::FieldMap({{"NAME", name}}))) return false;
  const std::pair<const output::ReportPart*, std::string> address[] = {
      {&kCompany, c.COMPANY.str()}, {&kSuite, c.SUITE.str()}, {&kStreet, c.STREET.str()}, {&kCity, city_line}};
  for (const auto& [part, text] : address)
    if (!IsBlank(text) && !out.Print(*part, output::FieldMap({{"TEXT", text}}))) return false;
  if (!out.Print(kGreeting, output::FieldMap({{"GREETING", letters::Greeting(p)}, {"TEXT", LetterLine(p, 1)}}))) return false;
  const int last = LastTextLine(p);
  for (int n = 2; n <= last; ++n)
    if (!out.Print(kTextLine, output::FieldMap({{"TEXT", LetterLine(p, n)}}))) return false;
  return true;
}

// The history entry of one letter to the contact in the COMPANY buffer;
// a letter sent by e-mail carries its message's Message-ID.
void WriteHistory(Program& p, const std::string& name, const std::string& message_id = {}) {
  p.HIS.Clear();
  p.HIS.COMNUMBER = p.COM.NUMBER.get();
  p.HIS.DATE = p.Today();
  p.HIS.ACTIVITY = "Letter";
  p.HIS.ACTION.set(p.LET.DESCRIPTION.view());
  p.HIS.NAME = name;
  p.HIS.MESSAGEID = message_id;
  p.HIS.Add();
  CHKERR(p, BRINMORE_HERE);
}

// The letter in the LETTERS buffer to the contact in the COMPANY buffer as
// an e-mail message: the greeting and the letter's lines, without the
// paper's heading, margins, padding or form feeds.
letters::MailLetter LetterAsMail(Program& p) {
  const files::CompanyFile& c = p.COM;
  letters::MailLetter m;
  m.contact = c.NUMBER.get();
  m.name = c.LASTNAME.blank() ? Trimmed(c.COMPANY) : Trim(Trimmed(c.FIRSTNAME) + " " + Trimmed(c.LASTNAME));
  m.address = Trimmed(c.EMAIL);
  m.subject = Trim(std::string_view(p.LET.DESCRIPTION.str()));
  m.body = "Dear " + letters::Greeting(p) + "\n\n";
  const int last = LastTextLine(p);
  for (int n = 1; n <= last; ++n) m.body += TrimRight(std::string_view(LetterLine(p, n))) + "\n";
  return m;
}

// The history names of the two runs, as the paper letters write them.
std::string OneLetterName(const files::CompanyFile& c) {
  return c.LASTNAME.blank() ? c.COMPANY.str() : Trimmed(c.FIRSTNAME) + " " + c.LASTNAME.str();
}
std::string MassLetterName(const files::CompanyFile& c) {
  return c.LASTNAME.blank() ? c.COMPANY.str() : Trimmed(c.LASTNAME) + ", " + c.FIRSTNAME.str();
}

// ---- Labels ----------------------------------------------------------------------

const output::ReportStructure kLabels{.page_length = 10};
const output::ReportPart kLabel20{.lines = {""}, .fields = {{.name = "TEXT", .width = 20}}};
const output::ReportPart kLabel35{.lines = {""}, .fields = {{.name = "TEXT", .width = 35}}};
const output::ReportPart kLabel40{.lines = {""}, .fields = {{.name = "TEXT", .width = 40}}};
const output::ReportPart kSpacer{.lines = {"", "", "", "", ""}};

// How the two label runs differ: the width of the name and city lines, and
// whether the last name, state and ZIP go in trimmed.
struct LabelStyle {
  const output::ReportPart* wide;
  bool trimmed;
};
constexpr LabelStyle kSelectionLabel{&kLabel35, true};
constexpr LabelStyle kOneLabel{&kLabel40, false};

// One label of the contact in the COMPANY buffer, ending its page.
void PrintLabel(Program& p, Printer& out, const LabelStyle& style) {
  const files::CompanyFile& c = p.COM;
  auto as_style = [&style](const record::StrField& f) { return style.trimmed ? Trimmed(f) : Stored(f); };
  const std::string name = c.LASTNAME.blank()
                               ? c.POSITION.str()
                               : Trimmed(c.SALUTATION) + " " + Trimmed(c.FIRSTNAME) + " " + as_style(c.LASTNAME);
  const std::string city = Trimmed(c.CITY) + ", " + as_style(c.STATE) + "  " + as_style(c.ZIP);
  const std::pair<const output::ReportPart*, std::string> lines[] = {{style.wide, name},
                                                             {&kLabel35, c.COMPANY.str()},
                                                             {&kLabel20, c.SUITE.str()},
                                                             {&kLabel35, c.STREET.str()},
                                                             {style.wide, city}};
  for (const auto& [part, text] : lines)
    if (!IsBlank(text) && !out.Print(*part, output::FieldMap({{"TEXT", text}}))) return;
  if (out.Print(kSpacer)) out.PrintFooter();
}

// ---- What the runs read ----------------------------------------------------------

// The LETTERS records with the description `chosen`, in key order; the key
// ignores letter case, so the range does too.
record::KeyRange SameLetter(Program& p, std::u32string_view chosen) { return record::KeyRange(p.LET.DESCKEY, chosen); }

// The marked contacts, in COM:SELECTKEY order.
record::KeyRange Marked(Program& p) { return record::KeyRange(p.COM.SELECTKEY, U"Y"); }
bool TakesLetters(Program& p) { return p.COM.SENDLETTERS.view() == U"Y"; }

}  // namespace

namespace letters {

std::string NameLine(Program& p) {
  const files::CompanyFile& c = p.COM;
  if (c.LASTNAME.blank()) return c.POSITION.str();
  return Trimmed(c.SALUTATION) + " " + Trimmed(c.FIRSTNAME) + " " + Stored(c.LASTNAME);
}

std::string SingleCityLine(Program& p) {
  const files::CompanyFile& c = p.COM;
  return Trimmed(c.CITY) + " " + Stored(c.STATE) + "  " + Stored(c.ZIP);
}

std::string MassCityLine(Program& p) {
  const files::CompanyFile& c = p.COM;
  return Trimmed(c.CITY) + ", " + Trimmed(c.STATE) + " " + Trimmed(c.ZIP);
}

std::string Greeting(Program& p) {
  const files::CompanyFile& c = p.COM;
  if (!c.LASTNAME.blank() && c.LETTERNAME.view() == U"F") return Trimmed(c.FIRSTNAME) + ",";
  if (!c.LASTNAME.blank() && c.LETTERNAME.view() == U"L") return Trimmed(c.SALUTATION) + " " + Trimmed(c.LASTNAME) + ":";
  return "Sir/Madam:";
}

}  // namespace letters

void PRT1LTR(Program& p) {
  const std::u32string chosen(p.LET.DESCRIPTION.view());
  const letters::MailJob mail{
      .letter = LetterAsMail,
      .history = [](Program& p, const std::string& id) { WriteHistory(p, OneLetterName(p.COM), id); }};
  letters::PrintReport(p, p.screen_flags["PRT1LTR"],
                       {.file = &p.LET,
                        .range = SameLetter(p, chosen),
                        .structure = &kLetter,
                        .print =
                            [](Program& p, Printer& out) {
                              WriteHistory(p, OneLetterName(p.COM));
                              if (PrintLetter(p, out, letters::SingleCityLine(p))) out.Print(kLetterEnd);
                            }},
                       &mail);
}

namespace {

// The letters of one batch of a mass run, held back until their history is
// committed, and the numbers of that history.
struct LetterBatch {
  Printer* out = nullptr;
  std::vector<int64_t> history;
};

// The batch's history committed, then its letters sent out. Letters that
// could not be written (a full disk: the output takes back what part of
// them reached a file) take their history with them, so that the history
// never tells of a letter that was not printed. False when the letters
// failed.
bool SendBatch(Program& p, LetterBatch& batch) {
  p.HIS.Flush();
  CHKERR(p, BRINMORE_HERE);
  if (batch.history.empty()) return true;
  const bool sent = batch.out->ReleaseOutput([&p, &batch] {
    for (const int64_t number : batch.history) {
      p.HIS.Get(number);
      if (p.engine.ErrorCode() == record::kRecordNotFound) continue;
      CHKERR(p, BRINMORE_HERE);
      p.HIS.Delete();
      CHKERR(p, BRINMORE_HERE);
    }
  });
  batch.history.clear();
  return sent;
}

}  // namespace

void PRT_MASS(Program& p) {
  // The history of a mass run is written in batches, each one transaction:
  // a sync per letter would bound the run at the disk's syncs per second,
  // and one transaction for the whole run would keep every other station
  // from logging a call until it ends. A batch's letters are held back
  // until its history is committed, so no letter reaches the output
  // without its history record, whenever the run is cut short.
  constexpr size_t kHistoryBatch = 1000;
  LetterBatch batch;
  // By e-mail each history record is committed before its message leaves.
  const letters::MailJob mail{
      .start = [](Program&) {},
      .letter = LetterAsMail,
      .history = [](Program& p, const std::string& id) { WriteHistory(p, MassLetterName(p.COM), id); }};
  letters::PrintReport(p, p.screen_flags["PRT_MASS"],
                       {.file = &p.COM,
                        .range = Marked(p),
                        .start =
                            [](Program& p) {
                              p.HIS.Stream();
                              CHKERR(p, BRINMORE_HERE);
                            },
                        .wanted = TakesLetters,
                        .structure = &kLetter,
                        .print =
                            [&batch](Program& p, Printer& out) {
                              if (batch.history.empty()) out.HoldOutput();
                              batch.out = &out;
                              WriteHistory(p, MassLetterName(p.COM));
                              batch.history.push_back(p.HIS.Pointer());
                              // Each letter ends its page, so the next starts on a new one.
                              if (PrintLetter(p, out, letters::MassCityLine(p))) out.PrintFooter();
                              if (batch.history.size() == kHistoryBatch) {
                                SendBatch(p, batch);  // a failure ends the run at the next record
                                p.HIS.Stream();
                                CHKERR(p, BRINMORE_HERE);
                              }
                            },
                        .closing = &kNothing,
                        .finish = [&batch](Program& p) { SendBatch(p, batch); }},
                       &mail);
}

void PRINTLBL(Program& p) {
  const std::u32string chosen(p.LET.DESCRIPTION.view());
  letters::PrintReport(p, p.screen_flags["PRINTLBL"],
                       {.file = &p.LET,
                        .range = SameLetter(p, chosen),
                        .structure = &kLabels,
                        .print = [](Program& p, Printer& out) { PrintLabel(p, out, kOneLabel); },
                        .closing = &kSpacer});
}

void PRT_LABEL1(Program& p) {
  letters::PrintReport(p, p.screen_flags["PRT_LABEL1"],
                       {.file = &p.COM,
                        .range = Marked(p),
                        .wanted = TakesLetters,
                        .structure = &kLabels,
                        .print = [](Program& p, Printer& out) { PrintLabel(p, out, kSelectionLabel); },
                        .closing = &kSpacer});
}

}  // namespace brinmore
