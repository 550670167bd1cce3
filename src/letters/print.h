// Printing: the print run every report, letter and label procedure makes,
// and the protocol around it (the destination dialog, the temporary file
// for the screen, the cancel notice, the viewer).
//
// A procedure declares what it reads and what it prints per record; the run
// walks the records (machinery/print/print_job.h). Letters' own procedures
// call PrintReport; every other subsystem calls p.PrintReport, which
// RegisterLetters points here:
//
//   p.PrintReport(p.screen_flags["PRT_LABEL1"], {
//       .file = &p.COM,                               // RECORDS is the total
//       .range = record::KeyRange(p.COM.SELECTKEY, U"Y"),  // the contacts marked
//       .wanted = [](Program& p) { return p.COM.SENDLETTERS.str() == "Y"; },
//       .structure = &kLabels,
//       .print = [](Program& p, print::Printer& out) {
//         out.Print(kLabelPart, LabelValues(p));
//         out.PrintFooter();                        // one label a page
//       },
//       .closing = &kSpacer});                      // printed after a Ctrl-Esc too
//
// Failures of the output (a destination that cannot be opened, a full disk,
// no print spooler) are shown to the user with PAUSEMSG_ and end the run;
// the program goes on. A failing read of the records goes to CHKERR, which
// ends the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "output/report/destinations.h"
#include "output/report/report.h"
#include "machinery/print/print_job.h"
#include "shell/prompts.h"

namespace brinmore {
class Program;
}

namespace brinmore::letters {

using print::PrintJob;
using print::Printer;

// Random numbers for temporary file names, from the program's source.
output::RandomNumber ProgramRandom(Program& p);

// A destination as Destinations opens it: RPT_DEVICE without blanks around
// it, a leading "+" kept. A file name stays relative: Destinations opens it
// in the data directory.
std::string DeviceToOpen(std::u32string_view device);

class PrintRun : public Printer {
 public:
  // destinations knows the run's screen file, if any, by its name.
  PrintRun(Program& p, output::Destinations& destinations);
  // Closes a run the caller left open.
  ~PrintRun() override;
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  // Opens STATUS_SCREEN with total as the total, creates or empties
  // RPT_DEVICE with the title part (if any) and a lone CR, prefixes
  // RPT_DEVICE with "+" unless it has one and opens the main report on it.
  // False when the output failed (the user was told; nothing was printed).
  bool Open(long total, const output::ReportStructure& structure, output::FieldValues page_fields = {},
            const output::ReportPart* title = nullptr, const output::FieldValues& title_fields = {});
  // For each record read: counts it, shows the counts on row 25 and looks
  // for a waiting key. Ctrl-Esc ends the run; another key pauses it until
  // the next key (Ctrl-Esc then ends it too). False when the run is over
  // (ended by the user or failed): the caller stops reading.
  bool Record();
  // Prints a part of the current record (or the closing part). False when
  // the output failed; the run is then over and later prints do nothing.
  bool Print(const output::ReportPart& part, const output::FieldValues& values = {}) override;
  // Prints the report's footer part as a detail, ending the page.
  bool PrintFooter() override;
  void HoldOutput() override;
  bool ReleaseOutput(const std::function<void()>& undo = {}) override;
  // Counts a record whose parts were printed.
  void Printed() { ++printed_; }
  // Strips the "+" if Open added it, closes the main report (its last page
  // footer) and STATUS_SCREEN.
  void Close();

  bool cancelled() const { return cancelled_; }
  bool failed() const { return failed_; }
  long total() const { return total_; }
  long processed() const { return processed_; }
  long printed() const { return printed_; }

 private:
  void ShowCounts();
  bool Fail(const output::Status& status, const std::function<void()>& before_telling = {});
  output::ReportCounters counters();

  Program& p_;
  output::Destinations& destinations_;
  std::optional<StatusScreen> status_;
  std::optional<output::Report> report_;
  bool prefix_added_ = false;
  bool open_ = false;
  bool cancelled_ = false;
  bool failed_ = false;
  long total_ = 0;
  long processed_ = 0;
  long printed_ = 0;
};

// Walks the job's records through an open run: positions the file, reads
// each record (CHKERR on a read that fails other than at the end), stops
// at the first record out of range, counts every record read (Record),
// prints the wanted ones (job.print) and finally the closing part, which
// is printed after a Ctrl-Esc as well.
void PrintRecords(Program& p, PrintRun& run, const PrintJob& job);

// The calling protocol: ACTION := 2 and RPT_DEVICE := "CON" when the
// screen flag is set; GETDEVICE_ (cancelled: return false, ACTION as it
// came back); for the screen a new temporary file "$T......TMP" becomes
// RPT_DEVICE; the print run (opened, its records printed, closed); the
// cancel notice after a run ended with Ctrl-Esc; the printer's spooler job;
// for the screen VIEW_ on the file, then the file removed. ACTION := 0 and
// true once the dialog was confirmed, even when the output failed on the way.
bool PrintReport(Program& p, uint8_t& screen_flag, const PrintJob& job, const struct MailJob* mail = nullptr);

// ---- Letters by e-mail ---------------------------------------------------

// One letter as a message, made from the record in the buffers.
struct MailLetter {
  int32_t contact = 0;   // COM:NUMBER
  std::string name;      // the recipient's name, for the To header
  std::string address;   // blank: the contact is skipped and counted
  std::string subject;   // the letter's description
  std::string body;      // the letter's text, its own lines
};

// How a letter run goes out as e-mail, beside its PrintJob (whose file,
// key, range, in_range and wanted say which records are read): "Mail" in
// the destination dialog. Each wanted record with an address becomes one
// message through the sendmail interface ($BRINMORE_SENDMAIL, else
// /usr/sbin/sendmail -t -oi) from $BRINMORE_MAIL_FROM (else the user at
// the host, said once). Before a message is handed over its history record
// is committed with the message's Message-ID, which is made of the run (the
// letter, its record and the day) and the contact: a run started again the
// same day, after a crash or a failed transport, skips every contact the
// history already has for it, so that no message goes twice. A message the
// transport refuses loses its history record again and stops the run with
// the transport's words and the count sent so far. A test run writes the
// messages into the folder MAILTEST of the data directory instead, and no
// history.
struct MailJob {
  // Positions the file for the walk, as job.start would without what the
  // paper run prepares there; empty: job.start.
  std::function<void(Program&)> start;
  std::function<MailLetter(Program&)> letter;
  // Writes the history record of the letter in the buffers, with message_id.
  std::function<void(Program&, const std::string& message_id)> history;
};

// The folder of a test run, in the data directory.
inline constexpr const char* kMailTestFolder = "MAILTEST";

// The Message-ID (without brackets) of the letter in the LETTERS buffer to
// contact `contact` on `day`, at the From address's domain.
std::string LetterMessageId(Program& p, int32_t contact, int32_t day, std::string_view domain);

// Sends (or, test_run, writes) the job's letters as above.
void MailRecords(Program& p, const PrintJob& job, const MailJob& mail, bool test_run);

// SHOWCANCEL_ as the procedures call it: the cancel notice appended to
// RPT_DEVICE; a failure is shown with PAUSEMSG_.
void SHOWCANCEL_(Program& p, output::Destinations& destinations);

}  // namespace brinmore::letters
