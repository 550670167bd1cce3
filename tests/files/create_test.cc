// Creating the ten files: empty, with sample data, and from the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "text/dates.h"
#include "files/demo.h"
#include "files/files.h"
#include "test_dir.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;

// Builds data sets in temporary directories, either by calling CreateEmptyFiles and
// CreateDemoFiles or by running the built program through a shell, and then looks at what landed
// on disk. Station is the way back in: it opens the files on an engine of its own, after which
// ReadAll fetches the record images and Restore puts one at a time into the fields the checks
// read. The fixed day passed as today keeps the sample data repeatable and is the upper limit for
// the dates of notes and history.
const int32_t kToday = dates::Date(12, 20, 2026);

// Keeps the files in `order` open for the length of a scope. The engine is declared before the
// files because they are constructed from it; members are destroyed in reverse, so the engine also
// goes last. The destructor body closes the files while both still exist.
struct Station {
  explicit Station(const fs::path& dir) : engine(dir), files(engine) {
    for (record::File* f : files.order) {
      f->Open();
      // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed open is recorded
      // with the file's name and the loop goes on to the next file.
      EXPECT_EQ(engine.ErrorCode(), 0) << f->name() << ": " << engine.Error();
    }
  }
  ~Station() {
    for (record::File* f : files.order) f->Close();
  }
  record::Engine engine;
  DataFiles files;
};

TEST(CreateEmptyFiles, MakesTenEmptyFilesThatOpen) {
  TempDir dir;
  // Neither of the two levels exists yet, so creating the files has to make both directories.
  const fs::path sub = dir.path() / "new" / "data";
  ASSERT_TRUE(CreateEmptyFiles(sub).ok);
  Station s(sub);
  for (record::File* f : s.files.order) EXPECT_EQ(f->Records(), 0) << f->name();
}

TEST(CreateEmptyFiles, RefusesWhenAnyOfTheTenExistsAndTouchesNothing) {
  TempDir dir;
  { std::ofstream(dir.path() / "NOTES.DAT") << "my notes"; }
  const CreateOutcome outcome = CreateEmptyFiles(dir.path());
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.message.find("NOTES.DAT"), std::string::npos) << outcome.message;
  // COMPANY comes before NOTES in the file order. A creation that looked at each file only on
  // reaching it would already have left COMPANY.DAT behind.
  EXPECT_FALSE(fs::exists(dir.path() / "COMPANY.DAT"));
  std::ifstream in(dir.path() / "NOTES.DAT");
  // The empty braces give a default iterator, which stands for the end of the stream, so the whole
  // file is read, blanks included.
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "my notes");

  TempDir full;
  ASSERT_TRUE(CreateEmptyFiles(full.path()).ok);
  EXPECT_FALSE(CreateEmptyFiles(full.path()).ok);
  EXPECT_FALSE(CreateDemoFiles(full.path(), 5, kToday).ok);
  Station s(full.path());
  // Still 0 and not 5: the refused sample run added nothing to the files already there.
  EXPECT_EQ(s.files.COM.Records(), 0);
}

// Every record of the ten files, in file and record order.
std::vector<std::vector<record::Image>> Contents(const fs::path& dir) {
  Station s(dir);
  std::vector<std::vector<record::Image>> all;
  for (record::File* f : s.files.order) all.push_back(ReadAll(*f));
  return all;
}

// Whatever the umask allows, the data files and the logs beside them are
// their owner's alone, or the group's too where the group may write the
// directory.
TEST(CreateEmptyFiles, DataFilesAreNoOneElsesToRead) {
  for (const mode_t dir_mode : {0700, 0770}) {
    TempDir dir;
    ::chmod(dir.path().c_str(), dir_mode);
    // With a umask of 0 nothing is taken off the modes asked for, so stat shows the choice made
    // when the files were created. The result is kept in `made` and asserted only after the old
    // mask is back, because a failing ASSERT leaves the test at once and would let the changed
    // mask reach later tests.
    const mode_t old = ::umask(0);
    const bool made = CreateEmptyFiles(dir.path()).ok;
    {
      record::Engine engine(dir.path());
      DataFiles files(engine);
      for (record::File* f : files.order) f->Share();  // makes the logs
      ::umask(old);
      ASSERT_TRUE(made);
      const mode_t want = dir_mode == 0770 ? 0660 : 0600;
      int seen = 0;
      for (const auto& e : fs::directory_iterator(dir.path())) {
        // The search accepts .DAT anywhere in the name, so a log whose name adds something after
        // it is checked as well.
        if (e.path().filename().string().find(".DAT") == std::string::npos) continue;
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        // st_mode also carries the file type; masking with 0777 leaves just the permission bits.
        EXPECT_EQ(st.st_mode & 0777, want) << e.path().filename();
        ++seen;
      }
      // The data files alone would give exactly 10, so a higher count shows that at least one log
      // was checked with them.
      EXPECT_GT(seen, 10) << "the logs beside the files";
    }
  }
}

TEST(CreateDemoFiles, SameSeedCountAndDayGiveTheSameFiles) {
  TempDir a, b, c;
  ASSERT_TRUE(CreateDemoFiles(a.path(), 120, kToday).ok);
  ASSERT_TRUE(CreateDemoFiles(b.path(), 120, kToday).ok);
  // Only the seed differs from the two runs above, so a difference in contents can come from
  // nothing else.
  ASSERT_TRUE(CreateDemoFiles(c.path(), 120, kToday, kDemoSeed + 1).ok);
  const auto first = Contents(a.path());
  EXPECT_TRUE(first == Contents(b.path()));
  EXPECT_FALSE(first == Contents(c.path()));
}

// The sample data hangs together the way the program keeps it.
TEST(CreateDemoFiles, EveryFileIsFilledAndConsistent) {
  TempDir dir;
  constexpr int kContacts = 300;
  ASSERT_TRUE(CreateDemoFiles(dir.path(), kContacts, kToday).ok);
  Station s(dir.path());
  DataFiles& f = s.files;
  for (record::File* file : f.order) EXPECT_GT(file->Records(), 0) << file->name();
  EXPECT_EQ(f.COM.Records(), kContacts);

  std::set<std::u32string> descriptions;
  for (const record::Image& image : ReadAll(f.DSC)) {
    f.DSC.Restore(image);
    // DSC:DESCRIPTION and the contact's DESC fields are all 30 wide, so their views can be
    // compared as they are.
    descriptions.insert(std::u32string(f.DSC.DESCRIPTION.view()));
  }
  std::set<int32_t> numbers;
  int with_next_date = 0, with_address = 0;
  for (const record::Image& image : ReadAll(f.COM)) {
    f.COM.Restore(image);
    numbers.insert(f.COM.NUMBER);
    EXPECT_FALSE(f.COM.DESC1.blank());
    for (StrField* d : f.COM.descriptions()) {
      if (!d->blank()) {
        EXPECT_TRUE(descriptions.count(std::u32string(d->view()))) << d->str();
      }
    }
    EXPECT_TRUE(HasPhone(f.COM.PHONE1));
    EXPECT_TRUE(f.COM.SENDLETTERS.str() == "Y" || f.COM.SENDLETTERS.str() == "N");
    EXPECT_TRUE(f.COM.LETTERNAME.str() == "L" || f.COM.LETTERNAME.str() == "F");
    if (f.COM.NEXTCONTACT != 0) ++with_next_date;
    // An address is made of the names with their accents dropped: every
    // letter of the names has its letter in the address (Peña gives pena).
    if (!f.COM.EMAIL.blank()) {
      const std::string address = f.COM.EMAIL.str();
      const std::string local = address.substr(0, address.find('@'));
      int name_letters = 0, address_letters = 0;
      // The view holds whole code points, so ñ counts once where UTF-8 would give two bytes.
      // Ann-Marie O'Neil has 8 + 5 = 13 letters without the hyphen and apostrophe, and the part
      // before the @ must then have 13 letters or digits, whatever separators it uses.
      for (char32_t c : std::u32string(f.COM.FIRSTNAME.view()) + std::u32string(f.COM.LASTNAME.view()))
        name_letters += c != U' ' && c != U'-' && c != U'\'' && c != U'.';
      for (char c : local) address_letters += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      EXPECT_EQ(address_letters, name_letters) << address << " for " << f.COM.FIRSTNAME.str() << " " << f.COM.LASTNAME.str();
      ++with_address;
    }
  }
  // Without at least one address the letter count above would pass having tested nothing.
  EXPECT_GT(with_address, 0);
  // 300 different numbers, the lowest 1 and the highest 300, leave no room for a gap or a
  // duplicate.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kContacts));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kContacts);
  EXPECT_GT(with_next_date, 0);

  // Dependents belong to existing contacts; notes of other contacts belong to
  // an other contact of the same company.
  std::map<int32_t, int32_t> company_of_other;
  for (const record::Image& image : ReadAll(f.CON)) {
    f.CON.Restore(image);
    EXPECT_TRUE(numbers.count(f.CON.COMNUMBER));
    // emplace does not replace an entry, and its second value is false when the number is already
    // there, so filling the map also checks that CON.NUMBER is unique.
    EXPECT_TRUE(company_of_other.emplace(f.CON.NUMBER, f.CON.COMNUMBER).second);
  }
  int other_notes = 0;
  for (const record::Image& image : ReadAll(f.NTS)) {
    f.NTS.Restore(image);
    EXPECT_TRUE(numbers.count(f.NTS.COMNUMBER));
    EXPECT_LE(f.NTS.DATE, kToday);
    // A CONNUMBER of 0 marks a note on the contact itself, with no other contact to look up.
    if (f.NTS.CONNUMBER != 0) {
      ++other_notes;
      // For an unknown CONNUMBER the lookup adds an entry of 0. No contact has number 0, so such a
      // note fails here too.
      EXPECT_EQ(company_of_other[f.NTS.CONNUMBER], f.NTS.COMNUMBER);
    }
  }
  EXPECT_GT(other_notes, 0);
  int loose_appointments = 0;
  for (const record::Image& image : ReadAll(f.APP)) {
    f.APP.Restore(image);
    // Appointments may stand without a contact, and the sample data must include some of these.
    if (f.APP.COMNUMBER == 0) {
      ++loose_appointments;
    } else {
      EXPECT_TRUE(numbers.count(f.APP.COMNUMBER));
    }
    EXPECT_GE(dates::Weekday(f.APP.DATE), 1);
    EXPECT_LE(dates::Weekday(f.APP.DATE), 5);
    EXPECT_GT(f.APP.TIME, 0);
  }
  EXPECT_GT(loose_appointments, 0);
  std::set<std::string> activities;
  for (const record::Image& image : ReadAll(f.HIS)) {
    f.HIS.Restore(image);
    EXPECT_TRUE(numbers.count(f.HIS.COMNUMBER));
    EXPECT_LE(f.HIS.DATE, kToday);
    activities.insert(f.HIS.ACTIVITY.str());
  }
  // Equality works both ways: each of the three must occur at least once, and no other activity
  // may. "Appoint" fills the 7 characters of the field exactly.
  EXPECT_EQ(activities, (std::set<std::string>{"Appoint", "Letter", "Phone"}));
  for (const record::Image& image : ReadAll(f.FOL)) {
    f.FOL.Restore(image);
    EXPECT_TRUE(numbers.count(f.FOL.COMNUMBER));
  }

  // The hot list holds one item per source record.
  std::map<std::string, int64_t> sources;
  for (const record::Image& image : ReadAll(f.HOT)) {
    f.HOT.Restore(image);
    ++sources[f.HOT.SOURCE.str()];
  }
  EXPECT_EQ(sources["NXT_DATE"], f.COM.Records());
  EXPECT_EQ(sources["APPOINT"], f.APP.Records());
  EXPECT_EQ(sources["PERSONAL"], f.PER.Records());
  EXPECT_EQ(sources["FOLW_UP"], f.FOL.Records());
  // The lookups above would add a missing source with a count of 0, so the size alone does not
  // prove that all four occur. That follows from the counts, since every file was found to have
  // records; the size rules out a fifth source.
  EXPECT_EQ(sources.size(), 4u);

  // A letter's body starts on its first memo line and keeps to 65 columns.
  ReadAll(f.LET);
  // Set starts at the front of the description order and Next reads the first letter there, so the
  // check looks at one letter only.
  f.LET.Set(f.LET.DESCKEY);
  f.LET.Next();
  ASSERT_EQ(s.engine.ErrorCode(), 0);
  EXPECT_NE(f.LET.LETTER.view()[0], U' ');
}

// ---------------------------------------------------------------------------
// The command line, through the built program.

struct RunResult {
  int status;
  std::string out;
};

// Runs the program in `cwd` and gathers standard output and standard error as one text, so a case
// need not say where its message appears. BRINMORE_BINARY takes precedence over the path compiled
// in. `args` is left for the shell to split, so a caller must quote a value that contains blanks.
RunResult Brinmore(const std::string& args, const fs::path& cwd) {
  const char* binary = std::getenv("BRINMORE_BINARY");
  if (binary == nullptr) binary = BRINMORE_BINARY_PATH;
  const std::string command = "cd '" + cwd.string() + "' && '" + binary + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The output is read to its end first. Closing the pipe on a program still writing could end it
  // by SIGPIPE and lose its own exit status.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CommandLine, InitDemoAndTheSimpleOptions) {
  TempDir dir;
  struct Case {
    std::string args;
    int status;
    std::string says;  // part of what it prints
  };
  // The cases share one directory, so their order matters. The first --init leaves COMPANY.DAT for
  // the later --init and --demo to run into, and sample is filled by one case and then refused by
  // two.
  const Case cases[] = {
      {"--version", 0, "brinmore R1.8\n"},
      {"--help", 0, "--demo [DIR] [--contacts N]"},
      {"--frobnicate", 2, "try 'brinmore --help'"},
      {"--demo d --contacts", 2, "try 'brinmore --help'"},
      {"--demo d --contacts many", 2, "try 'brinmore --help'"},
      {"--demo d --contacts -4", 2, "try 'brinmore --help'"},
      {"--init a b", 2, "try 'brinmore --help'"},
      {"", 2, "no data set in"},
      {"--init", 0, ""},
      {"", 1, "needs a terminal"},  // the program itself runs only on a terminal
      {"--init", 2, "COMPANY.DAT"},
      {"--demo", 2, "COMPANY.DAT"},
      {"--demo sample --contacts 25", 0, ""},
      {"--demo sample", 2, "refusing"},
      {"--init sample", 2, "refusing"},
  };
  for (const Case& c : cases) {
    const RunResult run = Brinmore(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
  }
  Station s(dir.path() / "sample");
  EXPECT_EQ(s.files.COM.Records(), 25);
  // The cases with a bad contact count named d as their directory, so its absence shows the
  // arguments are checked before anything is created.
  EXPECT_FALSE(fs::exists(dir.path() / "d"));
}

// Schema names the database server would cut or owns are refused before
// anything reaches it.
TEST(CommandLine, SchemaNamesTheServerCutsOrOwnsAreRefused) {
  TempDir dir;
  // To libpq a host beginning with a slash is a socket directory. This one does not exist, so a
  // message about the name shows that it was checked without help from a server.
  const std::string db = "--database 'host=/nonexistent dbname=brinmore' ";
  const std::string long_name(64, 's');
  struct Case {
    std::string args;
    std::string says;
  };
  const Case cases[] = {
      {db + "--schema pg_catalog --check", "belongs to the database server"},
      {db + "--schema pg_toast --export vcard -", "belongs to the database server"},
      {db + "--schema information_schema --init", "belongs to the database server"},
      {db + "--schema " + long_name + " --init", "63"},
      {"--schema pg_catalog --copy . 'host=/nonexistent dbname=brinmore'", "belongs to the database server"},
  };
  for (const Case& c : cases) {
    const RunResult run = Brinmore(c.args, dir.path());
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
  }
  // 63 bytes is a name the server keeps whole: on to the server, which is not there.
  const RunResult fits = Brinmore(db + "--schema " + std::string(63, 's') + " --check", dir.path());
  // The name is made of the letter s alone, so a message that repeats it does not bring in the
  // digits looked for.
  EXPECT_EQ(fits.out.find("63"), std::string::npos) << fits.out;
  // The child process inherits the setting. It is removed right after the run so that later tests
  // do not pick it up.
  setenv("BRINMORE_SCHEMA", "pg_catalog", 1);
  const RunResult from_env = Brinmore(db + "--check", dir.path());
  unsetenv("BRINMORE_SCHEMA");
  EXPECT_EQ(from_env.status, 2) << from_env.out;
  EXPECT_NE(from_env.out.find("belongs to the database server"), std::string::npos) << from_env.out;
}

}  // namespace
}  // namespace brinmore::files
