/*
 * Drives the common prompts and the fatal-error path with scripted keys on a headless screen, over
 * new data files in a temporary directory. Keys are typed before the call, because the prompt runs
 * until it returns or throws. ProgramExit stands for the end of the program, and
 * KeyScriptExhausted means that a prompt wanted a key when none was left. The screen can still be
 * read after either throw, so the checks on windows and help texts come then. The error log is
 * checked byte by byte, as its entries have a fixed layout.
 */
#include "shell/prompts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <iterator>

#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

using testing::Station;
using testing::TempDir;

class PromptsTest : public ::testing::Test {
 protected:
  // The station is built before the data files exist; they are made in the constructor body, and
  // the tests open what they need.
  PromptsTest() : station_(dir_.path()) { testing::CreateFiles(dir_.path()); }
  Program& p() { return station_.p(); }
  screen::HeadlessBackend& screen() { return station_.screen(); }
  std::filesystem::path log() const { return dir_.path() / "ERROR.LOG"; }

  // Makes the engine report "RECORD NOT FOUND", then runs CHKERR, which
  // must end the program.
  int FailWith(std::string_view position) {
    p().COM.Open();
    p().COM.Get(int64_t{9999});
    EXPECT_EQ(p().engine.ErrorCode(), record::kRecordNotFound);
    // The stop window waits for a key. Without one, KeyScriptExhausted would pass the catch below,
    // which takes ProgramExit alone.
    screen().Type("x");
    try {
      CHKERR(p(), position);
    } catch (const ProgramExit& e) {
      return e.code;
    }
    ADD_FAILURE() << "CHKERR returned with an error pending";
    return -1;
  }

  // Declared before station_, which is built on its path, and so also destroyed after it.
  TempDir dir_;
  Station station_;
};

TEST_F(PromptsTest, ActionMessages) {
  // Actions 1 to 4 have a text; the values just outside, 0 and 5, give "0".
  const std::pair<int16_t, std::u32string> cases[] = {
      {1, U"Record will be Added"},     {2, U"Record will be Changed"},
      {3, U"Press Enter to Delete"},    {4, U"Press <Enter> to Continue"},
      {0, U"0"},                        {5, U"0"},
  };
  for (const auto& [action, text] : cases) {
    p().ACTION = action;
    EXPECT_EQ(ACTIONMSG_(p()), text) << action;
  }
}

TEST_F(PromptsTest, LoseChangesAnswers) {
  // The last case shows that plain Esc is passed over: two are read without an answer before
  // Ctrl-Esc gives "Y".
  const std::pair<const char*, const char*> cases[] = {
      {"{Ctrl-Esc}", "Y"}, {"{Ctrl-Enter}", "S"}, {"x", "N"}, {"{Enter}", "N"}, {"{Esc}{Esc}{Ctrl-Esc}", "Y"},
  };
  for (const auto& [keys, answer] : cases) {
    screen().Type(keys);
    EXPECT_EQ(ABORTEDITYN_(p()), answer) << keys;
    EXPECT_EQ(screen().keys_left(), 0) << keys;
  }
}

TEST_F(PromptsTest, EscAtLoseChangesKeepsTheWindowOpen) {
  screen().Type("{Esc}");
  // Esc gives no answer, so the prompt reads again and finds the script empty.
  EXPECT_THROW(ABORTEDITYN_(p()), screen::KeyScriptExhausted);
  // The prompt was still up, waiting, after Esc.
  EXPECT_NE(screen().Text().find("Lose Changes?"), std::string::npos);
  EXPECT_NE(screen().Text().find("Quit after Saving Changes"), std::string::npos);
}

TEST_F(PromptsTest, PauseMessageReturnsTheKeyAndBeepsOnlyWhenAsked) {
  screen().Type("{Esc}");
  EXPECT_EQ(PAUSEMSG_(p(), U"Record Was Deleted!"), screen::kEsc);
  EXPECT_EQ(screen().beeps(), 0);
  screen().Type("a");
  EXPECT_EQ(PAUSEMSG_(p(), U"Record Was Deleted!", 0), 'a');
  EXPECT_EQ(screen().beeps(), 0);
  screen().Type("a");
  // The beep count runs on through the test, so this call alone must raise it from 0 to 1.
  PAUSEMSG_(p(), U"Record Was Deleted!", 1);
  EXPECT_EQ(screen().beeps(), 1);
}

TEST_F(PromptsTest, NoRecordsIsCentredOnTheStatusLine) {
  // With no key to read, the test stops while the message is on screen.
  EXPECT_THROW(NORECS(p()), screen::KeyScriptExhausted);
  // The text has 21 characters: (80 - 21) / 2 leaves 29 blanks before it, rounded down.
  EXPECT_EQ(screen().Row(25), std::string(29, ' ') + "No Records Available!");
  EXPECT_EQ(screen().AttrAt(25, 1), 0x70);
  EXPECT_EQ(screen().beeps(), 1);
}

// F1 at each common prompt finds its own help text.
TEST_F(PromptsTest, HelpAtEachPrompt) {
  p().screen.SetHelpFile(Program::kHelpFile);
  p().COM.Open();
  const struct {
    const char* name;
    void (*run)(Program&);
    const char* phrase;
  } cases[] = {
      {"NORECS", [](Program& pr) { NORECS(pr); }, "press any key to go on"},
      {"ABORTEDITYN_", [](Program& pr) { ABORTEDITYN_(pr); }, "go back to the form where you were"},
      {"CHKERR",
       [](Program& pr) {
         // CHKERR does nothing without a pending error, so a failed Get has to come first.
         pr.COM.Get(int64_t{9999});
         CHKERR(pr, "HELP 1");
       },
       "The program met a file error"},
  };
  for (const auto& c : cases) {
    screen().Type("{F1}");
    // With no key left, the test stops while the help is shown.
    EXPECT_THROW(c.run(p()), screen::KeyScriptExhausted) << c.name;
    EXPECT_NE(screen().Text().find(c.phrase), std::string::npos) << c.name << "\n" << screen().Text();
  }
}

TEST_F(PromptsTest, ChkerrAfterSuccessDoesNothing) {
  p().COM.Open();
  ASSERT_EQ(p().engine.ErrorCode(), 0);
  // An unchanged count of frames shows that nothing was painted, not even the same screen again.
  int presents = screen().presents();
  CHKERR(p(), "NOTHING 1");
  EXPECT_EQ(screen().presents(), presents);
  EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(PromptsTest, ChkerrLogsShowsStopAndEndsWithCode1) {
  EXPECT_EQ(FailWith("CLIENT 120"), 1);
  std::string text = screen().Text();
  EXPECT_NE(text.find("An unexpected error has occurred.  Write"), std::string::npos);
  EXPECT_NE(text.find("Press any key to exit to DOS..."), std::string::npos);
  EXPECT_NE(text.find("RECORD NOT FOUND"), std::string::npos);
  EXPECT_NE(text.find("CLIENT 120"), std::string::npos);
  EXPECT_EQ(screen().beeps(), 3);
  EXPECT_EQ(screen().keys_left(), 0);

  std::string entry = ReadFile(log());
  // The entry is 8 bytes of date (yy/mm/dd), 5 of time, 2 of error code with the low byte first,
  // 40 of message and 15 of position, which makes 70.
  ASSERT_EQ(entry.size(), 70u);
  EXPECT_EQ(entry.substr(0, 8), "26/12/20");
  EXPECT_EQ(entry.substr(8, 5), "10:30");
  EXPECT_EQ(static_cast<unsigned char>(entry[13]), 35);
  EXPECT_EQ(static_cast<unsigned char>(entry[14]), 0);
  EXPECT_EQ(entry.substr(15, 40), "RECORD NOT FOUND" + std::string(24, ' '));
  EXPECT_EQ(entry.substr(55, 15), "CLIENT 120     ");
}

TEST_F(PromptsTest, TwoErrorsLeaveTwoEntriesOldestFirst) {
  FailWith("FIRST 1");
  station_.clock().time = dates::TimeOf(23, 59);
  FailWith("SECOND 2");
  std::string log_text = ReadFile(log());
  ASSERT_EQ(log_text.size(), 140u);
  EXPECT_EQ(log_text.substr(55, 7), "FIRST 1");
  EXPECT_EQ(log_text.substr(70 + 8, 5), "23:59");
  EXPECT_EQ(log_text.substr(70 + 55, 8), "SECOND 2");
}

TEST_F(PromptsTest, LogWithRoomForPartOfAnEntryIsLeftWholeAndTheStopWindowFollows) {
  FailWith("FIRST 1");
  p().COM.Get(int64_t{9999});
  ASSERT_EQ(p().engine.ErrorCode(), record::kRecordNotFound);
  screen().Type("x");
  // Room for 30 more bytes only, as on a disk that fills up.
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  // The log already holds 70 bytes, so a limit of 100 lets 30 of the next 70 through.
  limit.rlim_cur = 100;
  // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails with
  // an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  int code = 0;
  try {
    CHKERR(p(), "SECOND 2");
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  // The limit holds for the whole process, so it is lifted before anything is checked or reported.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, 1);
  EXPECT_NE(screen().Text().find("SECOND 2"), std::string::npos);
  std::string log_text = ReadFile(log());
  // The 30 bytes that did fit must not stay behind, or later entries would no longer start at
  // multiples of 70.
  ASSERT_EQ(log_text.size(), 70u);
  EXPECT_EQ(log_text.substr(55, 7), "FIRST 1");
}

TEST_F(PromptsTest, LongPositionIsCutInTheLogButShownWhole) {
  const std::string position = "UPDATECLIENT COMPLETE 1234";  // 26 characters
  FailWith(position);
  // The log keeps "UPDATECLIENT CO", the first 15 of the 26 characters.
  EXPECT_EQ(ReadFile(log()).substr(55, 15), position.substr(0, 15));
  EXPECT_NE(screen().Text().find(position), std::string::npos);
}

TEST(ErrorLogEntry, IsSeventyBytesWhateverTheText) {
  // Both texts are too long for their fields, and the "ë" is two bytes in UTF-8; neither may
  // change the entry's length.
  std::string e = ErrorLogEntry(dates::FromCivil(2001, 2, 3), dates::TimeOf(4, 5), 0x1234,
                                std::string(60, 'm'), "Zoë is a long position text");
  EXPECT_EQ(e.size(), 70u);
  EXPECT_EQ(e.substr(0, 13), "01/02/0304:05");
  EXPECT_EQ(static_cast<unsigned char>(e[13]), 0x34);
  EXPECT_EQ(static_cast<unsigned char>(e[14]), 0x12);
}

TEST(PositionText, NamesTheModuleAndLine) {
  // The directory and the extension are dropped and the rest is put in capitals.
  EXPECT_EQ(PositionText("/src/contacts/client.cc", 42), "CLIENT 42");
}

}  // namespace
}  // namespace brinmore
