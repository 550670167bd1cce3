// Printing: the print run every report, letter and label procedure makes,
// and the protocol around it (the destination dialog, the temporary file
// for the screen, the cancel notice, the viewer).
//
// A procedure declares its report structure and parts and prints:
//
//   uint8_t& screen_flag = ...;  // the procedure's own, kept between passes
//   PrintReport(p, screen_flag, {
//       .file = &p.COM,          // the file read; its RECORDS is the total
//       .structure = &kLabels,
//       .records = [&](PrintRun& run) {
//         p.COM.Set(p.COM.SELECTKEY);
//         for (p.COM.Next(); p.engine.ErrorCode() == 0 && !p.COM.Eof(); p.COM.Next()) {
//           if (!run.Record()) break;               // Ctrl-Esc, or the output failed
//           if (!Wanted(p)) continue;
//           run.Print(kLabelPart, LabelValues(p));
//           run.Printed();
//         }
//         run.Print(kClosingPart);                  // printed after a Ctrl-Esc as well
//       }});
//
// Failures of the output (a destination that cannot be opened, a full disk,
// no print spooler) are shown to the user with PAUSEMSG_ and end the run;
// the program goes on. Nothing here ends the program but a failing record
// operation, through CHKERR.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "data/record/record.h"
#include "letters/report/destinations.h"
#include "letters/report/report.h"
#include "shell/prompts.h"

namespace brinmore {
class Program;
}

namespace brinmore::letters {

// Random numbers for temporary file names, from the program's source.
RandomNumber ProgramRandom(Program& p);

// A destination as Destinations opens it: RPT_DEVICE without blanks around
// it, a leading "+" kept. A file name stays relative: Destinations opens it
// in the data directory.
std::string DeviceToOpen(std::u32string_view device);

class PrintRun {
 public:
  // destinations knows the run's screen file, if any, by its name.
  PrintRun(Program& p, Destinations& destinations);
  // Closes a run the caller left open.
  ~PrintRun();
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  // Opens STATUS_SCREEN, takes file's RECORDS as the total (CHKERR after
  // it), creates or empties RPT_DEVICE with a lone CR, prefixes RPT_DEVICE
  // with "+" unless it has one and opens the main report on it. False when
  // the output failed (the user was told; nothing was printed).
  bool Open(record::File& file, const ReportStructure& structure, FieldValues page_fields = {});
  // The same for a run over something other than a data file, with its
  // total given.
  bool Open(long total, const ReportStructure& structure, FieldValues page_fields = {});
  // For each record read: counts it, shows the counts on row 25 and looks
  // for a waiting key. Ctrl-Esc ends the run; another key pauses it until
  // the next key (Ctrl-Esc then ends it too). False when the run is over
  // (ended by the user or failed): the caller stops reading.
  bool Record();
  // Prints a part of the current record (or the closing part). False when
  // the output failed; the run is then over and later prints do nothing.
  bool Print(const ReportPart& part, const FieldValues& values = {});
  // Prints the report's footer part as a detail, ending the page.
  bool PrintFooter();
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
  bool Fail(const Status& status);
  void SyncVariables();

  Program& p_;
  Destinations& destinations_;
  ReportVariables vars_;
  std::optional<StatusScreen> status_;
  std::optional<Report> report_;
  bool prefix_added_ = false;
  bool open_ = false;
  bool cancelled_ = false;
  bool failed_ = false;
  long total_ = 0;
  long processed_ = 0;
  long printed_ = 0;
};

struct PrintJob {
  record::File* file = nullptr;                      // the file read, for the total
  long total = 0;                                    // the total when no file is read
  const ReportStructure* structure = nullptr;        // the main report
  FieldValues page_fields = {};                      // fields of the page header and footer
  std::function<void(PrintRun&)> records = {};       // reads the records and prints them
};

// The calling protocol: ACTION := 2 and RPT_DEVICE := "CON" when the
// screen flag is set; GETDEVICE_ (cancelled: return false, ACTION as it
// came back); for the screen a new temporary file "$T......TMP" becomes
// RPT_DEVICE; the print run (opened, job.records, closed); the cancel
// notice after a run ended with Ctrl-Esc; the printer's spooler job; for
// the screen VIEW_ on the file, then the file removed. ACTION := 0 and true
// once the dialog was confirmed, even when the output failed on the way.
bool PrintReport(Program& p, uint8_t& screen_flag, const PrintJob& job);

// SHOWCANCEL_ as the procedures call it: the cancel notice appended to
// RPT_DEVICE; a failure is shown with PAUSEMSG_.
void SHOWCANCEL_(Program& p, Destinations& destinations);

}  // namespace brinmore::letters
