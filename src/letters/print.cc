/*
 * Carries a job of records to paper, a file, the screen or e-mail. PrintReport lets the device
 * dialog choose, then hands the job either to MailRecords or to a PrintRun driven by PrintRecords;
 * both loops fetch records through ReadNext and leave filtering and content to the job's
 * callbacks. The global RPT_DEVICE names the destination throughout a printed run, and ACTION
 * carries the dialog's answer. A run must be opened before its records and closed before its
 * result is read; a screen report goes to a file first, which is viewed after the run and then
 * removed.
 */
#include "letters/print.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <optional>
#include <utility>

#include "screen/keys.h"
#include "text/text.h"
#include "letters/getdevice.h"
#include "output/mail/message.h"
#include "output/mail/transport.h"
#include "output/report/print_run.h"
#include "output/report/showcancel.h"
#include "letters/view.h"
#include "shell/program.h"

namespace brinmore::letters {

// Maps p.Random() onto low .. high, both ends included: for 1 .. 6 the span is 6, so a draw of 14
// gives 14 % 6 = 2 and the result 3. The unsigned arithmetic keeps the remainder from going
// negative. The returned function holds a reference to p, so p must outlive it.
output::RandomNumber ProgramRandom(Program& p) {
  return [&p](long low, long high) {
    const unsigned long span = static_cast<unsigned long>(high - low) + 1;
    return low + static_cast<long>(static_cast<unsigned long>(p.Random()) % span);
  };
}

// Trims the name on both sides of a leading plus, so " + out.txt " becomes "+out.txt"; a blank
// device gives an empty string.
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

// Returns false so that callers can end with "s.ok() || Fail(s)". The report is dropped and
// failed_ set first, which turns later prints into quiet refusals instead of further messages.
// before_telling runs ahead of the pause because the pause waits for a key, and an undo should not
// wait with it.
bool PrintRun::Fail(const output::Status& status, const std::function<void()>& before_telling) {
  failed_ = true;
  report_.reset();
  if (before_telling) before_telling();
  PAUSEMSG_(p_, FromUtf8(status.error), 1);
  return false;
}

void PrintRun::ShowCounts() { status_->Show(FromUtf8(output::PrintRunStatusText(total_, processed_, printed_))); }

bool PrintRun::Open(long total, const output::ReportStructure& structure, output::FieldValues page_fields,
                    const output::ReportPart* title, const output::FieldValues& title_fields) {
  // Set before anything can fail, so that Close still restores the device and takes down the
  // status line after a failed Open.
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

  // The destination now holds the title, so the report opens it a second time with the append
  // prefix. prefix_added_ remembers whether the prefix was put on here, which lets Close take off
  // this one and leave a plus that was already in the device name.
  std::string device = ToUtf8(p_.RPT_DEVICE);
  prefix_added_ = output::AddAppendPrefix(device);
  p_.RPT_DEVICE = FromUtf8(device);

  report_.emplace(structure, DeviceToOpen(p_.RPT_DEVICE), counters(), destinations_, std::move(page_fields));
  if (output::Status s = report_->Open(); !s.ok()) return Fail(s);
  return true;
}

// Called once for each record read, before the job decides whether it wants it. False ends the
// loop: the run is not open, has failed or was cancelled.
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
    // Reached with either the first key or the one that ended the pause: Ctrl-Esc cancels at once
    // or out of the pause, and another second key resumes.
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

// undo runs if this release fails, before the user is told; PRT_MASS uses it to delete the history
// of letters that did not get out.
bool PrintRun::ReleaseOutput(const std::function<void()>& undo) {
  if (!report_ || failed_) return false;
  output::Status s = report_->ReleaseOutput();
  return s.ok() || Fail(s, undo);
}

// A second call does nothing, so the destructor may follow an explicit Close. Closing the report
// can itself fail and set failed_, so failed() is final only after this.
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
  // A job without a file supplies its records through next; with neither, there are none.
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
    // A job's own start replaces the default positioning, and a range needs none because the Walk
    // does the reading. A job may have both, as PRT_MASS does: its start opens the history stream
    // before the Walk over the contacts begins.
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
    // Stands before the wanted test, so skipped records count as processed and a key is noticed
    // even during a long stretch of them. A print callback that fails is also caught here, at the
    // next record.
    if (!run.Record()) break;
    if (job.wanted && !job.wanted(p)) continue;
    if (job.print) job.print(p, run);
    run.Printed();
  }
  // Runs however the loop ended, Ctrl-Esc included, because a job may still hold output. A
  // PRT_MASS run of 2300 letters sends two batches of 1000 from its print callback and the last
  // 300 from here. The closing part comes after it, and is printed for a cancelled run too.
  if (job.finish) job.finish(p);
  if (job.closing != nullptr) run.Print(*job.closing);
}

// ---- The calling protocol ----

void SHOWCANCEL_(Program& p, output::Destinations& destinations) {
  output::Status s = output::SHOWCANCEL_(destinations, DeviceToOpen(p.RPT_DEVICE));
  if (!s.ok()) PAUSEMSG_(p, FromUtf8(s.error), 1);
}

// ---- Letters by e-mail ----

std::string LetterMessageId(Program& p, int32_t contact, int32_t day, std::string_view domain) {
  // FNV-1a over the letter's description (as its key folds it), its record
  // and the day: the same run gives the same identifier on every station.
  uint64_t h = 1469598103934665603ull;
  // The hash carries over from one call to the next, so the order of the calls is part of the
  // identifier.
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
  };
  mix(ToUtf8(Upper(TrimRight(p.LET.DESCRIPTION.view()))));
  // The bars keep neighbouring numbers apart: record 12 on day 3 and record 1 on day 23 would
  // otherwise both add "123".
  mix("|" + std::to_string(p.LET.Pointer()) + "|" + std::to_string(day));
  // Sixteen hex digits and the terminating zero.
  char run[17];
  std::snprintf(run, sizeof run, "%016llx", static_cast<unsigned long long>(h));
  return "letter." + std::string(run) + "." + std::to_string(contact) + "@" + std::string(domain);
}

namespace {

// Whether the history has the letter of message_id for the contact on day.
bool AlreadySent(Program& p, int32_t contact, int32_t day, std::string_view message_id) {
  // Starts at the contact and day in COMKEY order and reads on until either differs, so just that
  // day's entries are compared. This overwrites the HISTORY buffer; WriteHistory clears and fills
  // it again afterwards.
  p.HIS.Clear();
  p.HIS.COMNUMBER = contact;
  p.HIS.DATE = day;
  p.HIS.SetByValue(p.HIS.COMKEY);
  CHKERR(p, BRINMORE_HERE);
  for (;;) {
    p.HIS.Next();
    if (p.engine.ErrorCode() == record::kRecordNotAvailable) {
      // Running off the end of the file is an ordinary "no" here, so the error is cleared rather
      // than left behind for a later check.
      p.engine.ClearError();
      return false;
    }
    CHKERR(p, BRINMORE_HERE);
    if (p.HIS.COMNUMBER.get() != contact || p.HIS.DATE.get() != day) return false;
    if (Trim(p.HIS.MESSAGEID.str()) == message_id) return true;
  }
}

// What a mail run has to say: on row 25 when it fits, else (a transport's
// own words can be long) in a window of its lines; either waits for a key.
void Tell(Program& p, const std::u32string& text, bool beep) {
  constexpr std::size_t kRow = 78, kLine = 70;
  if (text.size() <= kRow) {
    PAUSEMSG_(p, text, beep ? std::optional<int>(1) : std::nullopt);
    return;
  }
  std::vector<std::u32string> lines;
  std::u32string_view rest = text;
  // Twelve lines at most; text beyond them is dropped. That makes a window of 16 rows, from row 5
  // to row 20 of the 25.
  while (!rest.empty() && lines.size() < 12) {
    // Breaks at the last blank at or before position 70, which allows a full line of 70
    // characters. Without such a blank the text is cut hard at 70, so each pass takes something
    // and the loop ends.
    std::size_t cut = rest.size() <= kLine ? rest.size() : rest.rfind(U' ', kLine);
    if (cut == std::u32string_view::npos || cut == 0) cut = std::min(rest.size(), kLine);
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == U' ') rest.remove_prefix(1);
  }
  const int rows = static_cast<int>(lines.size()) + 4;
  screen::Window win(p.screen, {.row = (25 - rows) / 2 + 1, .col = 4, .rows = rows, .cols = 74,
                                .attr = screen::kWhiteOnRed, .border = screen::Border::kDouble, .shadow = true});
  for (std::size_t i = 0; i < lines.size(); ++i) win.Write(static_cast<int>(i) + 2, 3, lines[i]);
  win.Center(rows - 1, U"Any key to continue");
  p.screen.HideCursor();
  if (beep) p.screen.Beep();
  p.screen.WaitKey();
}

std::u32string Counted(long n, std::u32string_view one, std::u32string_view many) {
  return FromUtf8(std::to_string(n)) + U" " + std::u32string(n == 1 ? one : many);
}

}  // namespace

void MailRecords(Program& p, const PrintJob& job, const MailJob& mail, bool test_run) {
  const output::mail::Sender sender = output::mail::FromEnvironment();
  if (!sender.error.empty()) {
    PAUSEMSG_(p, FromUtf8(sender.error), 1);
    return;
  }
  // The notice is shown once while the program runs, not at each mail run.
  if (!sender.notice.empty() && !p.mail_from_told) {
    PAUSEMSG_(p, FromUtf8(sender.notice));
    p.mail_from_told = true;
  }
  // Without an "@" rfind gives npos, and npos + 1 wraps to 0, so the whole address serves as the
  // domain.
  const std::string domain = sender.from.address.substr(sender.from.address.rfind('@') + 1);
  std::unique_ptr<output::mail::Transport> transport;
  if (test_run) {
    transport = std::make_unique<output::mail::FolderTransport>((p.directory() / kMailTestFolder).string());
  } else {
    const char* path = std::getenv(output::mail::kSendmailVariable);
    transport = std::make_unique<output::mail::SendmailTransport>(path != nullptr && *path != '\0'
                                                                      ? path
                                                                      : output::mail::kDefaultSendmail);
  }

  long sent = 0, without = 0, before = 0;
  std::u32string stopped;
  {
    StatusScreen status(p);
    auto show = [&] {
      status.Show(U"Mail: " + Counted(sent, test_run ? U"message written" : U"message sent",
                                      test_run ? U"messages written" : U"messages sent") +
                  U", " + Counted(without, U"without an address", U"without an address") + U" - Ctrl-Esc stops");
    };
    show();
    std::optional<record::Walk> range;
    if (job.file != nullptr) {
      // A mail run's start takes the place of the job's. PRT_MASS passes an empty one so that the
      // history stream of its printed run is not opened, and each entry can be committed by
      // itself.
      if (mail.start) mail.start(p);
      else if (job.start) job.start(p);
      else if (!job.range) job.key != nullptr ? job.file->Set(*job.key) : job.file->Set();
      CHKERR(p, BRINMORE_HERE);
      if (job.range) range.emplace(job.range);
    }
    const int32_t today = p.Today();
    while (ReadNext(p, job, range)) {
      if (job.in_range && !job.in_range(p)) break;
      // As in a print run: a key pauses the run, Ctrl-Esc ends it.
      if (p.screen.KeyWaiting()) {
        screen::KeyCode key = p.screen.WaitKey();
        if (key != screen::kCtrlEsc) {
          status.Show(FromUtf8(output::kPrintRunPauseText));
          key = p.screen.WaitKey();
          show();
        }
        if (key == screen::kCtrlEsc) {
          stopped = U"Mail stopped by Ctrl-Esc after " + Counted(sent, U"message", U"messages");
          break;
        }
      }
      if (job.wanted && !job.wanted(p)) continue;
      const MailLetter letter = mail.letter(p);
      // A malformed address counts with the missing ones. The test comes before the history is
      // touched, so such a contact gets no entry.
      if (Trim(letter.address).empty() || !output::mail::PlausibleAddress(Trim(letter.address))) {
        ++without;
        show();
        continue;
      }
      const std::string id = LetterMessageId(p, letter.contact, today, domain);
      // Makes a stopped run repeatable on the same day: letters already logged are passed over and
      // the rest go out. A test run skips them too, but logs nothing itself.
      if (AlreadySent(p, letter.contact, today, id)) {
        ++before;
        continue;
      }
      const output::mail::Message message{.from = sender.from,
                                          .to = {letter.name, Trim(letter.address)},
                                          .subject = letter.subject,
                                          .body = letter.body,
                                          .message_id = id,
                                          .date = std::time(nullptr)};
      // Stays 0 in a test run, so a failed write there has no history entry to take back.
      int64_t logged = 0;
      if (!test_run) {
        // Committed before the hand-over: a crash between the two leaves a
        // letter logged but not sent, never one sent twice.
        mail.history(p, id);
        logged = p.HIS.Pointer();
      }
      const output::Status s = transport->Send(output::mail::Compose(message), id);
      if (!s.ok()) {
        if (logged != 0) {
          // Refused: it was not sent, so it is not in the history either.
          p.HIS.Get(logged);
          CHKERR(p, BRINMORE_HERE);
          p.HIS.Delete();
          CHKERR(p, BRINMORE_HERE);
        }
        stopped = U"Mail stopped after " + Counted(sent, U"message", U"messages") + U": " + FromUtf8(s.error);
        break;
      }
      ++sent;
      show();
    }
  }
  // Built up from the counts, for example "12 messages sent; 2 contacts without an address; 3
  // already sent today". A stopped run begins with its reason and beeps.
  std::u32string said = stopped;
  if (said.empty()) {
    said = test_run ? Counted(sent, U"message", U"messages") + U" written to " + FromUtf8(kMailTestFolder)
                    : Counted(sent, U"message", U"messages") + U" sent";
  }
  if (without > 0) said += U"; " + Counted(without, U"contact", U"contacts") + U" without an address";
  if (before > 0) said += U"; " + Counted(before, U"already sent today", U"already sent today");
  Tell(p, said, !stopped.empty());
}

// False means the user left the dialog without going ahead. A run that was cancelled or failed
// still returns true, its trouble having been shown already.
bool PrintReport(Program& p, uint8_t& screen_flag, const PrintJob& job, const MailJob* mail) {
  p.ACTION = 2;
  if (screen_flag != 0) {
    p.RPT_DEVICE = U"CON";
  } else if (Trim(ToUtf8(p.RPT_DEVICE)).empty()) {
    p.RPT_DEVICE = U"PRN";
  }
  // Stays kNone for a job without a MailJob, since the dialog then gets no place to put a choice;
  // that is what makes the use of *mail below valid.
  MailChoice mail_choice = MailChoice::kNone;
  GETDEVICE_(p, screen_flag, mail != nullptr ? &mail_choice : nullptr);
  if (p.ACTION != 0) return false;
  if (mail_choice != MailChoice::kNone) {
    MailRecords(p, job, *mail, mail_choice == MailChoice::kTestRun);
    p.ACTION = 0;
    return true;
  }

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
    // Closed by hand rather than by the destructor, because the flags read next must include a
    // failure of the closing itself.
    run.Close();
    cancelled = run.cancelled();
    failed = run.failed();
  }
  if (cancelled && !failed) SHOWCANCEL_(p, destinations);
  // A printer's output leaves as one job, the cancel notice included.
  if (output::Status s = destinations.EndRun(); !s.ok()) PAUSEMSG_(p, FromUtf8(s.error), 1);

  // After a failure the file is not shown, but it is removed all the same.
  if (!screen_file.empty()) {
    if (!failed) VIEW_(p, FromUtf8(screen_file));
    if (output::Status s = destinations.RemoveScreenFile(screen_file); !s.ok()) PAUSEMSG_(p, FromUtf8(s.error), 1);
  }
  p.ACTION = 0;
  return true;
}

}  // namespace brinmore::letters
