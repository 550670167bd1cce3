// The Program object: everything the system holds program-wide, in one
// place that every procedure receives by reference. Two Program objects on
// one directory are two stations; a test builds one on a headless screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "files/files.h"
#include "shell/procedures.h"
#include "record/record.h"
#include "screen/backend.h"
#include "screen/screen.h"

namespace brinmore {

namespace print {
struct PrintJob;  // machinery/print/print_job.h
}

// Where the program gets today, the time of day and random numbers. The
// default reads the system clock; tests give fixed values.
struct Clock {
  std::function<int32_t()> today;        // day number
  std::function<int32_t()> time_of_day;  // hundredths of a second since midnight + 1
  std::function<uint32_t()> random;      // random numbers for temporary file names
  static Clock System();
};

// Thrown by Program::Exit when a test has asked for it instead of ending
// the process (see exit_by_exception).
struct ProgramExit {
  int code;
};

class Program {
 public:
  using Procedure = std::function<void(Program&)>;

  // REQUIRES: backend outlives the Program.
  Program(std::filesystem::path directory, screen::Backend& backend, Clock clock = Clock::System());
  // The files in `store` (a database, or the directory's own files); the
  // store's directory is the working directory either way.
  Program(record::Store store, screen::Backend& backend, Clock clock = Clock::System());
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const std::filesystem::path& directory() const { return engine.directory(); }

  // The station's engine and the ten files with their record buffers.
  record::Engine engine;
  files::DataFiles files;
  files::CompanyFile& COM = files.COM;
  files::ContactFile& CON = files.CON;
  files::NotesFile& NTS = files.NTS;
  files::DescripFile& DSC = files.DSC;
  files::PersonalFile& PER = files.PER;
  files::LettersFile& LET = files.LET;
  files::AppointFile& APP = files.APP;
  files::HistoryFile& HIS = files.HIS;
  files::HotFile& HOT = files.HOT;
  files::FollowupFile& FOL = files.FOL;

  screen::Screen screen;

  // Program-wide variables.
  int16_t ACTION = 0;              // the request code between lists, forms and lookups
  std::u32string MESSAGE;          // STRING(30): the message line of forms and dialogs
  std::u32string STATUS_TEXT;      // STRING(80): the row-25 status window's one field
  int32_t RANGE_FROM = 0;          // the date range of the range prompt
  int32_t RANGE_TO = 0;
  std::u32string RPT_DEVICE;       // STRING(30): the current print destination
  int32_t RPT_PAGE = 0;
  int32_t RPT_LINE = 0;
  int32_t TIME_12H = 0;            // the appointment forms' time, 1:00-12:59 or as typed
  std::u32string TIME_AMPM;        // STRING(1): its half of the day, "A" or "P"

  // The selection criteria, filled by the selection and letter forms and
  // read by the selection runs. Widths in characters.
  std::u32string SEL_DESC1;        // STRING(30) each: the description criteria
  std::u32string SEL_DESC2;
  std::u32string SEL_DESC3;
  std::u32string SEL_DESC4;
  std::u32string SEL_CITY_FROM;    // STRING(20)
  std::u32string SEL_CITY_TO;
  std::u32string SEL_STATE_FROM;   // STRING(2)
  std::u32string SEL_STATE_TO;
  std::u32string SEL_ZIP_FROM;     // STRING(5)
  std::u32string SEL_ZIP_TO;
  std::u32string SEL_PHONE_FROM;   // STRING(12), ###-###-####
  std::u32string SEL_PHONE_TO;
  std::u32string SEL_DESC_STRING;  // STRING(30): searched anywhere in the six descriptions
  std::u32string SEL_FOR_VIEW;     // STRING(1): "Y" when a run ends in the selection list
  std::u32string SEL_FOR_LABELS;   // STRING(1): "Y" when a run ends in label printing

  // "M" opens the data files for sharing with other stations; the shipped
  // program is built with "S".
  char multi_user = kMultiUser;
  static constexpr char kMultiUser = 'S';
  // Retries of a read that meets a record held by another station.
  static constexpr int kLockRetries = 15;
  // The release, as --version and the main menu show it.
  static const std::string_view kVersion;
  // The help file as the program names it; the screen engine finds ORV.HLP
  // beside the binary.
  static constexpr std::string_view kHelpFile = "C:\\ZEL\\ORV.HLP";

  int32_t Today() const { return clock_.today(); }
  int32_t TimeOfDay() const { return clock_.time_of_day(); }
  uint32_t Random() const { return clock_.random(); }
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // Procedures by name: a menu item or an Activity entry calls a procedure
  // of another subsystem through this table, so the shell never depends on
  // the subsystems above it. Calling a name nobody registered tells the user
  // the function is not there yet.
  void Register(ProcName name, Procedure procedure);
  bool Has(ProcName name) const;
  void Call(ProcName name);

  // DATEFINDER, the month calendar that returns the day the user picks: the
  // one procedure with a parameter and a result that other subsystems call.
  // Without one registered, the given date comes back unchanged.
  using DateFinder = std::function<int32_t(Program&, int32_t)>;
  void RegisterDateFinder(DateFinder finder) { date_finder_ = std::move(finder); }
  int32_t DATEFINDER(int32_t given);

  // The print run of every report, letter and label, whichever subsystem
  // prints: the letters subsystem registers it, the others describe a job
  // (machinery/print/print_job.h) and call PrintReport. screen_flag is the
  // caller's own, kept between passes. False when the destination dialog
  // was cancelled (nothing printed); true with ACTION 0 once it was
  // confirmed, even when the output failed on the way (the user was told).
  // Without a runner registered the user is told the function is not there
  // yet, and nothing is printed.
  using PrintRunner = std::function<bool(Program&, uint8_t& screen_flag, const print::PrintJob& job)>;
  void RegisterPrintRunner(PrintRunner runner) { print_runner_ = std::move(runner); }
  bool PrintReport(uint8_t& screen_flag, const print::PrintJob& job);
  // Each print procedure's screen flag, kept between its passes (1: the
  // screen was chosen last time), by procedure name:
  // p.PrintReport(p.screen_flags["APPT_PRT"], job).
  std::map<std::string, uint8_t, std::less<>> screen_flags;
  // The From address of letters by e-mail was made up from the user and the
  // host, and the user was told so: told once a session.
  bool mail_from_told = false;

  // What this station must undo if it is ended while forms are open: the
  // record a list added before calling its form, to be removed again as the
  // form's Ctrl-Esc would. OnAbandon registers an undo and returns its token;
  // Forget drops it once the form has returned. AbandonOpenForms runs the
  // undos still registered, innermost first (the ending signals call it
  // before the program ends).
  int OnAbandon(std::function<void()> undo);
  void Forget(int token);
  void AbandonOpenForms();

  // Ends the program with the exit code: the process exits (the terminal
  // backend restores the terminal on the way out), or, when a test set
  // exit_by_exception, ProgramExit is thrown for the test to catch.
  [[noreturn]] void Exit(int code);
  bool exit_by_exception = false;

 private:
  Clock clock_;
  std::map<std::string, Procedure, std::less<>> procedures_;
  DateFinder date_finder_;
  PrintRunner print_runner_;
  std::map<int, std::function<void()>> undos_;
  int next_undo_ = 1;
};

}  // namespace brinmore
