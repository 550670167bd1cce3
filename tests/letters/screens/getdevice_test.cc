#include "letters/getdevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "text/text.h"
#include "support/station.h"

namespace brinmore::letters {
namespace {

using testing::Station;
using testing::TempDir;

class GetDeviceTest : public ::testing::Test {
 protected:
  GetDeviceTest() : station_(dir_.path()) {}
  Program& p() { return station_.p(); }
  screen::HeadlessBackend& screen() { return station_.screen(); }

  // Runs the dialog as a print procedure calls it.
  void Run(std::string_view keys) {
    screen().Type(keys);
    p().ACTION = 2;
    GETDEVICE_(p(), flag_);
  }
  // n characters of screen row row from column col.
  std::string At(int row, int col, int n) {
    std::u32string text = FromUtf8(screen().Row(row));
    text.resize(std::max<std::size_t>(text.size(), static_cast<std::size_t>(col - 1 + n)), U' ');
    return ToUtf8(text.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(n)));
  }
  // Runs it on keys that leave it waiting, for a look at the screen.
  void RunUntilWaiting(std::string_view keys) {
    EXPECT_THROW(Run(keys), screen::KeyScriptExhausted);
  }

  TempDir dir_;
  Station station_;
  uint8_t flag_ = 7;  // neither 0 nor 1: shows whether the dialog set it
};

TEST_F(GetDeviceTest, ConfirmedChoices) {
  struct Case {
    const char* keys;
    const char* device;
    uint8_t flag;
  } cases[] = {
      {"{Enter}{Enter}{Enter}", "LPT1", 0},                     // the port menu's default
      {"{Enter}{Right}{Right}{Enter}{Enter}", "LPT3", 0},
      {"{Enter}{Left}{Enter}{Enter}", "LPT4", 0},
      {"{Tab}{Tab}{Enter}", "LPT1", 0},                         // Tab stores like Enter
      {"{Ctrl-Enter}", "LPT1", 0},                              // everything at once
      {"{Enter}{Right}{Ctrl-Enter}", "LPT2", 0},
      {"{Right}{Enter}{Enter}", "CON", 1},
      {"S{Enter}{Enter}", "CON", 1},                            // a letter moves the bar
      {"{Right}{Right}{Enter}report.da{Enter}{Enter}", "report.da", 0},
      // The name as typed: a Linux path keeps its letter case.
      {"D{Enter}/home/me/Report.txt{Enter}{Enter}", "/home/me/Report.txt", 0},
      {"D{Enter}+out.txt{Ctrl-Enter}", "+out.txt", 0},
      // Going back and choosing again: the last choice counts.
      {"{Right}{Enter}{Esc}{Left}{Enter}{Right}{Enter}{Esc}{Esc}{Right}{Right}{Enter}a{Enter}{Enter}", "a", 0},
  };
  for (const Case& c : cases) {
    p().RPT_DEVICE = U"PRN";
    flag_ = 7;
    Run(c.keys);
    EXPECT_EQ(p().ACTION, 0) << c.keys;
    EXPECT_EQ(ToUtf8(p().RPT_DEVICE), c.device) << c.keys;
    EXPECT_EQ(flag_, c.flag) << c.keys;
    EXPECT_EQ(screen().keys_left(), 0) << c.keys;
  }
}

TEST_F(GetDeviceTest, CancelLeavesEverythingAsItWas) {
  for (const char* keys : {"{Esc}", "{Ctrl-Esc}", "{Right}{Enter}{Esc}{Esc}", "{Enter}{Right}{Enter}{Ctrl-Esc}",
                           "{Right}{Right}{Enter}name{Enter}{Ctrl-Esc}"}) {
    p().RPT_DEVICE = U"PRN";
    flag_ = 7;
    Run(keys);
    EXPECT_EQ(p().ACTION, 2) << keys;
    EXPECT_EQ(p().RPT_DEVICE, U"PRN") << keys;
    EXPECT_EQ(flag_, 7) << keys;
    EXPECT_EQ(screen().keys_left(), 0) << keys;
  }
}

TEST_F(GetDeviceTest, DataFileNamesAreRefusedInAnyLetterCase) {
  for (const char* name : {"report.DAT", "Report.dat", "dir/x.Dat   ", "COMPANY.DAT-wal", "company.dat-SHM",
                           "NOTES.DAT-journal"}) {
    const int beeps = screen().beeps();
    RunUntilWaiting(std::string("{Right}{Right}{Enter}") + name + "{Enter}");
    EXPECT_EQ(screen().beeps(), beeps + 1) << name;
    EXPECT_NE(screen().Row(10).find("Cannot be end with \".DAT\""), std::string::npos) << screen().Text();
    // The cursor stayed in the name: it is where the next key goes.
    EXPECT_EQ(screen().cursor_row(), 12) << name;
  }
  // Ctrl-Enter stops at the refused name too; a corrected name goes through.
  Run("{Right}{Right}{Enter}out.dat{Ctrl-Enter}{End}{Backspace}{Backspace}{Backspace}txt{Enter}{Enter}");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().RPT_DEVICE, U"out.txt");
}

TEST_F(GetDeviceTest, ANameThatLeadsToADataFileIsRefused) {
  testing::CreateFiles(p().directory());
  const std::filesystem::path history = p().directory() / "HISTORY.DAT";
  const auto size = std::filesystem::file_size(history);
  std::filesystem::create_symlink("HISTORY.DAT", p().directory() / "h.txt");
  std::filesystem::create_hard_link(p().directory() / "COMPANY.DAT", p().directory() / "c.txt");
  std::filesystem::create_directory(p().directory() / "sub");
  for (const char* name : {"h.txt", "+h.txt", "c.txt", "./sub/../NOTES.DAT", "ERROR.LOG"}) {
    const int beeps = screen().beeps();
    RunUntilWaiting(std::string("{Right}{Right}{Enter}") + name + "{Enter}");
    EXPECT_EQ(screen().beeps(), beeps + 1) << name;
    EXPECT_NE(screen().Row(10).find("Cannot be end with \".DAT\""), std::string::npos) << screen().Text();
    EXPECT_EQ(screen().cursor_row(), 12) << name;
  }
  EXPECT_EQ(std::filesystem::file_size(history), size);
}

TEST_F(GetDeviceTest, BlankFileNameIsRefused) {
  const int beeps = screen().beeps();
  Run("{Right}{Right}{Enter}{Enter}x{Enter}{Enter}");
  EXPECT_EQ(screen().beeps(), beeps + 1);
  EXPECT_EQ(p().RPT_DEVICE, U"x");
}

TEST_F(GetDeviceTest, PromptTakesOnlyEnter) {
  const int beeps = screen().beeps();
  Run("{Right}{Enter}x{PgDn}{Enter}");
  EXPECT_EQ(screen().beeps(), beeps + 2);
  EXPECT_EQ(p().ACTION, 0);
}

TEST_F(GetDeviceTest, AMessageLeftByAnEarlierScreenIsNotShown) {
  // The contact form's action message, as it stands when a letter for the
  // contact on screen is printed.
  p().MESSAGE = U"    Record will be Changed    ";
  RunUntilWaiting("");
  EXPECT_EQ(At(10, 26, 30), std::string(30, ' '));
}

TEST_F(GetDeviceTest, WindowLayout) {
  RunUntilWaiting("");
  // Window at row 9, column 17: the texts at their window columns.
  EXPECT_EQ(At(9, 19, 42), "Please choose a destination for the report");
  EXPECT_EQ(At(11, 21, 12), "Destination:");
  EXPECT_EQ(At(11, 42, 7), "Printer");
  EXPECT_EQ(At(11, 50, 6), "Screen");
  EXPECT_EQ(At(11, 57, 4), "Disk");
  EXPECT_EQ(At(12, 23, 10), "Name     :");
  EXPECT_EQ(At(12, 33, 28), std::string(28, ' '));  // no port texts until "Printer" is chosen
  EXPECT_EQ(At(13, 30, 22), "Press <Enter> to begin");
  EXPECT_EQ(screen().AttrAt(11, 21), 0x17);
  EXPECT_EQ(screen().AttrAt(16, 20), screen::kShadowAttr);

  // The bar begins on the first letter of the word it stands on.
  RunUntilWaiting("{Right}");
  EXPECT_EQ(screen().AttrAt(11, 49), 0x17);
  EXPECT_EQ(screen().AttrAt(11, 50), screen::kBlackOnGrey);
  RunUntilWaiting("{Right}{Right}");
  EXPECT_EQ(screen().AttrAt(11, 56), 0x17);
  EXPECT_EQ(screen().AttrAt(11, 57), screen::kBlackOnGrey);

  RunUntilWaiting("{Enter}");
  EXPECT_EQ(At(12, 42, 19), "LPT1 LPT2 LPT3 LPT4");

  // "Disk" takes the ports away again; the name shows as it is typed.
  RunUntilWaiting("{Enter}{Esc}{Right}{Right}{Enter}aBc");
  EXPECT_EQ(At(12, 33, 28), "aBc" + std::string(25, ' '));
}

TEST_F(GetDeviceTest, MailIsOfferedAfterDiskOnlyToTheLetterRuns) {
  // Without the letter runs' mail there are three destinations.
  RunUntilWaiting("");
  EXPECT_EQ(At(11, 17 + 46 - 1, 4), "    ");
  struct Case {
    const char* keys;
    MailChoice chosen;
  } cases[] = {
      {"M{Enter}{Enter}{Enter}", MailChoice::kSend},
      {"M{Enter}{Right}{Enter}{Enter}", MailChoice::kTestRun},
      {"{Left}{Ctrl-Enter}", MailChoice::kSend},
      {"M{Enter}{Esc}D{Enter}out.txt{Enter}{Enter}", MailChoice::kNone},  // changed to Disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    MailChoice mail = MailChoice::kNone;
    p().RPT_DEVICE = U"PRN";
    flag_ = 7;
    screen().Type(c.keys);
    p().ACTION = 2;
    GETDEVICE_(p(), flag_, &mail);
    EXPECT_EQ(p().ACTION, 0);
    EXPECT_EQ(mail, c.chosen);
    if (c.chosen != MailChoice::kNone) {
      // The paper destination stays as it was for the next print run.
      EXPECT_EQ(p().RPT_DEVICE, U"PRN");
      EXPECT_EQ(flag_, 7);
    }
  }
  // "Mail" inside the border at window column 46; Send and Test run below.
  MailChoice mail = MailChoice::kNone;
  screen().Type("M{Enter}");
  p().ACTION = 2;
  EXPECT_THROW(GETDEVICE_(p(), flag_, &mail), screen::KeyScriptExhausted);
  EXPECT_EQ(At(11, 17 + 46 - 1, 4), "Mail");
  EXPECT_EQ(At(11, 17 + 50 - 1, 1), "\u2551") << screen().Row(11);
  EXPECT_EQ(At(12, 17 + 26 - 1, 18), "Send      Test run");
}

}  // namespace
}  // namespace brinmore::letters
