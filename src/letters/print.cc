#include "letters/print.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "screen/keys.h"
#include "text/text.h"
#include "letters/getdevice.h"
#include "output/report/print_run.h"
#include "output/report/showcancel.h"
#include "letters/view.h"
#include "shell/program.h"

namespace brinmore::letters {

output::RandomNumber ProgramRandom(Program& p) {
  return [&p](long low, long high) {
    const unsigned long span = static_cast<unsigned long>(high - low) + 1;
    return low + static_cast<long>(static_cast<unsigned long>(p.Random()) % span);
  };
}

std::string DeviceToOpen(std::u32string_view device) {
  std::string name = Trim(ToUtf8(device));
  const bool append = !name.empty() && name.front() == '+';
  if (append) name = Trim(std::string_view(name).substr(1));
  return append ? "+" + name : name;
}

// ---- PrintRun ----

PrintRun::PrintRun(Program& p, output::Destinations& destinations) : p_(p), destinations_(destinations) {}

PrintRun::~PrintRun() {
  if (open_) Close();
}

output::ReportCounters PrintRun::counters() { return {.RPT_PAGE = p_.RPT_PAGE, .RPT_LINE = p_.RPT_LINE}; }

bool PrintRun::Fail(const output::Status& status) {
  failed_ = true;
  report_.reset();
  PAUSEMSG_(p_, FromUtf8(status.error), 1);
  return false;
}

void PrintRun::ShowCounts() { status_->Show(FromUtf8(output::PrintRunStatusText(total_, processed_, printed_))); }

bool PrintRun::Open(long total, const output::ReportStructure& structure, output::FieldValues page_fields,
                    const output::ReportPart* title, const output::FieldValues& title_fields) {
  open_ = true;
  status_.emplace(p_);
  status_->Show(U"");
  total_ = total;
  processed_ = 0;
  printed_ = 0;

  // The creating structure: the destination starts empty but for the title
  // and a CR.
  if (output::Status s = output::CreateDestination(DeviceToOpen(p_.RPT_DEVICE), counters(), destinations_, title, title_fields);
      !s.ok()) {
    return Fail(s);
  }

  std::string device = ToUtf8(p_.RPT_DEVICE);
  prefix_added_ = output::AddAppendPrefix(device);
  p_.RPT_DEVICE = FromUtf8(device);

  report_.emplace(structure, DeviceToOpen(p_.RPT_DEVICE), counters(), destinations_, std::move(page_fields));
  if (output::Status s = report_->Open(); !s.ok()) return Fail(s);
  return true;
}

bool PrintRun::Record() {
  if (!open_ || failed_ || cancelled_) return false;
  ++processed_;
  ShowCounts();
  if (p_.screen.KeyWaiting()) {
    screen::KeyCode key = p_.screen.WaitKey();
    if (key != screen::kCtrlEsc) {
      // MESSAGE is not on screen during a run and is too short for the
      // sentence: the pause is shown on row 25 itself.
      status_->Show(FromUtf8(output::kPrintRunPauseText));
      key = p_.screen.WaitKey();
      ShowCounts();
    }
    if (key == screen::kCtrlEsc) {
      cancelled_ = true;
      return false;
    }
  }
  return true;
}

bool PrintRun::Print(const output::ReportPart& part, const output::FieldValues& values) {
  if (!report_ || failed_) return false;
  output::Status s = report_->Print(part, values);
  return s.ok() || Fail(s);
}

bool PrintRun::PrintFooter() {
  if (!report_ || failed_) return false;
  output::Status s = report_->PrintFooter();
  return s.ok() || Fail(s);
}

void PrintRun::HoldOutput() {
  if (report_ && !failed_) report_->HoldOutput();
}

bool PrintRun::ReleaseOutput() {
  if (!report_ || failed_) return false;
  output::Status s = report_->ReleaseOutput();
  return s.ok() || Fail(s);
}

void PrintRun::Close() {
  if (!open_) return;
  std::string device = ToUtf8(p_.RPT_DEVICE);
  output::StripAppendPrefix(device, prefix_added_);
  p_.RPT_DEVICE = FromUtf8(device);
  prefix_added_ = false;
  if (report_ && !failed_) {
    output::Status s = report_->Close();
    if (!s.ok()) Fail(s);
  }
  report_.reset();
  status_.reset();
  open_ = false;
}

// ---- The record loop ----

namespace {

// Reads the next record of the job; false at the end of the file or of its
// range. A read that fails in any other way ends the program through
// CHKERR: a report that stopped there would look complete.
bool ReadNext(Program& p, const PrintJob& job, std::optional<record::Walk>& range) {
  if (!job.file) return job.next && job.next(p);
  if (range) {
    if (range->Next()) return true;
    CHKERR(p, BRINMORE_HERE);
    return false;
  }
  job.file->Next();
  if (p.engine.ErrorCode() == record::kRecordNotAvailable) return false;
  CHKERR(p, BRINMORE_HERE);
  return true;
}

}  // namespace

void PrintRecords(Program& p, PrintRun& run, const PrintJob& job) {
  std::optional<record::Walk> range;
  if (job.file != nullptr) {
    if (job.start) {
      job.start(p);
    } else if (!job.range) {
      if (job.key != nullptr) job.file->Set(*job.key);
      else job.file->Set();
    }
    CHKERR(p, BRINMORE_HERE);
    if (job.range) range.emplace(job.range);
  }
  if (job.heading != nullptr && !run.Print(*job.heading, job.heading_fields)) return;
  while (ReadNext(p, job, range)) {
    if (job.in_range && !job.in_range(p)) break;
    if (!run.Record()) break;
    if (job.wanted && !job.wanted(p)) continue;
    if (job.print) job.print(p, run);
    run.Printed();
  }
  if (job.finish) job.finish(p);
  if (job.closing != nullptr) run.Print(*job.closing);
}

// ---- The calling protocol ----

void SHOWCANCEL_(Program& p, output::Destinations& destinations) {
  output::Status s = output::SHOWCANCEL_(destinations, DeviceToOpen(p.RPT_DEVICE));
  if (!s.ok()) PAUSEMSG_(p, FromUtf8(s.error), 1);
}

bool PrintReport(Program& p, uint8_t& screen_flag, const PrintJob& job) {
  p.ACTION = 2;
  if (screen_flag != 0) {
    p.RPT_DEVICE = U"CON";
  } else if (Trim(ToUtf8(p.RPT_DEVICE)).empty()) {
    p.RPT_DEVICE = U"PRN";
  }
  GETDEVICE_(p, screen_flag);
  if (p.ACTION != 0) return false;

  output::Destinations destinations(ProgramRandom(p), {.dir = p.directory().string()});
  std::string screen_file;
  if (screen_flag != 0) {
    if (output::Status s = destinations.CreateScreenFile(&screen_file); !s.ok()) {
      PAUSEMSG_(p, FromUtf8(s.error), 1);
      p.ACTION = 0;
      return true;
    }
    p.RPT_DEVICE = FromUtf8(screen_file);
  }

  bool cancelled = false;
  bool failed = false;
  {
    long total = job.total;
    if (job.file != nullptr) {
      total = static_cast<long>(job.file->Records());
      CHKERR(p, BRINMORE_HERE);
    }
    PrintRun run(p, destinations);
    if (run.Open(total, *job.structure, job.page_fields, job.title, job.title_fields)) {
      PrintRecords(p, run, job);
    }
    run.Close();
    cancelled = run.cancelled();
    failed = run.failed();
  }
  if (cancelled && !failed) SHOWCANCEL_(p, destinations);
  // A printer's output leaves as one job, the cancel notice included.
  if (output::Status s = destinations.EndRun(); !s.ok()) PAUSEMSG_(p, FromUtf8(s.error), 1);

  if (!screen_file.empty()) {
    if (!failed) VIEW_(p, FromUtf8(screen_file));
    if (output::Status s = destinations.RemoveScreenFile(screen_file); !s.ok()) PAUSEMSG_(p, FromUtf8(s.error), 1);
  }
  p.ACTION = 0;
  return true;
}

}  // namespace brinmore::letters
