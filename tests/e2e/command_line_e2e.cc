// The command line as a user meets it: the start in a directory without a
// data set, -h and -V, usage slips, --dir and BRINMORE_DIR, and the screen
// without colours (NO_COLOR, a terminal that has none), all on the real
// program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace brinmore {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::TempDir;
using testing::TmuxPane;

// Directory iteration has no promised order, so the names are sorted to let a test compare the
// whole list with one expected vector. Subdirectories are listed by name but not entered, and a
// missing directory throws.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// directory and nothing carries over between them.
class CommandLineE2E : public ::testing::Test {
 protected:
  void SetUp() override { program_ = testing::ProgramPath(); }
  // Runs the program to its end and returns its exit code, stdout and stderr. Both parameters are
  // copies, so a caller's vector is left alone. Without a directory of its own the run starts in
  // dir_, which is what relative names in the arguments refer to.
  testing::Run Brinmore(std::vector<std::string> args, testing::RunOptions options = {}) {
    args.insert(args.begin(), program_);
    if (options.dir.empty()) options.dir = dir_.path();
    // Keeps the settings of whoever runs the tests from pointing the program at another data set.
    // BRINMORE_DIR is listed even when a test passes it in options.set, so those tests need set to
    // win over unset.
    options.unset.insert(options.unset.end(), {"BRINMORE_DIR", "BRINMORE_DATABASE", "BRINMORE_SCHEMA", "BRINMORE_SHARED"});
    return RunProgram(args, options);
  }
  std::string program_;
  TempDir dir_;
};

TEST_F(CommandLineE2E, AnEmptyDirectoryIsToldOnTheCommandLineWithTheCommandsThatMakeADataSet) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // On a terminal, so that nothing but the check keeps the screen from opening.
  TmuxPane pane(dir_.path(), {program_});
  ASSERT_TRUE(pane.WaitFor("EXIT rc=2")) << pane.Screen();
  // Taken once after the exit line has appeared, so that the checks below all look at the same
  // finished screen.
  const std::string screen = pane.Screen();
  EXPECT_NE(screen.find("brinmore: no data set in "), std::string::npos) << screen;
  EXPECT_NE(screen.find("  brinmore --init     makes an empty one"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  brinmore --demo     makes one with sample data"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("STOP"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("unexpected error"), std::string::npos) << screen;
  EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{}) << "no ERROR.LOG, no data file";

  // The same through --dir from elsewhere, which the commands it names keep.
  const fs::path data = dir_.path() / "office data";
  // Made only after the check that dir_ is still empty, since it would show up in that list. The
  // space in the name matters too: the suggested command must carry the path in quotes to be
  // usable as printed.
  fs::create_directory(data);
  const testing::Run run = Brinmore({"--dir", data.string()});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("brinmore: no data set in " + data.string() + " ("), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  brinmore --dir '" + data.string() + "' --init  makes an empty one"), std::string::npos)
      << run.err;
  EXPECT_EQ(FilesIn(data), std::vector<std::string>{});
}

TEST_F(CommandLineE2E, SomeFilesMissingStillEndsInTheStartUpError) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(Brinmore({"--init"}).code, 0);
  // One file gone while the others remain is not the same as no data set: the start gets as far as
  // the error screen and ends with code 1, not 2.
  fs::remove(dir_.path() / "NOTES.DAT");
  TmuxPane pane(dir_.path(), {program_});
  ASSERT_TRUE(pane.WaitFor("Press any key to exit to DOS...")) << pane.Screen();
  // The error screen waits for a key, so the exit line cannot appear before one is sent.
  pane.Keys({"x"});
  EXPECT_TRUE(pane.WaitFor("EXIT rc=1")) << pane.Screen();
  EXPECT_TRUE(fs::exists(dir_.path() / "ERROR.LOG"));
}

TEST_F(CommandLineE2E, ShortOptionsAreTheLongOnes) {
  const testing::Run help = Brinmore({"--help"});
  const testing::Run version = Brinmore({"--version"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: brinmore"), std::string::npos);
  // The table holds references to the two results above, so the long options run once and must
  // stay in scope for the loop. Comparing whole outputs means that a change to the help text needs
  // no change here.
  const struct {
    const char* short_option;
    const testing::Run& long_one;
  } cases[] = {{"-h", help}, {"-V", version}};
  for (const auto& c : cases) {
    const testing::Run run = Brinmore({c.short_option});
    EXPECT_EQ(run.code, 0) << c.short_option;
    EXPECT_EQ(run.out, c.long_one.out) << c.short_option;
    EXPECT_EQ(run.err, "") << c.short_option;
  }
}

TEST_F(CommandLineE2E, AUsageSlipIsOneLineThatNamesItAndPointsToHelp) {
  const struct {
    std::vector<std::string> args;
    std::string names;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"contacts"}, "unexpected argument 'contacts'"},
      {{"--export", "vcard"}, "--export needs a format and a file"},
      {{"--import"}, "--import needs a file"},
      {{"--demo", "--contacts", "lots"}, "--contacts needs a number from 0 to 10000000"},
      {{"--help", "me"}, "--help takes no arguments"},
      {{"-h", "me"}, "-h takes no arguments"},
      {{"--dir"}, "--dir needs a directory"},
      {{"--shared", "--check"}, "--shared goes with no other option"},
  };
  for (const auto& c : cases) {
    const testing::Run run = Brinmore(c.args);
    EXPECT_EQ(run.code, 2) << c.names;
    EXPECT_EQ(run.out, "") << c.names;
    // Compared for equality, not searched, so a second line or a usage dump would fail. For -x the
    // whole of stderr is "brinmore: unknown option '-x'; try 'brinmore --help'" and a newline.
    EXPECT_EQ(run.err, "brinmore: " + c.names + "; try 'brinmore --help'\n");
  }
  // Checked after the whole table, so a refused --demo or --import that had already written
  // something would show here.
  EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{});
}

TEST_F(CommandLineE2E, DirAndBrinmoreDirServeEveryCommandAndACommandsOwnDirectoryWins) {
  const fs::path office = dir_.path() / "office";
  const fs::path other = dir_.path() / "other";
  // The test does not create office itself; the command has to. Its 3 contacts against none in
  // other let the record counts below tell which data set was used.
  ASSERT_EQ(Brinmore({"--dir", office.string(), "--demo", "--contacts", "3"}).code, 0);
  ASSERT_EQ(Brinmore({"--init", other.string()}, {.set = {"BRINMORE_DIR=" + office.string()}}).code, 0);
  EXPECT_TRUE(fs::exists(office / "COMPANY.DAT"));
  EXPECT_TRUE(fs::exists(other / "COMPANY.DAT"));
  EXPECT_FALSE(fs::exists(dir_.path() / "COMPANY.DAT"));

  const testing::Run checked = Brinmore({"--dir", office.string(), "--check"});
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("COMPANY.DAT: ok, 3 records"), std::string::npos) << checked.out;
  const testing::Run missing = Brinmore({"--dir", (dir_.path() / "gone").string(), "--check"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "brinmore: " + (dir_.path() / "gone").string() + ": no such directory\n");
  // The command's own directory over the variable's.
  const testing::Run own = Brinmore({"--check", other.string()}, {.set = {"BRINMORE_DIR=" + office.string()}});
  // 0 records can only be other; had the variable won, the count would be 3.
  EXPECT_NE(own.out.find("COMPANY.DAT: ok, 0 records"), std::string::npos) << own.out;
  // --dir over the variable; the exported file is named from where the user is.
  const testing::Run exported = Brinmore({"--dir", office.string(), "--export", "csv", "contacts.csv"},
                                         {.set = {"BRINMORE_DIR=" + other.string()}});
  EXPECT_EQ(exported.code, 0) << exported.err;
  // The relative name given to --export is looked for in dir_, where the command ran, and not in
  // office.
  std::ifstream csv(dir_.path() / "contacts.csv");
  int rows = 0;
  for (std::string line; std::getline(csv, line);) ++rows;
  EXPECT_GT(rows, 1) << "the header alone: the other data set's, which has no contact";
  const testing::Run one = Brinmore({"--dir", office.string(), "--import", "--dry-run", "contacts.csv"});
  EXPECT_EQ(one.code, 0) << one.err;

  // The program itself: the main menu of the named directory; its error log goes there too.
  if (!testing::HaveTmux()) return;
  // "office" is relative here, so it also shows that --dir is resolved from the directory the
  // program is started in.
  TmuxPane pane(dir_.path(), {program_, "--dir", "office"});
  ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << pane.Screen();
  pane.Keys({"End", "Enter"});
  EXPECT_TRUE(pane.WaitFor("EXIT rc=0")) << pane.Screen();
}

TEST_F(CommandLineE2E, OneIsCountedInTheSingular) {
  ASSERT_EQ(Brinmore({"--demo", "--contacts", "1"}).code, 0);
  const testing::Run checked = Brinmore({"--check"});
  // The newline is part of the search because "1 record" alone would also be found in "1 records".
  EXPECT_NE(checked.out.find("COMPANY.DAT: ok, 1 record\n"), std::string::npos) << checked.out;
  const fs::path copy = dir_.path() / "copy";
  const testing::Run copied = Brinmore({"--copy", dir_.path().string(), copy.string()});
  EXPECT_EQ(copied.code, 0) << copied.err;
  EXPECT_NE(copied.out.find("COMPANY: 1 record copied\n"), std::string::npos) << copied.out;
  const fs::path card = dir_.path() / "long.vcf";
  // The temporary stream is closed at the end of this statement, so the card is fully on disk
  // before the import reads it. Only the long surname is too big for its field, hence the count of
  // one.
  std::ofstream(card) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Delacroix-Whitfield;Anne;;;\r\nFN:Anne Delacroix-Whitfield\r\nEND:VCARD\r\n";
  const testing::Run refused = Brinmore({"--import", card.string()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("nothing imported: 1 value does not fit (--truncate cuts them)\n"), std::string::npos)
      << refused.err;
}

// Whether a captured screen sets a colour: SGR 30-38, 40-48, 90-97 or
// 100-107 (39 and 49 are the terminal's own colours).
bool SetsAColour(const std::string& captured) {
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (std::sregex_iterator it(captured.begin(), captured.end(), sgr), end; it != end; ++it) {
    std::string params = (*it)[1];
    std::size_t at = 0;
    // With <=, an empty list or a trailing semicolon gives one last empty parameter instead of a
    // substr past the end. "1;31" is read as "1" at 0, then "31" at 2, which is a colour.
    while (at <= params.size()) {
      const std::size_t semi = params.find(';', at);
      const std::string p = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
      // An empty parameter, as in the plain reset ESC[m, sets no colour, and std::stoi would throw
      // on it.
      if (!p.empty()) {
        const int n = std::stoi(p);
        // 38 and 48 start an extended colour and return here at once, so the numbers that follow
        // them are never misread as codes of their own.
        if ((n >= 30 && n <= 48 && n != 39) || (n >= 90 && n <= 107)) return true;
      }
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
  }
  return false;
}

TEST_F(CommandLineE2E, WithoutColourTheBarIsReversedAndNothingIsColoured) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(Brinmore({"--demo", "--contacts", "5"}).code, 0);
  // The last case, with no variables set, guards the test itself: if SetsAColour missed every
  // colour, the first two would pass for nothing, but this one would fail.
  const struct {
    const char* why;
    std::vector<std::string> env;
  } cases[] = {
      {"NO_COLOR", {"NO_COLOR=1"}},
      {"a terminal without colours", {"TERM=vt220"}},
      {"colour, for contrast", {}},
  };
  for (const auto& c : cases) {
    TmuxPane pane(dir_.path(), {program_}, c.env);
    ASSERT_TRUE(pane.WaitFor("Contact / Last Name")) << c.why << pane.Screen();
    std::string captured;
    // Asked of tmux directly because -e keeps the escape sequences in the captured text, and they
    // are what is examined here.
    pane.Tmux({"capture-pane", "-p", "-e", "-t", "t"}, &captured);
    const bool coloured = c.env.empty();
    EXPECT_EQ(SetsAColour(captured), coloured) << c.why;
    // The bar on the first item: reversed (SGR 7) on the line that holds it.
    const std::size_t item = captured.find("Contact / Last Name");
    // If the item were on the first line, rfind would give npos, and npos + 1 wraps to 0, so the
    // substring still starts at the beginning of the text.
    const std::size_t line = captured.rfind('\n', item);
    const std::string before = captured.substr(line + 1, item - line - 1);
    // The 7 must be a whole parameter: "0;7" matches, while 27 (reverse off), 37 and 47 do not.
    if (!coloured) EXPECT_TRUE(std::regex_search(before, std::regex("\x1b\\[([0-9;]*;)?7(;[0-9;]*)?m"))) << c.why << before;
    pane.Keys({"End", "Enter"});
    EXPECT_TRUE(pane.WaitFor("EXIT rc=0")) << c.why << pane.Screen();
  }
}

}  // namespace
}  // namespace brinmore
