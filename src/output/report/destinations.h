// Where printed output goes: a disk file, a printer through the system's
// print spooler, or a temporary file that is shown on the screen afterwards.
//
// Device names, as they stand in RPT_DEVICE (blanks around them ignored):
//   "PRN"            the spooler's default printer
//   "LPT1".."LPT4"   the printer of that name (lp -d LPTn); any letter case
//   anything else    a file name: created or emptied when opened
//   "+" + a name     the same destination, appended to instead of emptied
//
// A printer's output is collected for the whole print run (the creating
// structure, the report and any cancel notice) and handed to `lp` as one job
// by EndRun(), without a shell, so no character of a name or of the output
// is ever interpreted by one. The job is the output as plain text for the
// spooler (printer_text.h), with the options that put each report page on
// one sheet; files and the screen get the output's bytes unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

#include "output/report/status.h"
#include "output/report/temp_file.h"

namespace brinmore::output {

// "PRN", "LPT1".."LPT4" in upper case when device (without "+", blanks and
// letter case aside) names a printer; nothing for a file name.
std::optional<std::string> PrinterName(std::string_view device);

// One destination open for writing. Writes are buffered; Close() flushes.
// Move-only; closing twice is harmless.
class Output {
 public:
  Output() = default;
  ~Output();
  Output(Output&& other) noexcept;
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // A report page ends here. Only a printer's job needs to know: its pages
  // become sheets. Files get nothing for it.
  void PageEnd();
  // Appends bytes. An error names the destination and the reason; after one
  // the output stays failed and every later call returns that error.
  Status Write(std::string_view bytes);
  // Flushes and closes. REQUIRES: nothing; a closed output returns Ok.
  Status Close();
  // While held, what is written stays in memory, however much of it there
  // is, until Release writes it out: a run that must first make something
  // else lasting (the history of the letters it prints) holds its output
  // meanwhile. Held bytes left when the output is closed or destroyed (the
  // run was cut short before it released them) are dropped, never written.
  void Hold() { held_ = true; }
  Status Release();

 private:
  friend class Destinations;
  Output(int fd, std::string name, std::vector<int64_t>* page_ends = nullptr)
      : fd_(fd), name_(std::move(name)), page_ends_(page_ends) {}
  Status Flush();

  int fd_ = -1;
  std::string name_;
  std::vector<int64_t>* page_ends_ = nullptr;  // a printer's: offsets in its spool file
  std::string buffer_;
  std::string error_;
  bool held_ = false;
};

class Destinations {
 public:
  struct Options {
    std::string spooler = "lp";  // found on PATH
    std::string dir = ".";       // where screen files are created and file names opened
  };

  explicit Destinations(RandomNumber random);
  Destinations(RandomNumber random, Options options);
  // Ends a run still pending (its printer output is not lost) and deletes the
  // screen files still present.
  ~Destinations();
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;

  // Creates a new "$T......TMP" for output meant for the screen and stores
  // its name in *name. Opening that name later writes to this very file,
  // never to whatever a name lookup would find.
  Status CreateScreenFile(std::string* name);
  // Deletes a screen file created above (only if it is still that file).
  Status RemoveScreenFile(std::string_view name);

  // Opens device for writing (see the table above). On failure nothing was
  // created or emptied that belongs to the output and *out stays closed.
  Status Open(std::string_view device, Output* out);

  // Ends the print run: each printer written to since the last EndRun gets
  // one spooler job with everything written to it. The error names the
  // printer and carries lp's message and exit code, or says that there is
  // no spooler.
  Status EndRun();

 private:
  struct Spool {
    int fd = -1;                     // an anonymous file with the run's output
    std::vector<int64_t> page_ends;  // where its report pages end
  };
  Status Submit(const std::string& printer, Spool& spool);

  RandomNumber random_;
  Options options_;
  std::map<std::string, Spool> spools_;      // printer name -> its output
  std::map<std::string, TempFile> screens_;  // screen file name -> the file
};

}  // namespace brinmore::output
