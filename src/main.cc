// The program: the command line, then the main procedure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "data/dates.h"
#include "data/demo.h"
#include "data/files.h"
#include "data/record/record.h"

#if __has_include("shell/main_procedure.h")
#include "shell/main_procedure.h"
#define BRINMORE_HAS_MAIN_PROCEDURE 1
#endif
#if __has_include("data/screen/terminal/key_test.h")
#include "data/screen/terminal/key_test.h"
#define BRINMORE_HAS_KEY_TEST 1
#endif

namespace {

constexpr int kDefaultDemoContacts = 200;
constexpr long kMaxDemoContacts = 10'000'000;

constexpr const char* kUsage =
    "usage: brinmore                              run on the data files of this directory\n"
    "       brinmore --init [DIR]                 create the ten empty data files\n"
    "       brinmore --demo [DIR] [--contacts N]  create them with sample data (200 contacts)\n"
    "       brinmore --help | --version\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "brinmore: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return brinmore::dates::FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Refusing to touch existing files is a usage error (2); anything the
// system refused is a failure (1).
int Report(const brinmore::data::CreateOutcome& outcome, bool refused) {
  if (outcome) return 0;
  std::fprintf(stderr, "brinmore: %s\n", outcome.message.c_str());
  return refused ? 2 : 1;
}

bool AnyDataFileIn(const std::filesystem::path& dir) {
  brinmore::record::Engine engine(dir);
  brinmore::data::DataFiles files(engine);
  for (brinmore::record::File* f : files.order) {
    std::error_code ec;
    if (std::filesystem::exists(f->path(), ec)) return true;
  }
  return false;
}

// Until the main procedure is wired in: open and close the ten files of the
// current directory, rebuilding keys that must be rebuilt.
int OpenAndCloseFiles() {
  brinmore::record::Engine engine(std::filesystem::current_path());
  brinmore::data::DataFiles files(engine);
  for (brinmore::record::File* f : files.order) {
    f->Open();
    if (engine.ErrorCode() == brinmore::record::kKeysMustBeRebuilt) f->Build();
    if (engine.ErrorCode() != brinmore::record::kOk) {
      std::fprintf(stderr, "brinmore: %s.DAT: %s\n", f->name().c_str(), engine.Error().c_str());
      return 1;
    }
  }
  for (brinmore::record::File* f : files.order) f->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
#ifdef BRINMORE_HAS_MAIN_PROCEDURE
    return brinmore::shell::RunProgram();
#else
    return OpenAndCloseFiles();
#endif
  }
  const std::string_view command = argv[1];
  if (command == "--help") {
    if (argc != 2) return Usage("--help takes no arguments");
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    if (argc != 2) return Usage("--version takes no arguments");
    std::puts("brinmore R1.8");
    return 0;
  }
  if (command == "--key-test") {
#ifdef BRINMORE_HAS_KEY_TEST
    return brinmore::screen::RunKeyTest();
#else
    return Usage("--key-test is not built into this program");
#endif
  }
  if (command != "--init" && command != "--demo") return Usage(("unknown option " + std::string(command)).c_str());

  std::filesystem::path dir = ".";
  bool have_dir = false;
  long contacts = kDefaultDemoContacts;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (command == "--demo" && arg == "--contacts") {
      if (i + 1 >= argc) return Usage("--contacts needs a number");
      const char* text = argv[++i];
      char* end = nullptr;
      errno = 0;
      contacts = std::strtol(text, &end, 10);
      if (errno != 0 || end == text || *end != '\0' || contacts < 0 || contacts > kMaxDemoContacts)
        return Usage("--contacts needs a number from 0 to 10000000");
    } else if (!arg.empty() && arg[0] != '-' && !have_dir) {
      dir = std::string(arg);
      have_dir = true;
    } else {
      return Usage(("unexpected argument " + std::string(arg)).c_str());
    }
  }

  const bool refused = AnyDataFileIn(dir);
  if (command == "--init") return Report(brinmore::data::CreateEmptyFiles(dir), refused);
  return Report(brinmore::data::CreateDemoFiles(dir, static_cast<int>(contacts), Today()), refused);
}
