// The program: the command line, then the main procedure.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/check_files.h"
#include "files/copy.h"
#include "text/dates.h"
#include "files/demo.h"
#include "files/file_system.h"
#include "files/files.h"
#include "record/record.h"

#include "screen/help_text.h"
#include "exchange/agenda.h"
#include "exchange/exchange.h"
#include "find/find.h"
#include "find/query.h"
#include "sync/sync.h"
#include "screen/terminal/key_test.h"
#include "screen/terminal/terminal.h"
#include "shell/program.h"
#include "shell/startup.h"
#include "contacts/register.h"
#include "home/main_menu.h"
#include "letters/developer.h"
#include "letters/register.h"
#include "personal/register.h"
#include "schedule/register.h"
#include "utilities/utilities_menu.h"
#include "selection/register.h"

namespace {

// Used when --demo comes without --contacts. The help text states the same figure in words of its
// own, so a change here needs one there.
constexpr int kDefaultDemoContacts = 200;
// Keeps the count within an int: main parses it as a long, compares it with this bound and only
// then narrows it. The usage message in main spells the range out as 0 to 10000000 and has to
// follow a change.
constexpr long kMaxDemoContacts = 10'000'000;

// brinmore --help. Every option and environment variable the program reads
// is here; the manual page (docs/brinmore.1) and the completions
// (completions/) name the same, which the Install tests check.
constexpr const char* kHelp =
    "usage: brinmore [--dir DIR] [--shared]      run on the data set of DIR (default: this\n"
    "                                            directory)\n"
    "       brinmore --init [DIR]                create the ten empty data files\n"
    "       brinmore --demo [DIR] [--contacts N] create them with sample data (200 contacts)\n"
    "       brinmore --check [DIR]               verify the ten data files, one line each\n"
    "       brinmore --repair [DIR]              rebuild damaged keys, save what can be read\n"
    "                                            of damaged records\n"
    "       brinmore --export FORMAT FILE        write the contacts or the calendar to FILE\n"
    "                                            (- for standard output) as FORMAT:\n";

// Then the export formats, one a line, and the rest.
constexpr const char* kHelpAfterFormats =
    "       brinmore --import FILE [--truncate] [--dry-run]\n"
    "                                            add or update contacts from vCards or CSV;\n"
    "                                            --truncate cuts values too long for their\n"
    "                                            fields, --dry-run writes nothing\n"
    "       brinmore --agenda [DAYS]             what is due today (or in the next DAYS\n"
    "                                            days): appointments, follow-ups, calls\n"
    "                                            and reminders, a line each in date and\n"
    "                                            time order, beside running stations\n"
    "       brinmore --find TEXT [--kind KIND] [--tsv]\n"
    "                                            every contact, other contact, note,\n"
    "                                            history, follow-up, appointment and\n"
    "                                            personal reminder whose words start with\n"
    "                                            the words of TEXT (case and accents\n"
    "                                            aside; \"...\" for a phrase), best first;\n"
    "                                            KIND: contact, other, note, history,\n"
    "                                            follow-up, appt, personal; --tsv: tab-\n"
    "                                            separated with a header (exit 1: none)\n"
    "       brinmore --query TEXT                for mail programs: the e-mail addresses of\n"
    "                                            contacts and other contacts whose name,\n"
    "                                            company or address has words starting with\n"
    "                                            those of TEXT, as mutt's query_command\n"
    "                                            reads them (exit 1: none)\n"
    "       brinmore --sync-setup URL USER [--calendar NAME]\n"
    "                                            check a CardDAV server (an address book's\n"
    "                                            URL, or the server's) and keep the account\n"
    "                                            in the data set; the password comes from\n"
    "                                            ~/.netrc or BRINMORE_SYNC_PASSWORD_COMMAND;\n"
    "                                            its calendar named after the data set\n"
    "                                            (made where the server allows), or NAME\n"
    "       brinmore --sync [--force]            sync the contacts with the address book and\n"
    "                                            the appointments, follow-ups, reminders and\n"
    "                                            next-contact dates with the calendar, both\n"
    "                                            ways, and print what was sent, received,\n"
    "                                            deleted and kept as conflicts (exit 1: it\n"
    "                                            kept conflicts; 2: it could not run);\n"
    "                                            --force lets it delete more than a tenth\n"
    "                                            of either side\n"
    "       brinmore --copy FROM TO              copy the ten files from a directory or\n"
    "                                            database to another, refusing a target\n"
    "                                            that holds records\n"
    "       brinmore --key-test                  show the code and name of every key pressed\n"
    "                                            (Ctrl-Esc twice ends it)\n"
    "       brinmore -h | --help                 this text\n"
    "       brinmore -V | --version              the version\n"
    "\n"
    "Options, before the command:\n"
    "  --dir DIR       the data directory, for the program and every command; a\n"
    "                  command's own DIR wins. Also where ERROR.LOG, disk files and\n"
    "                  RUN.BAT are when the data set is on a database\n"
    "  --shared        share the data files with other stations running on the same\n"
    "                  data set; without it the first station has the files alone\n"
    "                  and a second one is refused\n"
    "  --database CONNINFO\n"
    "                  keep the ten files in a PostgreSQL database instead of the\n"
    "                  directory: a URI or keywords, e.g.\n"
    "                  postgresql:///brinmore?host=/run/postgresql; with --init,\n"
    "                  --demo, --check, --repair, --export, --import, --agenda,\n"
    "                  --find, --query, --sync-setup, --sync or none. Keep the\n"
    "                  password in ~/.pgpass or PGPASSWORD, never on the command\n"
    "                  line\n"
    "  --schema NAME   the data set within that database (default public): several\n"
    "                  offices or a test set side by side; at most 63 bytes, and\n"
    "                  not pg_... or information_schema\n"
    "\n"
    "  On a network file system (NFS, SMB/CIFS, FUSE such as sshfs, 9P, AFS,\n"
    "  Coda) the data files' locks do not hold: the program refuses to start or\n"
    "  write there. BRINMORE_ALONE_ON_NETWORK_FS=1 lets one user on one station\n"
    "  (without --shared) go on\n"
    "\n"
    "  FROM and TO of --copy are each a directory or a database connection string\n"
    "  (a postgresql:// URI, or keywords such as \"host=/run/postgresql dbname=crm\");\n"
    "  a database side uses --schema.\n"
    "\n"
    "Environment:\n"
    "  BRINMORE_DIR       the data directory, as --dir\n"
    "  BRINMORE_SHARED=1  share the data files, as --shared\n"
    "  BRINMORE_DATABASE  the database, as --database\n"
    "  BRINMORE_SCHEMA    the schema, as --schema\n"
    "  BRINMORE_ALONE_ON_NETWORK_FS=1\n"
    "                     one station alone on a network file system, as above\n"
    "  BRINMORE_ASCII     set (to anything but 0): frames and symbols in plain ASCII\n"
    "  NO_COLOR           set: no colour; bars and focused items in reverse and bold\n"
    "  ESCDELAY           milliseconds a lone Esc waits for the rest of a key\n"
    "                     (0 to 10000, default 100)\n"
    "  BRINMORE_MAIL_FROM the From address of letters sent by e-mail\n"
    "                     (\"Office <office@example.com>\"; default: you at this host)\n"
    "  BRINMORE_SENDMAIL  the mail transport's sendmail program, which takes each\n"
    "                     message on its input (default /usr/sbin/sendmail)\n"
    "  MAILER             the mail program F4 opens on a contact's e-mail address\n"
    "                     (a command and its words; default xdg-email)\n"
    "  BRINMORE_SYNC_PASSWORD_COMMAND\n"
    "                     a command whose first line of output is the sync account's\n"
    "                     password (e.g. \"pass show dav\"); else ~/.netrc is read\n"
    "  BRINMORE_NETRC     the netrc file read for the password instead of ~/.netrc\n"
    "  BRINMORE_SYNC_CA_FILE\n"
    "                     the certificates (PEM) a sync server's is checked against,\n"
    "                     for a server with a certificate of its own\n"
    "  BRINMORE_SYNC_TIMEOUT\n"
    "                     seconds one request of the sync may take (default 60)\n"
    "\n"
    "Exit status: 0 done (for --check and --repair: all well); 1 failed (an\n"
    "unexpected error, logged in ERROR.LOG), or damage found or repaired; 2 could\n"
    "not run (a usage slip, a refused input, no data set, files in use).\n";

// Puts the format list between the two fixed halves of the help. The lines come from
// ExportFormats(), so a format added there shows up without an edit to either text.
std::string HelpText() {
  std::string text = kHelp;
  for (const brinmore::exchange::ExportFormat& f : brinmore::exchange::ExportFormats()) {
    std::string name(f.name);
    // Pads the name to 8 cells, or to one more than its length when it is longer, so a blank
    // stands before the description in either case: a 3-letter name gets 5 blanks, an 8-letter
    // name gets 1.
    name.resize(std::max<size_t>(name.size() + 1, 8), ' ');
    text += std::string(46, ' ') + name + std::string(f.what) + "\n";
  }
  return text + kHelpAfterFormats;
}

// The commands the parser takes after the options that say where and how:
// a command it does not find here is refused as unknown. The hidden ones are
// developer options (docs/ARCHITECTURE.md). `brinmore --commands` lists
// them, one a line, for the tests that must cover every command.
struct Command {
  std::string_view name;
  bool hidden;
};
// Has to agree with the branches in main. A branch whose name is not listed here is never reached,
// because main refuses the name first; a name listed without a branch ends in the check ahead of
// --init and --demo. The options --dir, --shared, --database and --schema are absent because main
// has consumed them by the time it looks for a command.
constexpr Command kCommands[] = {
    {"--init", false},     {"--demo", false},   {"--check", false},  {"--repair", false},
    {"--export", false},   {"--import", false}, {"--copy", false},   {"--help", false},
    {"--version", false},  {"-h", false},       {"-V", false},       {"--agenda", false},
    {"--find", false},     {"--query", false},  {"--sync-setup", false}, {"--sync", false},
    {"--view", true},
    {"--report", true},    {"--run-command", true},
    {"--key-test", true},  {"--commands", true},
};

// Compares the whole name, so a shortened option or one with a value joined on by an equals sign
// is not a command.
bool IsCommand(std::string_view name) {
  for (const Command& c : kCommands)
    if (c.name == name) return true;
  return false;
}

// A usage slip: one line that names it, exit code 2.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "brinmore: %s; try 'brinmore --help'\n", problem.c_str());
  return 2;
}

// An input refused for what it is, not for how it was written: exit code 2.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "brinmore: %s\n", why.c_str());
  return 2;
}

// The date and time for a damaged file kept by --repair: 20261220-104500.
std::string Stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Local time, written into a struct of this function's own rather than the shared one localtime
  // returns. The stamp takes 15 characters and a terminator, well within the buffer.
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The struct counts years from 1900 and months from 0: 20 December 2026 is held as 126, 11, 20
  // and passed on as 2026, 12, 20.
  return brinmore::dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Refusing to touch existing files is a usage error (2); anything the
// system refused is a failure (1).
int Report(const brinmore::files::CreateOutcome& outcome, bool refused) {
  // Success gives 0 whatever the flag says. The flag was worked out before the files were to be
  // created, and it only chooses the exit code of a failure.
  if (outcome) return 0;
  std::fprintf(stderr, "brinmore: %s\n", outcome.message.c_str());
  return refused ? 2 : 1;
}

// Looks at paths only and opens no data file; the engine and the file set are built to learn the
// names. One file found is enough for true, so a partial data set counts as present.
bool AnyDataFileIn(const std::filesystem::path& dir) {
  brinmore::record::Engine engine(dir);
  brinmore::files::DataFiles files(engine);
  for (brinmore::record::File* f : files.order) {
    // With an error code, exists() answers false instead of throwing, so a path that cannot be
    // examined counts as not there.
    std::error_code ec;
    if (std::filesystem::exists(f->path(), ec)) return true;
  }
  return false;
}

// A database has no paths to look at, so there each file is opened shared and the engine's code is
// the answer. Directory stores go to the overload above.
bool AnyDataFileIn(const brinmore::record::Store& store) {
  if (!store.is_database()) return AnyDataFileIn(store.directory);
  brinmore::record::Engine engine(store);
  brinmore::files::DataFiles files(engine);
  for (brinmore::record::File* f : files.order) {
    f->Share();
    // Read before the close, so that the code judged is the one the opening left.
    const int code = engine.ErrorCode();
    f->Close();
    // Whatever is neither "not found" nor a lost connection counts as present, including a file
    // that is there but would not open. A lost connection proves nothing, so it does not turn a
    // later failure of --init or --demo into a refusal to touch existing files.
    if (code != brinmore::record::kFileNotFound && code != brinmore::record::kConnectionLost) return true;
  }
  return false;
}

// A schema name the database server would cut (over 63 bytes: two long
// names would be one data set) or that is one of its own: empty when fine.
std::string SchemaNameProblem(const std::string& name) {
  // The length is in bytes, not letters: 32 letters of two bytes each make 64 and are refused.
  if (name.size() > 63)
    return "the schema name is " + std::to_string(name.size()) +
           " bytes long; the database server keeps 63 of a name, so give a shorter one";
  // Searching backwards from position 0 tests the beginning only: pg_data is refused, while
  // my_pg_data is accepted.
  if (name.rfind("pg_", 0) == 0 || name == "information_schema")
    return "the schema " + name + " belongs to the database server itself (pg_..., information_schema); give another name";
  return {};
}

// A data set in a database that a --copy into it left unfinished is no
// one's: no station starts on it. Empty when all is well (or the database
// cannot tell, which the start-up then says in its own way).
std::string CopyCutShortProblem(const brinmore::record::Store& store) {
  if (!store.is_database()) return {};
  brinmore::record::Engine engine(store);
  brinmore::files::DataFiles files(engine);
  files.COM.Share();
  // A database with no data set also ends here with an empty answer, so main has to go on to
  // CheckDataSetIsThere for that case.
  if (engine.ErrorCode() != brinmore::record::kOk) return {};
  return brinmore::files::CopyCutShort(files) ? brinmore::files::kCopyCutShortMessage : "";
}

// A name for the shell: as it is when it needs no quotes, else in single quotes.
std::string ShellWord(const std::string& word) {
  // An empty word fails this test and gets its quotes: written bare, it would vanish from the
  // command line.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-./~,:@%=") ==
                           std::string::npos)
    return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the name closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Before the program opens its screen: a data directory that is not there,
// or holds none of the ten files, is said on the command line with the
// commands that make a data set (exit code 2, nothing written). A data set
// with only some of its files goes on to the start-up, which stops at the
// first one missing. dir_named is the directory as the user gave it.
int CheckDataSetIsThere(const brinmore::record::Store& store, const std::string& dir_named) {
  // Repeats the user's own directory in the commands suggested below, so that they can be pasted
  // as they are: a directory my data gives --dir 'my data'. With no directory named, the commands
  // carry no option.
  const std::string where = dir_named.empty() ? std::string() : " --dir " + ShellWord(dir_named);
  if (!store.is_database()) {
    std::error_code ec;
    // A plain file at that path, or a path that cannot be examined, is answered in the same way as
    // a missing directory.
    if (!std::filesystem::is_directory(store.directory, ec)) {
      std::fprintf(stderr, "brinmore: %s: no such directory\n", store.directory.string().c_str());
      return 2;
    }
    if (AnyDataFileIn(store.directory)) return 0;
    const std::string init = "brinmore" + where + " --init";
    const std::string demo = "brinmore" + where + " --demo";
    // Lines up the three descriptions. The --init and --demo commands have the same length, so
    // measuring one is enough: without a directory that is 15 characters against 18 for the fixed
    // example, and the column is 18 wide.
    const int width = static_cast<int>(std::max<std::size_t>(init.size(), std::string("brinmore --dir DIR").size()));
    std::fprintf(stderr,
                 "brinmore: no data set in %s (none of the ten data files is there)\n"
                 "  %-*s  makes an empty one\n"
                 "  %-*s  makes one with sample data\n"
                 "  %-*s  runs on the data set in DIR\n",
                 store.directory.string().c_str(), width, init.c_str(), width, demo.c_str(), width, "brinmore --dir DIR");
    return 2;
  }
  // On a database only a definite "not there" for all ten counts; a server
  // that cannot be reached is the start-up's to report.
  brinmore::record::Engine engine(store);
  brinmore::files::DataFiles files(engine);
  for (brinmore::record::File* f : files.order) {
    f->Share();
    const int code = engine.ErrorCode();
    f->Close();
    // Unlike AnyDataFileIn, which passes over a lost connection, this loop returns 0 on it.
    // Otherwise ten failed openings would be reported as an empty schema.
    if (code != brinmore::record::kFileNotFound) return 0;
  }
  // Only for the message: an empty schema name stands for the default, and the user should see
  // which schema was searched.
  const std::string schema = store.schema.empty() ? "public" : store.schema;
  std::fprintf(stderr,
               "brinmore: no data set in schema %s of the database (none of the ten data files is there)\n"
               "  --init makes an empty one and --demo one with sample data, each with the same\n"
               "  --database and --schema\n",
               schema.c_str());
  return 2;
}

// A --copy side is a database when it reads as a connection string: a
// postgresql:// URI or keywords (name=value); anything else is a directory.
bool IsConnectionString(const std::string& arg) {
  // One equals sign anywhere is enough for the keyword form: "host=/run/postgresql dbname=crm" is
  // a database, /srv/brinmore a directory. Only the two URI beginnings are tested by position.
  return arg.rfind("postgresql://", 0) == 0 || arg.rfind("postgres://", 0) == 0 || arg.find('=') != std::string::npos;
}

// Where the ten files are: the directory, or the database and schema named
// by --database / --schema or their environment variables.
brinmore::record::Store g_store;

// Every subsystem's procedures, by name, so the menus can reach them.
void RegisterProcedures(brinmore::Program& p) {
  brinmore::RegisterHome(p);
  brinmore::RegisterSchedule(p);
  brinmore::RegisterLetters(p);
  brinmore::RegisterContacts(p);
  brinmore::RegisterSelection(p);
  brinmore::RegisterPersonal(p);
  brinmore::RegisterUtilities(p);
}

// Runs body on a Program over the data files of the current directory, on
// this terminal, with every procedure registered.
int OnTerminal(const std::function<int(brinmore::Program&)>& body) {
  std::string error;
  auto terminal = brinmore::screen::TerminalBackend::Open({}, &error);
  // Ends before a Program exists, so a failure to open the terminal is reported on standard error
  // without a data file being opened.
  if (!terminal) {
    std::fprintf(stderr, "brinmore: %s\n", error.c_str());
    return 1;
  }
  // Declared after the terminal, so it is destroyed first and does not outlive the screen it draws
  // on.
  brinmore::Program p(g_store, *terminal);
  p.screen.SetBuiltInHelp(brinmore::screen::BuiltInHelpText());
  // Procedures are called by name, so they have to be registered before the body runs.
  RegisterProcedures(p);
  // Asked to end (a hangup, kill, Ctrl-C from outside), the station first
  // abandons its open forms, so no new record it pre-added stays behind.
  terminal->SetOnEnding([&p] { p.AbandonOpenForms(); });
  return body(p);
}

// The program itself. run_first names a command G_RUNPROC runs right after
// start-up, before the main menu (a developer's way to try it without going
// through the utilities menu).
int RunProgram(const std::string& run_first, bool shared) {
  // Both lambdas refer to run_first instead of copying it. That holds because OnTerminal runs the
  // body before it returns, while the argument still exists.
  return OnTerminal([&run_first, shared](brinmore::Program& p) {
    // Set before MainProcedure is entered, so the sharing mode is in place for all of its
    // start-up.
    if (shared) p.multi_user = 'M';
    brinmore::MainProcedure(p, [&run_first](brinmore::Program& pr) {
      // An ordinary start passes an empty name, and the hook then does nothing.
      if (!run_first.empty()) brinmore::G_RUNPROC(pr, run_first);
    });
    return 0;
  });
}

// The screen viewer on a file, or a report of it, outside the program's menus.
int ViewFile(const std::string& file, bool as_report) {
  return OnTerminal([&](brinmore::Program& p) {
    // The result of the viewer or the report travels back through OnTerminal and becomes the exit
    // status of the program.
    return as_report ? brinmore::RunReportOnFile(p, file) : brinmore::RunViewerOnFile(p, file);
  });
}

// The multi-user setting, read once here: BRINMORE_SHARED=1 or --shared.
bool SharedFromEnvironment() {
  const char* v = std::getenv("BRINMORE_SHARED");
  // Only the exact text 1 turns sharing on; unset, empty, 0 or yes leave it off.
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace

// Settings are gathered first: the environment, then the leading options, which override it. Next
// come the checks that concern several commands: the schema name, the connection string and the
// file system's locks. Then each command has a branch that checks its own arguments and returns,
// and what is left at the end is --init or --demo. A new command needs an entry in kCommands and a
// branch ahead of that end.
int main(int argc, char** argv) {
  bool shared = SharedFromEnvironment();
  g_store.directory = std::filesystem::current_path();
  // The data directory as the user named it, for the messages; empty: this one.
  std::string dir_named;
  // An empty variable counts as unset, which leaves the current directory in force.
  if (const char* v = std::getenv("BRINMORE_DIR"); v != nullptr && *v != '\0') dir_named = v;
  if (const char* v = std::getenv("BRINMORE_DATABASE"); v != nullptr) g_store.database = v;
  if (const char* v = std::getenv("BRINMORE_SCHEMA"); v != nullptr) g_store.schema = v;
  // The options that say where and how, before the command.
  bool database_option = false;
  // Takes options off the front in whatever order they come; a repeated one replaces the earlier
  // value. The first argument that is none of them ends the loop and is taken as the command, so
  // these options are not recognised after it.
  for (;;) {
    if (argc < 2) break;
    const std::string_view option = argv[1];
    int used = 1;
    if (option == "--shared") {
      shared = true;
    } else if (option == "--dir") {
      // argc counts the program name too, so a value exists from 3 on. An empty value is refused
      // here, since further down an empty name means that no directory was given.
      if (argc < 3 || argv[2][0] == '\0') return Usage("--dir needs a directory");
      dir_named = argv[2];
      used = 2;
    } else if (option == "--database" || option == "--schema") {
      if (argc < 3 || argv[2][0] == '\0') return Usage(std::string(option) + " needs a value");
      (option == "--database" ? g_store.database : g_store.schema) = argv[2];
      // Remembers that the connection string came from the command line. One from
      // BRINMORE_DATABASE is not visible there, and the password check below leaves it alone.
      database_option = database_option || option == "--database";
      used = 2;
    } else {
      break;
    }
    // Drops the option and keeps the program name in front. For "brinmore --dir /data --init",
    // used is 2: argc goes from 4 to 2, argv moves on two places, and its new first slot receives
    // the program name from two places back. The code below can then rely on finding the command
    // at argv[1].
    argc -= used;
    argv += used;
    argv[0] = argv[-used];
  }
  // Waits until the loop is over, so that --dir has already replaced BRINMORE_DIR. A relative name
  // is resolved against the current directory.
  if (!dir_named.empty()) g_store.directory = std::filesystem::absolute(dir_named);
  // Sharing concerns a running station, so apart from the plain start only --run-command, which
  // starts the program too, goes with it.
  if (shared && argc >= 2 && std::string_view(argv[1]) != "--run-command") return Usage("--shared goes with no other option");
  if (!g_store.schema.empty()) {
    if (const std::string problem = SchemaNameProblem(g_store.schema); !problem.empty()) return Usage(problem.c_str());
  }
  const bool copying = argc >= 2 && std::string_view(argv[1]) == "--copy";
  // --copy is exempt because its database is named by its own FROM or TO, which have not been read
  // yet.
  if (!g_store.schema.empty() && !g_store.is_database() && !copying) return Usage("--schema needs a database (--database or BRINMORE_DATABASE)");
  if (g_store.is_database()) {
    // The string has to be readable before it can be searched for a password, hence the order of
    // the two tests.
    if (const std::string problem = brinmore::record::ConnectionStringProblem(g_store.database); !problem.empty())
      return Refuse("the database connection string cannot be read: " + problem);
    // Every user of the machine can read a command line.
    if (database_option && brinmore::record::ConnectionStringHasPassword(g_store.database))
      return Refuse("a password on the command line is readable by every user: keep it in ~/.pgpass or PGPASSWORD");
  }
  // A directory on a file system whose locks do not hold: no station, and
  // no command that writes, goes on there.
  const auto network_refusal = [](const std::filesystem::path& dir, bool shared_station) {
    // Prints the reason itself; a true result tells the caller to stop with exit code 1. The
    // second argument matters because the exception for one user alone does not extend to a shared
    // station.
    const std::string why = brinmore::files::NetworkFileSystemProblem(dir, shared_station);
    if (!why.empty()) std::fprintf(stderr, "brinmore: %s\n", why.c_str());
    return !why.empty();
  };
  // Covers the plain start and commands that work on the directory known by now. --init, --demo
  // and --copy settle their target further down and ask there.
  if (argc == 1 || (argc >= 2 && (std::string_view(argv[1]) == "--run-command" || std::string_view(argv[1]) == "--import" ||
                                  std::string_view(argv[1]) == "--repair"))) {
    // A directory given to --repair itself is the one to be written: with "--dir /a --repair /b"
    // the check has to look at /b. An argument with a leading dash is no directory and is left for
    // the branch of --repair to refuse.
    const bool repair_elsewhere = argc == 3 && std::string_view(argv[1]) == "--repair" && argv[2][0] != '-';
    const std::filesystem::path dir = repair_elsewhere ? std::filesystem::absolute(argv[2]) : g_store.directory;
    if (!g_store.is_database() && network_refusal(dir, shared)) return 1;
  }
  if (argc == 1) {
    // Comes before the presence check, which is satisfied by a single file and would let a
    // half-copied data set through.
    if (const std::string why = CopyCutShortProblem(g_store); !why.empty()) {
      std::fprintf(stderr, "brinmore: %s\n", why.c_str());
      return 1;
    }
    if (const int code = CheckDataSetIsThere(g_store, dir_named); code != 0) return code;
    return RunProgram({}, shared);
  }
  const std::string_view command = argv[1];
  if (!IsCommand(command)) {
    // The emptiness test guards the access to the first character. A bare word is reported as an
    // argument and a dashed one as an option.
    if (command.empty() || command[0] != '-') return Usage("unexpected argument '" + std::string(command) + "'");
    return Usage("unknown option '" + std::string(command) + "'");
  }
  if (command == "--commands") {
    if (argc != 2) return Usage("--commands takes no arguments");
    // A string_view carries a length instead of promising a terminator, so the length is passed as
    // the precision. Hidden commands come out as "--view hidden", the others as the bare name.
    for (const Command& c : kCommands) std::printf("%.*s%s\n", static_cast<int>(c.name.size()), c.name.data(), c.hidden ? " hidden" : "");
    return 0;
  }
  // Hidden developer options.
  if (command == "--view" || command == "--report") {
    if (argc != 3) return Usage("--view and --report need a file");
    // Asked before ViewFile opens the terminal, so the reason appears as an ordinary line on
    // standard error.
    if (const std::string why = brinmore::NotAViewableFile(argv[2]); !why.empty()) {
      std::fprintf(stderr, "brinmore: %s\n", why.c_str());
      return 2;
    }
    return ViewFile(argv[2], command == "--report");
  }
  if (command == "--run-command") {
    if (argc != 3) return Usage("--run-command needs COMMAND.COM or RUN.BAT");
    if (const int code = CheckDataSetIsThere(g_store, dir_named); code != 0) return code;
    return RunProgram(argv[2], shared);
  }
  if (command == "--help" || command == "-h") {
    if (argc != 2) return Usage(std::string(command) + " takes no arguments");
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    if (argc != 2) return Usage(std::string(command) + " takes no arguments");
    std::printf("brinmore %s\n", std::string(brinmore::Program::kVersion).c_str());
    return 0;
  }
  if (command == "--export") {
    if (argc != 4) return Usage("--export needs a format and a file");
    return brinmore::exchange::RunExport(g_store, argv[2], argv[3]);
  }
  if (command == "--import") {
    bool truncate = false, dry_run = false;
    std::string file;
    // The flags may stand before or after the file. The first other word is the file, and a second
    // one is refused, as is an empty one.
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--truncate") truncate = true;
      else if (arg == "--dry-run") dry_run = true;
      else if (file.empty() && !arg.empty()) file = std::string(arg);
      else return Usage("unexpected argument " + std::string(arg));
    }
    if (file.empty()) return Usage("--import needs a file");
    return brinmore::exchange::RunImport(g_store, file, truncate, dry_run);
  }
  if (command == "--agenda") {
    if (argc > 3) return Usage("--agenda takes at most a number of days");
    // One day means today alone, the result when no number is given.
    long days = 1;
    if (argc == 3) {
      char* end = nullptr;
      // strtol sets errno on overflow but does not reset it on success, so an old error would
      // otherwise spoil a good number. The other tests catch what errno does not: text without
      // digits leaves end at the start, and "7x" leaves it on the x.
      errno = 0;
      days = std::strtol(argv[2], &end, 10);
      if (errno != 0 || end == argv[2] || *end != '\0' || days < 1 || days > 366)
        return Usage("--agenda needs a number of days from 1 to 366");
    }
    return brinmore::exchange::RunAgenda(g_store, Today(), static_cast<int>(days), stdout);
  }
  if (command == "--sync-setup") {
    // Four arguments are the program, the command, the URL and the user; --calendar NAME makes
    // six. Five would be the option without its name and is refused.
    if (argc != 4 && !(argc == 6 && std::string_view(argv[4]) == "--calendar"))
      return Usage("--sync-setup needs the server's URL and the user name (and --calendar NAME)");
    std::map<std::string, std::string> wanted;
    // The entry exists only when a calendar was named, so an empty map tells the setup that no
    // particular one was asked for.
    if (argc == 6) wanted["calendar"] = argv[5];
    return brinmore::sync::SyncSetupCommand(g_store, argv[2], argv[3], stdout, wanted);
  }
  if (command == "--sync") {
    brinmore::sync::SyncOptions options{.today = Today()};
    for (int i = 2; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--force") options.force = true;
      else return Usage("unexpected argument " + std::string(argv[i]));
    }
    return brinmore::sync::SyncCommand(g_store, options, stdout);
  }
  if (command == "--query") {
    if (argc != 3) return Usage("--query needs one TEXT (quote it when it has blanks)");
    return brinmore::find::RunQuery(g_store, argv[2], stdout);
  }
  if (command == "--find") {
    std::string text;
    std::optional<brinmore::find::Kind> kind;
    // Whether a text was given is kept apart from the text itself, so an empty argument counts as
    // the text and a second word is still refused.
    bool tsv = false, have_text = false;
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--tsv") {
        tsv = true;
      } else if (arg == "--kind") {
        if (i + 1 >= argc) return Usage("--kind needs a kind");
        // The increment takes the kind along with its option; without it the next turn would read
        // the kind as the text to find. An unknown kind yields no value and is refused, so an
        // empty kind later on means that --kind was not used.
        kind = brinmore::find::KindNamed(argv[++i]);
        if (!kind) return Usage("--kind takes contact, other, note, history, follow-up, appt or personal");
      } else if (!have_text) {
        text = std::string(arg);
        have_text = true;
      } else {
        return Usage(("unexpected argument " + std::string(arg)).c_str());
      }
    }
    if (!have_text) return Usage("--find needs the text to look for");
    return brinmore::find::RunFind(g_store, text, kind, tsv, stdout);
  }
  if (command == "--key-test") return brinmore::screen::RunKeyTest();
  if (command == "--copy") {
    if (argc != 4 || argv[2][0] == '\0' || argv[3][0] == '\0') return Usage("--copy needs FROM and TO");
    brinmore::record::Store sides[2];
    // Each side is judged separately, so either may be a directory and the other a database. The
    // tests made above for --database are repeated here, because these strings come from the
    // command's own arguments.
    for (int i = 0; i < 2; ++i) {
      const std::string arg = argv[2 + i];
      if (IsConnectionString(arg)) {
        if (const std::string problem = brinmore::record::ConnectionStringProblem(arg); !problem.empty())
          return Refuse("the database connection string cannot be read: " + problem);
        if (brinmore::record::ConnectionStringHasPassword(arg))
          return Refuse("a password on the command line is readable by every user: keep it in ~/.pgpass or PGPASSWORD");
        // Database sides get the current directory as a fixed filler and the one schema given by
        // --schema. Two sides naming the same database are therefore the same place, and the
        // comparison below relies on that.
        sides[i] = {std::filesystem::current_path(), arg, g_store.schema};
      } else {
        // Made absolute so that the comparison sees full paths: data, given while in /srv, equals
        // /srv/data.
        sides[i] = {std::filesystem::absolute(arg), {}, {}};
      }
    }
    // Two directories both have an empty database string, so their paths decide. Two databases
    // both have the current directory, so their strings decide. A directory and a database differ
    // in the string and pass.
    if (sides[0].database == sides[1].database && sides[0].directory == sides[1].directory)
      return Usage("--copy needs two different places");
    if (!sides[1].is_database()) {
      // The target need not exist yet, so the check is made on its nearest existing ancestor: for
      // /mnt/a/b with only /mnt there, it is /mnt. The root is its own parent, and that comparison
      // ends the climb.
      std::filesystem::path existing = sides[1].directory;
      while (!existing.empty() && !std::filesystem::exists(existing) && existing != existing.parent_path()) existing = existing.parent_path();
      if (network_refusal(existing, false)) return 1;
    }
    const brinmore::files::CreateOutcome copied = brinmore::files::CopyDataSet(sides[0], sides[1], stdout);
    if (copied) return 0;
    std::fprintf(stderr, "brinmore: %s\n", copied.message.c_str());
    return 1;
  }
  if (command == "--check" || command == "--repair") {
    // A leading dash is taken as a misplaced option, not as the name of a directory.
    if (argc > 3 || (argc == 3 && argv[2][0] == '-')) return Usage("--check and --repair take one directory");
    if (g_store.is_database()) {
      if (argc == 3) return Usage("--check and --repair on a database take no directory");
      return brinmore::files::CheckDataFiles(g_store, command == "--repair", Stamp(), stdout);
    }
    // The command's own directory wins over --dir and BRINMORE_DIR, which have already settled
    // g_store.directory.
    return brinmore::files::CheckDataFiles(argc == 3 ? std::filesystem::path(argv[2]) : g_store.directory,
                                           command == "--repair", Stamp(), stdout);
  }
  // Reached only by a name that is in kCommands but has no branch above. Without this stop such a
  // command would run on into the code that creates data files.
  if (command != "--init" && command != "--demo") {
    if (command.empty() || command[0] != '-') return Usage("unexpected argument '" + std::string(command) + "'");
    return Usage("unknown option '" + std::string(command) + "'");
  }

  std::filesystem::path dir = g_store.directory;
  bool have_dir = false;
  long contacts = kDefaultDemoContacts;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Tied to --demo, so --init --contacts falls through to the last case and is refused.
    if (command == "--demo" && arg == "--contacts") {
      if (i + 1 >= argc) return Usage("--contacts needs a number");
      const char* text = argv[++i];
      char* end = nullptr;
      errno = 0;
      contacts = std::strtol(text, &end, 10);
      // Zero is accepted and gives no contacts. The upper bound is what allows the narrowing to
      // int in the last line.
      if (errno != 0 || end == text || *end != '\0' || contacts < 0 || contacts > kMaxDemoContacts)
        return Usage("--contacts needs a number from 0 to 10000000");
    } else if (!arg.empty() && arg[0] != '-' && !have_dir) {
      dir = std::string(arg);
      have_dir = true;
    } else {
      return Usage("unexpected argument " + std::string(arg));
    }
  }

  brinmore::record::Store target{dir, {}, {}};
  if (g_store.is_database()) {
    // Refused instead of ignored, since the user would otherwise expect the files in that
    // directory.
    if (have_dir) return Usage(std::string(command) + " on a database takes no directory");
    target = g_store;
  }
  // A directory typed after the command is still as the user wrote it, so it is made absolute for
  // the check.
  if (!target.is_database() && network_refusal(std::filesystem::absolute(dir), false)) return 1;
  // Has to be asked before anything is created. Afterwards, files left by a creation that failed
  // halfway would make a system error look like a refusal, and the exit code would be 2 instead of
  // 1.
  const bool refused = AnyDataFileIn(target);
  if (command == "--init") return Report(brinmore::files::CreateEmptyFiles(target), refused);
  return Report(brinmore::files::CreateDemoFiles(target, static_cast<int>(contacts), Today()), refused);
}
