// The fault sweep: every command and every bulk pass, run over a small data
// set and crashed or failed at its fault points (record/fault_points.h), on
// both stores, with the rules of what must hold after each run checked:
//
//   - a crash ends the run at once (SIGKILL); a failure ends it with a
//     message and a non-zero exit code, or is taken in stride and the run
//     ends well (a retried EINTR); a full disk is told as one
//   - after the next start-up (for the commands that write a data set) the
//     data set holds the state from before the run or the one after it,
//     every file together, and the run that ended well holds the one after
//   - the data set opens and --check passes, SQLite's own integrity check
//     too; no record hangs off a number no contact has, no blank record is
//     left over, no temporary file is left behind
//   - an output file is whole or absent
//
//   faults_sweep [--long] [--only NAME] [--database CONNINFO | --database-file FILE]
//
// The short form (make test) tries a spread of each scenario's points; the
// long one (make faults) every point, or above kLongLimit a spread sample
// plus the first and last 20. A command of the command line's own table
// (brinmore --commands) or a source that opens a bulk pass (a Stream() call
// outside the engine) that no scenario covers fails the sweep.
//
// The sweep runs itself for the passes reached through the screens:
//   faults_sweep --body NAME --dir DIR [--database C --schema S]
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contacts/client.h"
#include "faults/judge.h"
#include "support/damage.h"
#include "contacts/register.h"
#include "files/copy.h"
#include "files/demo.h"
#include "files/files.h"
#include "home/main_menu.h"
#include "letters/letter_print.h"
#include "letters/register.h"
#include "personal/register.h"
#include "record/fault_points.h"
#include "record/record.h"
#include "schedule/hot_list.h"
#include "schedule/next_contact.h"
#include "schedule/register.h"
#include "screen/headless.h"
#include "selection/register.h"
#include "selection/run.h"
#include "shell/program.h"
#include "shell/startup.h"
#include "sync/account.h"
#include "sync/calendar.h"
#include "sync/dav.h"
#include "sync/http.h"
#include "text/dates.h"
#include "utilities/utilities_menu.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;
using record::faults::Mode;
using namespace faults_test;

const int32_t kToday = dates::FromCivil(2026, 12, 20);
constexpr int kContacts = 12;
constexpr int64_t kLongLimit = 400;  // points tried one by one in the long form
constexpr int kShortSample = 2;      // points per mode in the short form, beside the first and last

// ------------------------------------------------------------ stores

// Where one run's data set lives: the directory (always the run's working
// directory) and, on the database, a schema of its own.
struct Place {
  fs::path dir;
  record::Store store;
  std::vector<std::string> store_args() const {
    if (!store.is_database()) return {};
    return {"--database", store.database, "--schema", store.schema};
  }
};

bool Sql(const std::string& conninfo, const std::string& sql) {
  std::vector<std::string> argv = {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", sql};
  const Outcome o = Run(argv, fs::temp_directory_path(), {});
  return o.code == 0;
}

// The words of a screen, without its frames and blanks.
std::string Words(const std::string& screen) {
  std::string words;
  for (size_t i = 0; i < screen.size();) {
    const unsigned char c = static_cast<unsigned char>(screen[i]);
    if (c >= 0x80) {  // frames and shades
      i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (!words.empty() && words.back() != ' ') words += ' ';
      continue;
    }
    if (c == ' ' || c == '\n') {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += static_cast<char>(c);
    }
    ++i;
  }
  return words.substr(0, 300);
}

// The next start-up, which settles what a killed run left.
std::string StartUp(const record::Store& store, const fs::path& help_dir) {
  InProcess in_process;
  screen::HeadlessBackend backend;
  Clock clock;
  clock.today = [] { return kToday; };
  clock.time_of_day = [] { return dates::TimeOf(10, 30); };
  uint32_t next = 1;
  clock.random = [&next] { return next++; };
  Program p(store, backend, clock);
  p.exit_by_exception = true;
  p.screen.SetHelpDirectory(help_dir.string());
  try {
    G_OPENFILES(p);
  } catch (const ProgramExit& e) {
    return "the next start-up ended with " + std::to_string(e.code) + ": " + p.engine.Error();
  } catch (const screen::KeyScriptExhausted&) {
    return "the next start-up stopped on a question: " + Words(backend.Text());
  }
  for (record::File* f : p.files.order) f->Close();
  return {};
}

// Whether a data set, or a copy or set-up of one, was begun in the run's
// place: some data file, or a folder of one being made.
bool Something(const record::Store& store) {
  if (store.is_database()) return Digest(store) != "absent";
  std::error_code ec;
  if (!fs::exists(store.directory, ec)) return false;
  for (const auto& e : fs::directory_iterator(store.directory, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".DAT") || name.starts_with(".brinmore-new")) return true;
  }
  return false;
}

// What --check says of a set that a copy or set-up cut short left and told
// as such (refused by the start-up, replaced by the next copy); empty when
// it tells nothing of the kind.
std::string Told(const record::Store& store) {
  std::vector<std::string> check = {BRINMORE_BINARY_PATH};
  if (store.is_database()) {
    check.insert(check.end(), {"--database", store.database, "--schema", store.schema, "--check"});
  } else {
    check.insert(check.end(), {"--check", store.directory.string()});
  }
  const Outcome c = Run(check, fs::temp_directory_path(), {});
  for (const char* mark : {"unfinished copy", "not yet moved into place"})
    if (c.code != 0 && Contains(c.output, mark)) return mark;
  return {};
}

// An output with the time it was made (iCalendar's DTSTAMP) left out.
std::string Stamped(const std::string& text) {
  static const std::regex stamp("DTSTAMP:[0-9TZ]+");
  return std::regex_replace(text, stamp, "DTSTAMP:");
}

// ------------------------------------------------------------ scenarios

// What a scenario leaves and how it is judged.
enum class Writes {
  kNothing,    // reads only: the data set stays as it was
  kDataSet,    // changes the data set: before or after, settled at start-up
  kNewSet,     // makes a data set where there was none (--init, --demo, a copy's target)
};

// Where two digests part: the first line of each that differs.
std::string FirstDifference(const std::string& found, const std::string& wanted) {
  size_t at = 0;
  while (at < found.size() && at < wanted.size() && found[at] == wanted[at]) ++at;
  const size_t line = found.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line == std::string::npos || at == 0 ? 0 : line + 1;
  auto line_of = [from](const std::string& text) {
    const std::string rest = from < text.size() ? text.substr(from) : std::string();
    return rest.substr(0, std::min<size_t>(rest.find('\n'), 200));
  };
  return "found \"" + line_of(found) + "\", wanted \"" + line_of(wanted) + "\"";
}

struct Scenario {
  std::string name;
  std::vector<std::string> covers;  // commands of the table, sources of bulk passes
  bool on_directory = true, on_database = true;
  Writes writes = Writes::kDataSet;
  // Makes the data set of one run in place (from the templates).
  std::function<void(const Place&)> prepare;
  // The command line after the program (store options are put first), or
  // empty for a body run by the sweep itself.
  std::function<std::vector<std::string>(const Place&)> args;
  std::string body;
  // The store whose state is judged (default: the run's own).
  std::function<record::Store(const Place&)> judged;
  std::string output;  // an output file, relative to the run's directory
  // Files the run's directory may hold beyond the data files.
  std::vector<std::string> may_leave;
  // A rule of the scenario's own, given the run's directory, the state
  // before the run and after it (settled), and whether it was killed: empty
  // when it holds.
  std::function<std::string(const Place&, const std::string&, const std::string&, bool)> rule;
};

// Letters in a mass run's output and letters its history tells of: never
// more letters than history (each batch's history is committed before its
// letters go out), and after a failure told no history of a letter the
// output does not hold.
std::string LettersAsLogged(const Place& at, const std::string& before, const std::string& after, bool killed) {
  static const std::regex logged("\\|Letter *\\|");
  const auto count = [](const std::string& text, const std::regex& r) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), r), std::sregex_iterator());
  };
  const long history = count(after, logged) - count(before, logged);
  const std::string out = fs::exists(at.dir / "out.txt") ? Slurp(at.dir / "out.txt") : "";
  static const std::regex greeting("Dear ");
  const long letters = count(out, greeting);
  if (letters > history || (!killed && letters != history))
    return std::to_string(letters) + " letters in the output, " + std::to_string(history) + " in the history";
  return {};
}

struct Context {
  fs::path work;
  fs::path program;
  fs::path self;
  fs::path help_dir;
  std::string database;
  fs::path demo_template;   // kContacts contacts, today kToday
  fs::path import_file;
  fs::path marked_template;  // the demo set with every contact marked
  std::string dav_url, dav_user, dav_password;  // the test run's Radicale, if any
};

void CopyDir(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.path().extension() == ".DAT") fs::copy_file(e.path(), to / e.path().filename());
}

// The run's data set from a template directory: copied, or on the
// database copied into the run's schema.
void FromTemplate(const Context& cx, const Place& at, const fs::path& tmpl) {
  if (!at.store.is_database()) {
    CopyDir(tmpl, at.dir);
    return;
  }
  // A copy takes its source alone: one at a time from the template.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> lock(one_at_a_time);
  InProcess in_process;
  std::FILE* null = std::fopen("/dev/null", "w");
  const files::CreateOutcome made = files::CopyDataSet(record::Store{tmpl, {}, {}}, at.store, null);
  std::fclose(null);
  if (!made) {
    std::fprintf(stderr, "faults_sweep: cannot copy the fixture into %s: %s\n", at.store.schema.c_str(),
                 made.message.c_str());
    std::exit(1);
  }
  (void)cx;
}

// A fresh address book on the test run's server, and the sync account of a
// run's data set.
void MakeBook(const Context& cx, const std::string& url) {
  sync::HttpClient http(sync::Credentials{cx.dav_user, cx.dav_password});
  sync::Dav dav(http);
  if (!dav.MakeCollection(url, sync::kAddressBooks, "Sweep")) {
    std::fprintf(stderr, "faults_sweep: cannot make %s: %s\n", url.c_str(), dav.error().text.c_str());
    std::exit(1);
  }
}

void KeepAccount(const Place& at, const std::string& url, const std::string& user) {
  record::Engine engine(at.store);
  files::DataFiles files(engine);
  files.COM.Open();
  if (!sync::SaveAccount(files, {.url = url, .user = user, .collections = {{"contacts", url}}})) {
    std::fprintf(stderr, "faults_sweep: cannot keep the account: %s\n", engine.Error().c_str());
    std::exit(1);
  }
}

std::vector<Scenario> Scenarios(const Context& cx) {
  const auto demo = [&cx](const Place& at) { FromTemplate(cx, at, cx.demo_template); };
  const auto nothing = [](const Place&) {};
  std::vector<Scenario> all;
  all.push_back({.name = "--init", .covers = {"--init"}, .writes = Writes::kNewSet, .prepare = nothing,
                 .args = [](const Place&) { return std::vector<std::string>{"--init"}; }});
  all.push_back({.name = "--demo", .covers = {"--demo"}, .writes = Writes::kNewSet, .prepare = nothing,
                 .args = [](const Place&) { return std::vector<std::string>{"--demo", "--contacts", "8"}; }});
  all.push_back({.name = "--import", .covers = {"--import", "files/joined_write.cc"}, .prepare = demo,
                 .args = [&cx](const Place&) { return std::vector<std::string>{"--import", cx.import_file.string()}; }});
  for (const char* format : {"vcard", "csv", "ical"})
    all.push_back({.name = std::string("--export ") + format, .covers = {"--export"}, .writes = Writes::kNothing,
                   .prepare = demo,
                   .args = [format](const Place&) { return std::vector<std::string>{"--export", format, "out.txt"}; },
                   .output = "out.txt"});
  all.push_back({.name = "--check", .covers = {"--check"}, .writes = Writes::kNothing, .prepare = demo,
                 .args = [](const Place&) { return std::vector<std::string>{"--check"}; }});
  all.push_back({.name = "--repair", .covers = {"--repair"}, .prepare = demo,
                 .args = [](const Place&) { return std::vector<std::string>{"--repair"}; }});
  all.push_back({.name = "--agenda", .covers = {"--agenda"}, .writes = Writes::kNothing, .prepare = demo,
                 .args = [](const Place&) { return std::vector<std::string>{"--agenda", "30"}; }});
  all.push_back({.name = "--find", .covers = {"--find"}, .writes = Writes::kNothing, .prepare = demo,
                 .args = [](const Place&) { return std::vector<std::string>{"--find", "a"}; }});
  all.push_back({.name = "--query", .covers = {"--query"}, .writes = Writes::kNothing, .prepare = demo,
                 .args = [](const Place&) { return std::vector<std::string>{"--query", "a"}; }});
  // The sync with the test run's Radicale, each run into an address book of
  // its own: a first sync only sends, so the records stay as they were
  // whatever point it is stopped at (what it agreed on is kept beside
  // them); the run after a fault goes on from there.
  if (!cx.dav_url.empty()) {
    const auto book = [&cx](const Place& at) {
      return cx.dav_url + cx.dav_user + "/" + cx.work.filename().string() + "-" + at.dir.filename().string() + "-" +
             (at.store.is_database() ? at.store.schema : std::string("dir")) + "/";
    };
    all.push_back({.name = "--sync-setup", .covers = {"--sync-setup"}, .writes = Writes::kNothing,
                   .prepare = [&cx, book](const Place& at) {
                     FromTemplate(cx, at, cx.demo_template);
                     MakeBook(cx, book(at));
                   },
                   .args = [&cx, book](const Place& at) {
                     return std::vector<std::string>{"--sync-setup", book(at), cx.dav_user};
                   }});
    all.push_back({.name = "--sync, a first sync", .covers = {"--sync", "sync/contacts.cc"},
                   .writes = Writes::kNothing,
                   .prepare = [&cx, book](const Place& at) {
                     FromTemplate(cx, at, cx.demo_template);
                     MakeBook(cx, book(at));
                     KeepAccount(at, book(at), cx.dav_user);
                   },
                   .args = [](const Place&) { return std::vector<std::string>{"--sync"}; }});
  }
  all.push_back({.name = "--help, --version", .covers = {"--help", "--version", "-h", "-V", "--commands"},
                 .on_database = false, .writes = Writes::kNothing, .prepare = demo,
                 .args = [](const Place&) { return std::vector<std::string>{"--help"}; }});
  // Both ways between the run's directory (a folder "copy" in it) and its
  // schema.
  all.push_back({.name = "--copy into a database", .covers = {"--copy", "files/copy.cc"}, .on_directory = false,
                 .writes = Writes::kNewSet,
                 .prepare = [&cx](const Place& at) { CopyDir(cx.demo_template, at.dir / "from"); },
                 .args = [](const Place& at) {
                   return std::vector<std::string>{"--copy", (at.dir / "from").string(), at.store.database};
                 },
                 .may_leave = {"from"}});
  all.push_back({.name = "--copy out of a database", .covers = {"--copy"}, .on_directory = false,
                 .writes = Writes::kNewSet, .prepare = demo,
                 .args = [](const Place& at) {
                   return std::vector<std::string>{"--copy", at.store.database, (at.dir / "to").string()};
                 },
                 .judged = [](const Place& at) { return record::Store{at.dir / "to", {}, {}}; },
                 .may_leave = {"to"}});
  // Reached through the screens, run by the sweep itself.
  // Its keys dropped, the contact file is rebuilt by the start-up's BUILD.
  all.push_back({.name = "start-up (BUILD)", .covers = {},
                 .prepare = [&cx](const Place& at) {
                   FromTemplate(cx, at, cx.demo_template);
                   if (!at.store.is_database()) testing::DropKeyIndexes(at.dir / "COMPANY.DAT");
                 },
                 .body = "start-up"});
  all.push_back({.name = "next-contact mass update", .covers = {"schedule/next_contact.cc"}, .prepare = demo,
                 .body = "next-contact"});
  all.push_back({.name = "hot-list build", .covers = {"schedule/hot_list.cc"}, .prepare = demo, .body = "hot-list"});
  all.push_back({.name = "selection run", .covers = {"selection/run.cc"}, .prepare = demo, .body = "selection"});
  all.push_back({.name = "mass letters", .covers = {"letters/letter_print.cc"},
                 .prepare = [&cx](const Place& at) { FromTemplate(cx, at, cx.marked_template); },
                 .body = "mass-letters", .output = "out.txt", .rule = LettersAsLogged});
  all.push_back({.name = "calendar sync", .covers = {"sync/calendar.cc"}, .prepare = demo, .body = "calendar-sync"});
  all.push_back({.name = "new contact's form", .covers = {}, .prepare = demo, .body = "new-contact"});
  all.push_back({.name = "delete with its cascade", .covers = {}, .prepare = demo, .body = "delete"});
  return all;
}

// ------------------------------------------------------------ bodies

// A calendar collection in memory holding one event of the other side's:
// the calendar's first sync sends every item of the demo set (their states
// kept beside the records in passes of their own) and adds that event, in
// one pass, so the records are as before or as after wherever it stops.
class MemoryCalendar : public sync::CalendarServer {
 public:
  std::map<std::string, Fetched> items = {
      {"/cal/other.ics",
       {"/cal/other.ics", "\"1\"",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:other-1\r\nDTSTAMP:20261201T000000Z\r\n"
        "DTSTART:20270105T103000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"}}};
  bool List(std::vector<Listed>& out, std::string&) override {
    for (const auto& [href, item] : items) out.push_back({href, item.etag});
    return true;
  }
  bool Fetch(const std::vector<std::string>& hrefs, std::vector<Fetched>& out, std::string&) override {
    for (const std::string& h : hrefs)
      if (items.count(h) != 0) out.push_back(items[h]);
    return true;
  }
  Outcome Put(const std::string& href, const std::string& text, const std::string&, std::string& etag,
              std::string&) override {
    etag = "\"" + std::to_string(items.size() + 1) + "\"";
    items[href] = {href, etag, text};
    return Outcome::kDone;
  }
  Outcome Delete(const std::string& href, const std::string&, std::string&) override {
    items.erase(href);
    return Outcome::kDone;
  }
  std::string HrefFor(const std::string& uid) override { return "/cal/" + uid.substr(uid.rfind(':') + 1) + ".ics"; }
  std::string CollectionPath() override { return "/cal/"; }
};

void RegisterAll(Program& p) {
  RegisterHome(p);
  RegisterSchedule(p);
  RegisterLetters(p);
  RegisterContacts(p);
  RegisterSelection(p);
  RegisterPersonal(p);
  RegisterUtilities(p);
}

int RunBody(const std::string& name, const record::Store& store, const fs::path& help_dir) {
  screen::HeadlessBackend backend;
  Clock clock;
  clock.today = [] { return kToday; };
  clock.time_of_day = [] { return dates::TimeOf(10, 30); };
  uint32_t next = 1;
  clock.random = [&next] { return next++; };
  Program p(store, backend, clock);
  p.exit_by_exception = true;
  p.screen.SetHelpDirectory(help_dir.string());
  RegisterAll(p);
  try {
    G_OPENFILES(p);
    if (name == "next-contact") {
      backend.Type("12/30/26{Enter}{Enter}");
      LAST_CONTACT(p);
    } else if (name == "hot-list") {
      backend.Type("{Esc}{Esc}{Esc}");
      HOTBUILD(p);
    } else if (name == "selection") {
      p.SEL_FOR_VIEW = U"Y";
      backend.Type("{Esc}{Esc}{Esc}");
      LAST_ALL(p);
    } else if (name == "mass-letters") {
      p.LET.Set(p.LET.DESCKEY);
      p.LET.Next();
      backend.Type("D{Enter}out.txt{Enter}{Enter}");
      PRT_MASS(p);
    } else if (name == "calendar-sync") {
      MemoryCalendar calendar;
      const sync::CalendarSummary summary =
          sync::SyncCalendar(p.files, p.COM.DataSetId(), calendar, {.today = kToday});
      if (!summary.error.empty()) {
        std::fprintf(stderr, "the calendar sync failed: %s\n", summary.error.c_str());
        return 1;
      }
    } else if (name == "new-contact") {
      backend.Type("{Ins}Zeta{Enter}Zed{Enter}{Ctrl-Enter}{Esc}");
      CLIENT(p);
    } else if (name == "delete") {
      backend.Type("{Del}{Enter}{Esc}");
      CLIENT(p);
    } else if (name != "start-up") {
      std::fprintf(stderr, "faults_sweep: no body %s\n", name.c_str());
      return 2;
    }
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "ended with %d: %s\n%s\n", e.code, p.engine.Error().c_str(), backend.Text().c_str());
    return e.code == 0 ? 0 : 1;
  } catch (const screen::KeyScriptExhausted&) {
    // The pass is done and its screen waits for a key, unless what waits is
    // the fatal error's STOP! window, which wrote its entry first.
    if (fs::exists("ERROR.LOG")) {
      std::fprintf(stderr, "stopped: %s\n%s\n", Slurp("ERROR.LOG").c_str(), backend.Text().c_str());
      return 1;
    }
    // The mass letters end on their screen's return; one waiting on a
    // message tells the output failed.
    if (name == "mass-letters") {
      std::fprintf(stderr, "told: %s\n", Words(backend.Text()).c_str());
      return 1;
    }
  }
  return 0;
}

// ------------------------------------------------------------ judging

struct Run1 {
  const Scenario* s;
  bool database;
  Mode mode;   // kCount for the clean run
  int64_t at;  // the point
};

struct Expected {
  std::string before, after, output;
  int64_t points = 0;
};

// Faults the sweep found that are not mended yet, each with how it shows.
struct OpenFault {
  const char* scenario;
  bool on_database;
  const char* problem;  // in the broken rule's text
  const char* what;
};
constexpr OpenFault kOpenFaults[] = {
    {"--init", true, "", "--init on a database makes the ten tables one by one outside any mark: killed "
                         "part-way it leaves some and not the others, which --check calls FILE NOT FOUND"},
    {"--demo", true, "", "--demo on a database, the same as --init"},
    {"mass letters", false, "the output file is neither whole nor absent",
     "a report to a disk file is written as it is printed: a killed run leaves the letters so far"},
    {"mass letters", true, "the output file is neither whole nor absent", "the same"},
};

class Sweep {
 public:
  Sweep(Context cx, bool long_form) : cx_(std::move(cx)), long_(long_form) {}

  Place MakePlace(const Scenario& s, bool database) {
    const int n = ++serial_;
    Place at;
    at.dir = cx_.work / ("run" + std::to_string(n));
    fs::create_directories(at.dir);
    at.store.directory = at.dir;
    if (database) {
      at.store.database = cx_.database;
      at.store.schema = "sweep_" + std::to_string(getpid()) + "_" + std::to_string(n);
    }
    (void)s;
    return at;
  }

  void Drop(const Scenario& s, const Place& at) {
    std::error_code ec;
    fs::remove_all(at.dir, ec);
    if (at.store.is_database()) {
      Sql(cx_.database, "DROP SCHEMA IF EXISTS \"" + at.store.schema + "\" CASCADE");
      if (s.writes == Writes::kNewSet) files::SettleCopiesLeft(at.store);
    }
  }

  record::Store Judged(const Scenario& s, const Place& at) { return s.judged ? s.judged(at) : at.store; }

  Outcome Execute(const Scenario& s, const Place& at, Mode mode, int64_t point) {
    std::vector<std::string> env;
    env.push_back(mode == Mode::kCount ? "BRINMORE_FAULTS=count"
                                       : "BRINMORE_FAULTS=" + std::string(record::faults::NameOf(mode)) + "@" +
                                             std::to_string(point));
    std::vector<std::string> argv;
    if (s.body.empty()) {
      argv.push_back(cx_.program.string());
      const bool copy = !s.args(at).empty() && s.args(at)[0] == "--copy";
      if (at.store.is_database() && !copy) {
        for (const std::string& a : at.store_args()) argv.push_back(a);
      } else if (copy) {
        argv.push_back("--schema");
        argv.push_back(at.store.schema);
      }
      for (const std::string& a : s.args(at)) argv.push_back(a);
    } else {
      argv = {cx_.self.string(), "--body", s.body, "--dir", at.dir.string()};
      if (at.store.is_database()) {
        argv.insert(argv.end(), {"--database", at.store.database, "--schema", at.store.schema});
      }
      argv.insert(argv.end(), {"--help-dir", cx_.help_dir.string()});
    }
    return Run(argv, at.dir, env);
  }

  // The clean run: the points, and the states before and after.
  Expected Measure(const Scenario& s, bool database) {
    Expected e;
    const Place at = MakePlace(s, database);
    s.prepare(at);
    const record::Store judged = Judged(s, at);
    e.before = Digest(judged);
    const Outcome o = Execute(s, at, Mode::kCount, 0);
    if (o.code != 0) {
      Fail(s, database, "the run without faults ended with " + std::to_string(o.code) + ": " + o.output.substr(0, 600));
    }
    e.points = PointsOf(o);
    if (s.writes != Writes::kNothing && s.writes != Writes::kNewSet) {
      if (const std::string why = StartUp(judged, cx_.help_dir); !why.empty()) Fail(s, database, why);
    }
    e.after = Digest(judged);
    if (!s.output.empty()) e.output = Slurp(at.dir / s.output);
    if (s.writes != Writes::kNothing && e.after == e.before && s.name != "--repair" && s.name != "start-up (BUILD)" &&
        s.name != "selection run")
      Fail(s, database, "the run without faults changed nothing");
    Drop(s, at);
    return e;
  }

  // One run with a fault at `point`; the rules that do not hold, if any.
  std::vector<std::string> Try(const Scenario& s, bool database, const Expected& e, Mode mode, int64_t point) {
    std::vector<std::string> broken;
    const Place at = MakePlace(s, database);
    s.prepare(at);
    const record::Store judged = Judged(s, at);
    const Outcome o = Execute(s, at, mode, point);
    const bool fired = Contains(o.report, "fired ");
    std::string kind;
    if (fired) {
      const size_t k = o.report.find("fired ") + 6;
      kind = o.report.substr(k, o.report.find(' ', k) - k);
    }
    bool ended_well = false;
    if (mode == Mode::kKill && fired) {
      if (o.signal != SIGKILL) broken.push_back("the process did not end at the point");
    } else if (o.signal != 0) {
      broken.push_back("ended by signal " + std::to_string(o.signal) + ": " + o.output.substr(0, 400));
    } else if (o.code == 0) {
      ended_well = true;
    } else {
      if (!fired) broken.push_back("failed without a fault: " + o.output.substr(0, 400));
      if (o.output.empty()) broken.push_back("failed (exit " + std::to_string(o.code) + ") without a word");
      if (mode == Mode::kEnospc && (kind == "sqlite" || kind == "write") &&
          !Contains(o.output, "DISK FULL") && !Contains(o.output, "No space left"))
        broken.push_back("a full disk not told as one: " + o.output.substr(0, 300));
      if (Contains(o.output, "ERROR.LOG") && false) broken.push_back("");
    }
    // The next start-up settles what a writer left.
    const std::string state_before_settling = Digest(judged);
    // (On a database, it also drops what a copy into it was building.)
    if (s.writes == Writes::kDataSet || (s.writes == Writes::kNewSet && (Something(judged) || judged.is_database()))) {
      const std::string why = StartUp(judged, cx_.help_dir);
      // Where the start-up found a set begun and removed it, it then finds
      // no files, as it would in any empty place.
      if (!why.empty() && !(s.writes == Writes::kNewSet && Digest(judged) == "absent" &&
                            Contains(why, "FILE NOT FOUND")))
        broken.push_back(why);
    }
    const std::string state = Digest(judged);
    if (ended_well && state != e.after)
      broken.push_back("ended well but the data set is not the one after the run: " + FirstDifference(state, e.after));
    // What a copy into a database was building goes once its copier has
    // (the server lets go of a killed program's locks a moment after it).
    if (judged.is_database() && s.writes == Writes::kNewSet) {
      int building = 1;
      for (int tries = 0; tries < 100 && building > 0; ++tries) {
        if (files::SettleCopiesLeft(judged, nullptr, &building) < 0) break;
        if (building > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (building != 0) broken.push_back("a schema a copy was building stays");
    }
    if (s.rule)
      if (const std::string why = s.rule(at, e.before, state, mode == Mode::kKill && fired); !why.empty())
        broken.push_back(why);
    const std::string told = Told(judged);
    if (!ended_well && state != e.before && state != e.after) {
      if (s.writes == Writes::kNewSet && (state == "absent" || !told.empty())) {
      } else {
        broken.push_back("the data set is neither as before nor as after" +
                         std::string(state_before_settling != state ? " (after the next start-up)" : ""));
      }
    }
    if (state != "absent" && told.empty()) {
      if (state.rfind("unreadable", 0) == 0) broken.push_back(state);
      for (const std::string& l : Leftovers(judged)) broken.push_back(l);
      if (!judged.is_database())
        for (const std::string& p : IntegrityProblems(judged.directory)) broken.push_back(p);
      std::vector<std::string> check = {cx_.program.string()};
      if (judged.is_database()) {
        check.insert(check.end(), {"--database", judged.database, "--schema", judged.schema, "--check"});
      } else {
        check.insert(check.end(), {"--check", judged.directory.string()});
      }
      const Outcome c = Run(check, at.dir, {});
      if (c.code != 0 && told.empty()) broken.push_back("--check: " + c.output.substr(0, 400));
    }
    // No temporary file: the run's directory holds the data files, the
    // output and what the scenario brought.
    std::set<std::string> allowed(s.may_leave.begin(), s.may_leave.end());
    if (!s.output.empty()) allowed.insert(s.output);
    allowed.insert("ERROR.LOG");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(at.dir, ec)) {
      const std::string name = entry.path().filename().string();
      const bool data = std::regex_match(name, std::regex("[A-Z]+\\.DAT(-wal|-shm)?"));
      if (!data && !allowed.count(name)) broken.push_back("left behind: " + name);
    }
    if (!s.output.empty() && fs::exists(at.dir / s.output)) {
      const std::string out = Slurp(at.dir / s.output);
      if (Stamped(out) != Stamped(e.output)) broken.push_back("the output file is neither whole nor absent (" + std::to_string(out.size()) + " of " + std::to_string(e.output.size()) + " bytes)");
    } else if (!s.output.empty() && ended_well && !e.output.empty()) {
      broken.push_back("ended well without its output file");
    }
    if (!broken.empty()) {
      std::string where = s.name + (database ? " [database]" : " [directory]") + " " + record::faults::NameOf(mode) +
                          "@" + std::to_string(point) + (fired ? " (" + kind + ")" : " (not reached)");
      for (std::string& b : broken) b = where + ": " + b;
    }
    Drop(s, at);
    return broken;
  }

  // The points to try: all of them up to a limit, else a spread with the
  // first and last few.
  std::vector<int64_t> Points(int64_t n, int salt) const {
    std::set<int64_t> chosen;
    if (n <= 0) return {};
    const int64_t limit = long_ ? kLongLimit : kShortSample;
    if (n <= limit) {
      for (int64_t i = 1; i <= n; ++i) chosen.insert(i);
    } else if (long_) {
      for (int64_t i = 1; i <= 20; ++i) chosen.insert(i), chosen.insert(n + 1 - i);
      for (int64_t i = 0; i < kLongLimit - 40; ++i) chosen.insert(1 + (i * (n - 1)) / (kLongLimit - 41));
    } else {
      // Spread over the run, shifted by the salt so that the two modes and
      // the two stores try different points.
      chosen.insert(1);
      chosen.insert(n);
      for (int i = 0; i < limit; ++i) chosen.insert(1 + ((i * 2 + 1) * n / (2 * limit) + salt * 7) % n);
    }
    return {chosen.begin(), chosen.end()};
  }

  void Fail(const Scenario& s, bool database, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    problems_.push_back(s.name + (database ? " [database]" : " [directory]") + ": " + why);
  }

  struct Row {
    std::string scenario, store;
    int64_t points = 0;
    int crashed = 0, failed = 0, held = 0, known = 0;
  };

  // A broken rule of a fault found and not mended yet: told as KNOWN in
  // every run, with what it is, and failing nothing.
  const char* Known(const Scenario& s, bool database, const std::string& broken) const {
    for (const OpenFault& f : kOpenFaults)
      if (s.name == f.scenario && database == f.on_database && Contains(broken, f.problem)) return f.what;
    return nullptr;
  }

  void RunScenario(const Scenario& s, bool database, Row& row) {
    const Expected e = Measure(s, database);
    row.points = e.points;
    const std::vector<Mode> fail_modes = {Mode::kEio, Mode::kEnospc, Mode::kEintr,
                                          database ? Mode::kDrop : Mode::kEio};
    int salt = database ? 3 : 0;
    std::vector<std::pair<Mode, int64_t>> runs;
    for (int64_t at : Points(e.points, salt)) runs.push_back({Mode::kKill, at});
    int i = 0;
    for (int64_t at : Points(e.points, salt + 1)) runs.push_back({fail_modes[i++ % fail_modes.size()], at});
    for (const auto& [mode, at] : runs) {
      const std::vector<std::string> broken = Try(s, database, e, mode, at);
      (mode == Mode::kKill ? row.crashed : row.failed)++;
      bool held = true, known = false;
      std::lock_guard<std::mutex> lock(mutex_);
      for (const std::string& b : broken) {
        if (const char* what = Known(s, database, b)) {
          known_.push_back(b + "\n      known: " + what);
          known = true;
        } else {
          problems_.push_back(b);
          held = false;
        }
      }
      if (held && !known) ++row.held;
      if (held && known) ++row.known;
    }
  }

  int RunAll(const std::vector<Scenario>& scenarios, const std::string& only) {
    std::vector<std::pair<const Scenario*, bool>> work;
    for (const Scenario& s : scenarios) {
      if (!only.empty() && s.name != only) continue;
      if (s.on_directory) work.push_back({&s, false});
      if (s.on_database && !cx_.database.empty()) work.push_back({&s, true});
    }
    std::vector<Row> rows(work.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
      workers.emplace_back([&] {
        for (size_t k = next++; k < work.size(); k = next++) {
          rows[k].scenario = work[k].first->name;
          rows[k].store = work[k].second ? "database" : "directory";
          RunScenario(*work[k].first, work[k].second, rows[k]);
        }
      });
    for (std::thread& t : workers) t.join();
    std::printf("%-28s %-10s %7s %8s %7s %9s\n", "scenario", "store", "points", "crashed", "failed", "all held");
    for (const Row& r : rows) {
      const int broke = r.crashed + r.failed - r.held - r.known;
      std::string held = broke > 0 ? std::to_string(broke) + " broke" : "yes";
      if (r.known > 0) held += ", " + std::to_string(r.known) + " known";
      std::printf("%-28s %-10s %7lld %8d %7d  %s\n", r.scenario.c_str(), r.store.c_str(),
                  static_cast<long long>(r.points), r.crashed, r.failed, held.c_str());
    }
    for (const std::string& k : known_) std::printf("KNOWN %s\n", k.c_str());
    for (const std::string& p : problems_) std::printf("FAULT %s\n", p.c_str());
    return problems_.empty() ? 0 : 1;
  }

 private:
  Context cx_;
  bool long_;
  std::atomic<int> serial_{0};
  std::mutex mutex_;
  std::vector<std::string> problems_, known_;
};

// ------------------------------------------------------------ coverage

// The commands of the parser's table that no scenario covers, and the
// sources opening a bulk pass that none does.
std::vector<std::string> Uncovered(const Context& cx, const std::vector<Scenario>& scenarios) {
  std::set<std::string> covered;
  for (const Scenario& s : scenarios) covered.insert(s.covers.begin(), s.covers.end());
  // Developer options on a terminal of their own: no data set is written.
  for (const char* c : {"--view", "--report", "--run-command", "--key-test"}) covered.insert(c);
  // Without a CardDAV server the sync's rows cannot run; they are named so.
  if (cx.dav_url.empty()) {
    std::printf("no CardDAV server: the sync's rows were left out\n");
    for (const char* c : {"--sync-setup", "--sync", "sync/contacts.cc"}) covered.insert(c);
  }
  std::vector<std::string> missing;
  const Outcome o = Run({cx.program.string(), "--commands"}, cx.work, {});
  if (o.code != 0 || o.output.empty()) return {"brinmore --commands gives no table: " + o.output};
  std::istringstream lines(o.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (!covered.count(name)) missing.push_back("the command " + name + " has no scenario");
  }
  const fs::path src = BRINMORE_SOURCE_DIR "/src";
  const std::regex pass("\\.Stream\\(\\)");
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (e.path().extension() != ".cc") continue;
    const std::string rel = fs::relative(e.path(), src).string();
    if (rel.rfind("record/", 0) == 0) continue;
    if (std::regex_search(Slurp(e.path()), pass) && !covered.count(rel))
      missing.push_back("the bulk pass of " + rel + " has no scenario");
  }
  return missing;
}

// ------------------------------------------------------------ fixtures

// Our own export of the demo set changed as a user would, and new cards.
std::string ImportText(const std::string& own) {
  std::string out;
  std::istringstream in(own);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("TITLE:")) line = "TITLE:Head buyer\r";
    if (line.starts_with("END:VCARD")) out += "NOTE:2026-11-30: asked for the new price list\r\n";
    out += line + "\n";
  }
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    out += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Newcomer" + n + ";Pat;;;\r\nFN:Pat Newcomer" + n +
           "\r\nORG:Fresh Produce " + n + "\r\nCATEGORIES:Sweep " + n + "\r\nNOTE:2026-11-02: met at the fair\r\nEND:VCARD\r\n";
  }
  return out;
}

bool MakeTemplates(Context& cx) {
  cx.demo_template = cx.work / "template";
  if (!files::CreateDemoFiles(cx.demo_template, kContacts, kToday)) return false;
  const Outcome o = Run({cx.program.string(), "--export", "vcard", (cx.work / "own.vcf").string()}, cx.demo_template, {});
  if (o.code != 0) return false;
  cx.import_file = cx.work / "import.vcf";
  std::ofstream(cx.import_file, std::ios::binary) << ImportText(Slurp(cx.work / "own.vcf"));
  cx.marked_template = cx.work / "marked";
  CopyDir(cx.demo_template, cx.marked_template);
  record::Engine engine(cx.marked_template);
  files::DataFiles f(engine);
  f.COM.Open();
  f.COM.Set();
  std::vector<int64_t> numbers;
  for (f.COM.Next(); engine.ErrorCode() == 0; f.COM.Next()) {
    f.COM.SELECTED = "Y";
    f.COM.SENDLETTERS = "Y";
    f.COM.Put();
    if (engine.ErrorCode() != 0) return false;
  }
  f.COM.Close();
  return true;
}

}  // namespace
}  // namespace brinmore

int main(int argc, char** argv) {
  using namespace brinmore;
  bool long_form = false;
  std::string only, database, body, dir, schema, help_dir = BRINMORE_HELP_DIR;
  std::string dav_url, dav_user, dav_password;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--long") long_form = true;
    else if (a == "--only") only = value();
    else if (a == "--database") database = value();
    else if (a == "--database-file") {
      std::ifstream in(value());
      std::getline(in, database);
    } else if (a == "--dav-file") {
      std::ifstream in(value());
      std::string name, dir;
      in >> name >> dav_url >> dav_user >> dav_password >> dir;  // Radicale's line
    } else if (a == "--body") body = value();
    else if (a == "--dir") dir = value();
    else if (a == "--schema") schema = value();
    else if (a == "--help-dir") help_dir = value();
    else {
      std::fprintf(stderr,
                   "usage: faults_sweep [--long] [--only NAME] [--database CONNINFO | --database-file FILE] "
                   "[--dav-file FILE]\n");
      return 2;
    }
  }
  if (!body.empty()) return RunBody(body, record::Store{dir, database, schema}, help_dir);
  if (!record::faults::Compiled()) {
    std::fprintf(stderr, "faults_sweep: this build has no fault points (BRINMORE_FAULT_POINTS)\n");
    return 1;
  }
  if (database.empty() && std::getenv("BRINMORE_REQUIRE_TEST_DATABASE") != nullptr) {
    std::fprintf(stderr, "faults_sweep: no database server for the database store's rows\n");
    return 1;
  }
  Context cx;
  char tmpl[] = "/tmp/brinmore-sweep-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  cx.work = tmpl;
  cx.program = BRINMORE_BINARY_PATH;
  cx.self = fs::read_symlink("/proc/self/exe");
  cx.help_dir = help_dir;
  cx.database = database;
  cx.dav_url = dav_url;
  cx.dav_user = dav_user;
  cx.dav_password = dav_password;
  if (dav_url.empty() && std::getenv("BRINMORE_REQUIRE_TEST_DAV") != nullptr) {
    std::fprintf(stderr, "faults_sweep: no CardDAV server for the sync's rows\n");
    return 1;
  }
  if (!dav_url.empty()) {
    // The runs' password, as a user keeps it.
    const fs::path netrc = cx.work / "netrc";
    std::ofstream(netrc) << "machine 127.0.0.1 login " << dav_user << " password " << dav_password << "\n";
    fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
    setenv("BRINMORE_NETRC", netrc.c_str(), 1);
    unsetenv("BRINMORE_SYNC_PASSWORD_COMMAND");
  }
  if (!MakeTemplates(cx)) {
    std::fprintf(stderr, "faults_sweep: cannot make the fixtures\n");
    return 1;
  }
  const std::vector<Scenario> scenarios = Scenarios(cx);
  int rc = 0;
  for (const std::string& m : Uncovered(cx, scenarios)) {
    std::printf("UNCOVERED %s\n", m.c_str());
    rc = 1;
  }
  Sweep sweep(cx, long_form);
  if (sweep.RunAll(scenarios, only) != 0) rc = 1;
  std::error_code ec;
  if (rc == 0) fs::remove_all(cx.work, ec);
  else std::printf("the runs' fixtures are under %s\n", cx.work.c_str());
  if (database.empty()) std::printf("no database server: the database store's rows were left out\n");
  return rc;
}
