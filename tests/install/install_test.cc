// What an installation holds: the files `make install` puts under a prefix
// and `make uninstall` takes away, the manual page (lint-clean, and naming
// every option and environment variable --help lists) and the bash and zsh
// completions (the same options; bash's completing as a user types).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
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

// The paths start from the source tree the build was made from, so the tests don't depend on the
// directory they are run in.
const fs::path kSource = BRINMORE_SOURCE_DIR;
const fs::path kManPage = kSource / "docs" / "brinmore.1";
const fs::path kBashCompletion = kSource / "completions" / "brinmore.bash";
const fs::path kZshCompletion = kSource / "completions" / "_brinmore";

// A file that can't be opened reads as an empty string, so the checks that look for names in it
// fail.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// command is built into the shell, hence the sh. The tool's name is put into the script unquoted,
// so it must be a plain word.
bool Have(const std::string& tool) { return RunProgram({"sh", "-c", "command -v " + tool}).code == 0; }

// The options --help names (-h, --export, ...) and the variables of its
// "Environment:" block.
struct HelpNames {
  std::set<std::string> options;
  std::set<std::string> variables;
  std::set<std::string> formats;  // of --export, one a line after "as FORMAT:"
};

// Options are picked out of the whole text by pattern. Formats and variables depend on the block
// they stand in, so a second pass goes line by line and remembers which block it is in.
HelpNames NamesInHelp() {
  const testing::Run help = RunProgram({testing::ProgramPath(), "--help"});
  EXPECT_EQ(help.code, 0) << help.err;
  HelpNames names;
  // An option must follow the start of the text, white space or one of [ | (, so the hyphen inside
  // a word such as follow-up starts none. Group 1 leaves that leading character out: "[--dry-run"
  // gives "--dry-run".
  const std::regex option(R"((?:^|[\s\[|(])(--?[a-zA-Z][a-zA-Z-]*))");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
    names.options.insert((*it)[1]);
  std::istringstream lines(help.out);
  std::string line;
  bool in_environment = false, in_formats = false;
  while (std::getline(lines, line)) {
    // A format's line is indented by more than 20 spaces. On a blank line the search gives npos,
    // which is also greater than 20, so it needs the second test to be ruled out.
    if (in_formats && line.find_first_not_of(' ') > 20 && line.find_first_not_of(' ') != std::string::npos) {
      const std::size_t at = line.find_first_not_of(' ');
      // When nothing follows the format's name, find gives npos and substr stops at the end of the
      // line.
      names.formats.insert(line.substr(at, line.find(' ', at) - at));
      continue;
    }
    // Set anew on each line that isn't a format's, so the first line with less indent closes the
    // block and is then examined for the Environment block itself.
    in_formats = line.find("as FORMAT:") != std::string::npos;
    if (line == "Environment:") {
      in_environment = true;
    } else if (line.empty()) {
      in_environment = false;
    } else if (in_environment && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      // Exactly two spaces of indent mark a variable; deeper lines carry on a description. The
      // name ends at "=" or a space: in "  BRINMORE_DIR=path" the "=" is at 14, and the 12
      // characters from 2 are taken.
      names.variables.insert(line.substr(2, line.find_first_of("= ", 2) - 2));
    }
  }
  return names;
}

// name stands as a word of its own in text (not as part of --dry-run for --dry).
bool NamesWord(const std::string& text, const std::string& name) {
  // Hyphens count as part of a word on both sides, so -h isn't found inside --help either.
  const std::regex word("(^|[^a-zA-Z0-9_-])" + std::regex_replace(name, std::regex("-"), "\\-") +
                        "($|[^a-zA-Z0-9_-])");
  return std::regex_search(text, word);
}

// The next test checks only the names that NamesInHelp returns, and would not notice one it
// missed. This fixed list shows that the parsing still finds the known ones.
TEST(Install, HelpNamesWhatTheProgramReads) {
  const HelpNames names = NamesInHelp();
  for (const char* option : {"-h", "--help", "-V", "--version", "--dir", "--key-test", "--export", "--import"})
    EXPECT_TRUE(names.options.count(option)) << option;
  for (const char* variable : {"BRINMORE_DIR", "BRINMORE_SHARED", "BRINMORE_DATABASE", "BRINMORE_SCHEMA",
                               "BRINMORE_ASCII", "NO_COLOR", "ESCDELAY"})
    EXPECT_TRUE(names.variables.count(variable)) << variable;
}

// A new option or setting is documented and completed wherever it must be.
TEST(Install, ManPageAndCompletionsNameEveryOptionOfHelp) {
  const HelpNames names = NamesInHelp();
  // With an empty set the loop below would pass without checking anything. The count of formats is
  // guarded for the same reason.
  ASSERT_GT(names.options.size(), 10u);
  // The manual page's source writes a hyphen as \-.
  const std::string man = std::regex_replace(ReadAll(kManPage), std::regex(R"(\\-)"), "-");
  const std::string bash = ReadAll(kBashCompletion);
  const std::string zsh = ReadAll(kZshCompletion);
  for (const std::string& option : names.options) {
    EXPECT_TRUE(NamesWord(man, option)) << option << " is not in the manual page";
    EXPECT_TRUE(NamesWord(bash, option)) << option << " is not in the bash completion";
    EXPECT_TRUE(NamesWord(zsh, option)) << option << " is not in the zsh completion";
  }
  ASSERT_GE(names.formats.size(), 4u);
  for (const std::string& format : names.formats) {
    EXPECT_TRUE(NamesWord(man, format)) << format << " is not in the manual page";
    EXPECT_TRUE(NamesWord(bash, format)) << format << " is not in the bash completion";
    EXPECT_TRUE(NamesWord(zsh, format)) << format << " is not in the zsh completion";
  }
  // A variable mentioned elsewhere in the page doesn't count. If the heading is missing, find
  // gives npos and substr throws, which fails the test.
  const std::string environment = man.substr(man.find(".SH ENVIRONMENT"));
  // The search for the next heading starts at 4 to step over the section's own ".SH". If the
  // section is the last one, the rest of the page is used.
  for (const std::string& variable : names.variables)
    EXPECT_TRUE(NamesWord(environment.substr(0, environment.find(".SH", 4)), variable))
        << variable << " is not under ENVIRONMENT in the manual page";
}

TEST(Install, ManPageIsLintCleanAndIndexed) {
  if (!Have("mandoc") || !Have("lexgrog") || !Have("man")) GTEST_SKIP() << "needs mandoc and man-db";
  // Any message on either stream fails the test, even if the exit code is 0.
  const testing::Run lint = RunProgram({"mandoc", "-Tlint", "-Wall", kManPage.string()});
  EXPECT_EQ(lint.code, 0);
  EXPECT_EQ(lint.out + lint.err, "");
  // lexgrog reads the page's name line as the manual's index does, so this shows that the page can
  // be found by its description.
  const testing::Run index = RunProgram({"lexgrog", kManPage.string()});
  EXPECT_EQ(index.code, 0);
  EXPECT_NE(index.out.find("\"brinmore - "), std::string::npos) << index.out;
  // -l formats this very file instead of searching for an installed page, and --warnings sends
  // formatting complaints to standard error, which must stay empty. The fixed width keeps the
  // layout independent of the terminal.
  const testing::Run shown =
      RunProgram({"man", "--warnings", "-l", kManPage.string()}, {.set = {"MANWIDTH=80"}});
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.err, "");
  for (const char* section : {"SYNOPSIS", "OPTIONS", "KEYS", "SHARED USE", "PRINTING", "EXIT STATUS",
                              "ENVIRONMENT", "FILES", "EXAMPLES"})
    EXPECT_NE(shown.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

// What bash offers for the words typed so far (the last one being completed).
std::vector<std::string> BashCompletes(const std::vector<std::string>& words, const fs::path& dir) {
  // Sets the variables bash itself would set, calls the completion function and prints its answers
  // one a line. For "--export" and "vc", COMP_WORDS is (brinmore '--export' 'vc') and COMP_CWORD
  // is 2, the index of the last word. Words stand in single quotes, so none may contain one.
  std::string script = ". '" + kBashCompletion.string() + "' && COMP_WORDS=(brinmore";
  for (const std::string& w : words) script += " '" + w + "'";
  script += ") && COMP_CWORD=" + std::to_string(words.size()) +
            " && _brinmore && printf '%s\\n' \"${COMPREPLY[@]}\"";
  const testing::Run run = RunProgram({"bash", "--norc", "-c", script}, {.dir = dir});
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<std::string> offered;
  std::istringstream lines(run.out);
  // With nothing to offer, printf still prints one empty line, which must not count as an offer.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  return offered;
}

TEST(Install, BashCompletesOptionsFormatsAndPaths) {
  // complete -p prints the registration back, which shows that loading the file ties the function
  // to the command's name.
  const testing::Run loaded =
      RunProgram({"bash", "--norc", "-c", ". '" + kBashCompletion.string() + "' && complete -p brinmore"});
  EXPECT_EQ(loaded.out, "complete -F _brinmore brinmore\n") << loaded.err;

  TempDir dir;
  // A directory and a file that both start with "c" tell the options apart: --import offers both,
  // while --dir offers only the directory.
  fs::create_directory(dir.path() / "crm");
  std::ofstream(dir.path() / "cards.vcf") << "";
  using Words = std::vector<std::string>;
  const struct {
    Words typed;
    Words offered;
  } cases[] = {
      {{"--exp"}, {"--export"}},
      {{"--d"}, {"--dir", "--database", "--demo", "--dry-run"}},
      {{"-"}, {}},  // every option: checked below
      {{"--export", ""}, {"vcard", "vcard3", "csv", "ical"}},
      {{"--export", "vc"}, {"vcard", "vcard3"}},
      {{"--export", "csv", "ca"}, {"cards.vcf"}},
      {{"--import", "c"}, {"cards.vcf", "crm"}},
      {{"--dir", "c"}, {"crm"}},
      {{"--dir", "crm", "--ch"}, {"--check"}},
      {{"--init", ""}, {"crm"}},
      {{"--copy", "crm", "c"}, {"crm"}},
      {{"--contacts", ""}, {}},
      {{"--database", ""}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> offered = BashCompletes(c.typed, dir.path());
    std::string typed;
    for (const std::string& w : c.typed) typed += "[" + w + "]";
    // A lone hyphen offers every option, a list that grows with the program, so only a minimum is
    // asked for.
    if (c.typed == Words{"-"}) {
      EXPECT_GT(offered.size(), 15u) << typed;
      continue;
    }
    // Both lists are sorted, so the order in which bash offers the words doesn't matter.
    std::sort(offered.begin(), offered.end());
    Words expected = c.offered;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected) << typed;
  }
}

TEST(Install, ZshCompletesOptionsFormatsAndPaths) {
  if (!Have("zsh")) GTEST_SKIP() << "zsh is not installed";
  // -n makes zsh parse the file without running it, so a syntax error shows up here and not as a
  // puzzling completion below.
  const testing::Run parsed = RunProgram({"zsh", "-n", kZshCompletion.string()});
  EXPECT_EQ(parsed.code, 0) << parsed.err;
  TempDir dir;
  fs::create_directory(dir.path() / "crm");
  std::ofstream(dir.path() / "cards.vcf") << "";
  // A space at the end means that zsh found a single match and finished the word. "vc" stops at
  // "vcard" without one because vcard3 fits as well, and a directory ends in a slash so that
  // typing can go on inside it.
  const struct {
    const char* typed;
    const char* completed;
  } cases[] = {
      {"brinmore --exp", "brinmore --export "},
      {"brinmore --export ic", "brinmore --export ical "},
      {"brinmore --export vc", "brinmore --export vcard"},  // vcard or vcard3
      {"brinmore --export csv ca", "brinmore --export csv cards.vcf "},
      {"brinmore --dir cr", "brinmore --dir crm/"},
      {"brinmore --import ca", "brinmore --import cards.vcf "},
      {"brinmore --kind fo", "brinmore --kind follow-up "},
  };
  // -f keeps the user's startup files out. The helper script gets the directory of the completion
  // file first and then each typed line.
  std::vector<std::string> args = {"zsh", "-f", (kSource / "tests" / "install" / "zsh_complete.zsh").string(),
                                   kZshCompletion.parent_path().string()};
  for (const auto& c : cases) args.push_back(c.typed);
  const testing::Run run = RunProgram(args, {.dir = dir.path()});
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  // Answers are matched to cases by position. If the output is too short, line stays empty and the
  // comparison fails.
  for (const auto& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.completed) << c.typed;
  }
}

// make install and make uninstall do this with the Release build.
TEST(Install, InstallsUnderPrefixAndDestdirAndUninstallsEveryFile) {
  TempDir stage;
  // Used twice: as an environment entry for the install and, after -D, as a variable for the
  // uninstall script. It puts /opt/crm below the temporary directory, so the real /opt is not
  // touched.
  const std::string destdir = "DESTDIR=" + stage.path().string();
  const testing::Run install =
      RunProgram({BRINMORE_CMAKE, "--install", BRINMORE_BUILD_DIR, "--prefix", "/opt/crm"}, {.set = {destdir}});
  ASSERT_EQ(install.code, 0) << install.out << install.err;
  const fs::path prefix = stage.path() / "opt" / "crm";
  for (const char* file : {"bin/brinmore", "share/man/man1/brinmore.1", "share/bash-completion/completions/brinmore",
                           "share/zsh/site-functions/_brinmore", "share/doc/brinmore/README.md",
                           "share/doc/brinmore/KEYS.md"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  const testing::Run version = RunProgram({(prefix / "bin" / "brinmore").string(), "--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("brinmore ", 0), 0u) << version.out;

  // cmake needs the -D settings ahead of -P, or the script would run without them.
  const testing::Run uninstall = RunProgram({BRINMORE_CMAKE, "-DPREFIX=/opt/crm", "-D" + destdir, "-P",
                                             (kSource / "cmake" / "uninstall.cmake").string()});
  ASSERT_EQ(uninstall.code, 0) << uninstall.out << uninstall.err;
  std::vector<std::string> left;
  // Only files are counted, since emptied directories such as share/man may stay behind. The
  // program's own doc directory must be gone, which the last check asks for separately.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(stage.path()))
    if (!e.is_directory()) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(prefix / "share" / "doc" / "brinmore"));
}

TEST(Install, UninstallWithoutPrefixRefuses) {
  const testing::Run run =
      RunProgram({BRINMORE_CMAKE, "-P", (kSource / "cmake" / "uninstall.cmake").string()});
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.err.find("PREFIX is not set"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace brinmore
