#include "letters/print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "data/text.h"
#include "support/station.h"

namespace brinmore::letters {
namespace {

using testing::Station;
using testing::TempDir;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const ReportStructure kList{.page_length = 0};
const ReportPart kLine{.lines = {"Item "}, .fields = {{.name = "item", .line = 1, .column = 6, .width = 12}}};
const ReportPart kClosing{.lines = {"End of list"}};

const std::string kCancelNotice = std::string(22, '*') + std::string(8, ' ') + "\r\n" +
                                  Fit("*  REPORT CANCELLED  *", 30) + "\r\n" + std::string(22, '*') +
                                  std::string(8, ' ') + "\r\n" + "\f" + std::string(29, ' ') + "\r\n";

// A station with five descriptions on file, printed as a list in key order;
// ITEM3 does not qualify.
class PrintTest : public ::testing::Test {
 protected:
  PrintTest() : station_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    station_.OpenAll();
    for (const char* d : {"ITEM1", "ITEM2", "ITEM3", "ITEM4", "ITEM5"}) {
      p().DSC.DESCRIPTION = d;
      p().DSC.Add();
    }
  }
  Program& p() { return station_.p(); }
  screen::HeadlessBackend& screen() { return station_.screen(); }

  // Prints the list; during_record(n) runs before record n is counted.
  bool Print(std::string_view keys, std::function<void(int)> during_record = {}) {
    screen().Type(keys);
    return PrintReport(p(), flag_, {.file = &p().DSC, .structure = &kList, .records = [&](PrintRun& run) {
      int n = 0;
      p().DSC.Set(p().DSC.DESCKEY);
      for (p().DSC.Next(); p().engine.ErrorCode() == 0; p().DSC.Next()) {
        if (during_record) during_record(++n);
        if (!run.Record()) break;
        if (p().DSC.DESCRIPTION.str() == "ITEM3") continue;
        run.Print(kLine, FieldMap({{"item", p().DSC.DESCRIPTION.str()}}));
        run.Printed();
      }
      run.Print(kClosing);
    }});
  }
  std::string Output() { return ReadFile(dir_.path() / "OUT.TXT"); }
  int TempFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind("$T", 0) == 0) ++n;
    return n;
  }

  static constexpr const char* kToDisk = "D{Enter}out.txt{Enter}{Enter}";
  TempDir dir_;
  Station station_;
  uint8_t flag_ = 0;
};

TEST_F(PrintTest, DiskFile) {
  EXPECT_TRUE(Print(kToDisk));
  EXPECT_EQ(Output(), "\rItem ITEM1       \r\nItem ITEM2       \r\nItem ITEM4       \r\n"
                      "Item ITEM5       \r\nEnd of list\r\n\r");
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().RPT_DEVICE, U"OUT.TXT");  // the "+" of the run stripped again
  EXPECT_EQ(screen().keys_left(), 0);
}

TEST_F(PrintTest, NameWithPlusAppendsAndKeepsItsPlus) {
  std::ofstream(dir_.path() / "OUT.TXT", std::ios::binary) << "old\r\n";
  EXPECT_TRUE(Print("D{Enter}+out.txt{Enter}{Enter}"));
  EXPECT_EQ(Output().substr(0, 23), "old\r\n\rItem ITEM1       ");
  EXPECT_EQ(p().RPT_DEVICE, U"+OUT.TXT");
  // Without the "+" the file is emptied first.
  EXPECT_TRUE(Print(kToDisk));
  EXPECT_EQ(Output().substr(0, 6), "\rItem ");
}

TEST_F(PrintTest, StatusCountsTheRecords) {
  std::string status;
  Print(kToDisk, [&](int n) {
    if (n == 5) status = screen().Row(25);
  });
  // Taken before the fifth record: shown as the fourth was read, before
  // it was printed.
  EXPECT_EQ(TrimRight(status), TrimRight(Center("5 Records, 4 Processed, 2 Printed,  [Ctrl-Esc] to Abort", 80)));
  EXPECT_EQ(screen().AttrAt(25, 1), 0x70);
}

TEST_F(PrintTest, KeyPausesTheRun) {
  // A key while record 3 is read pauses; the run waits on row 25.
  EXPECT_THROW(Print(kToDisk, [&](int n) {
                 if (n == 3) screen().Type("x");
               }),
               screen::KeyScriptExhausted);
  EXPECT_EQ(TrimRight(screen().Row(25)),
            TrimRight(Center("[Ctrl-Esc] to abort.  Any other key to continue.", 80)));

  // Any other key goes on to the end.
  EXPECT_TRUE(Print(kToDisk, [&](int n) {
    if (n == 3) screen().Type("x{Pause}{Enter}");
  }));
  EXPECT_EQ(Output().find("REPORT CANCELLED"), std::string::npos);
  EXPECT_NE(Output().find("Item ITEM5"), std::string::npos);
}

TEST_F(PrintTest, CtrlEscEndsTheRunWithTheCancelNotice) {
  const std::string partial = "\rItem ITEM1       \r\nItem ITEM2       \r\nEnd of list\r\n\r";
  for (const char* keys : {"{Ctrl-Esc}", "x{Pause}{Ctrl-Esc}"}) {  // at once, or from the pause
    EXPECT_TRUE(Print(kToDisk, [&](int n) {
      if (n == 3) screen().Type(keys);
    })) << keys;
    EXPECT_EQ(Output(), partial + kCancelNotice) << keys;
    EXPECT_EQ(p().RPT_DEVICE, U"OUT.TXT") << keys;
    EXPECT_EQ(p().ACTION, 0) << keys;
  }
}

TEST_F(PrintTest, ScreenShowsTheOutputAndRemovesItsFile) {
  screen().Type("S{Enter}{Enter}");
  EXPECT_THROW(Print(""), screen::KeyScriptExhausted);  // waiting in the viewer
  // The lone CR the creating structure leaves shows as nothing.
  EXPECT_EQ(screen().Row(2), "Item ITEM1");
  EXPECT_EQ(screen().Row(6), "End of list");
  EXPECT_EQ(screen().Row(7), "");
  EXPECT_EQ(TempFiles(), 0);

  // Cancelled: the notice is shown after what was printed.
  EXPECT_TRUE(Print("S{Enter}{Enter}", [&](int n) {
    if (n == 2) screen().Type("{Ctrl-Esc}{Ctrl-PgDn}{Esc}");
  }));
  EXPECT_EQ(flag_, 1);
  EXPECT_EQ(TempFiles(), 0);
  EXPECT_TRUE(IsTempFileName(ToUtf8(p().RPT_DEVICE))) << ToUtf8(p().RPT_DEVICE);
  EXPECT_EQ(screen().keys_left(), 0);
}

TEST_F(PrintTest, CancelledDialogPrintsNothing) {
  EXPECT_FALSE(Print("{Esc}"));
  EXPECT_EQ(p().ACTION, 2);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "OUT.TXT"));
}

TEST_F(PrintTest, DestinationThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
  std::filesystem::create_directory(dir_.path() / "OUT.TXT");  // a directory is no file to write
  // The message names the file as it was typed, so the reason fits on row 25.
  EXPECT_THROW(Print(kToDisk), screen::KeyScriptExhausted);
  EXPECT_EQ(Trim(screen().Row(25)), "Cannot open OUT.TXT: Is a directory");
  const int beeps = screen().beeps();
  EXPECT_TRUE(Print(std::string(kToDisk) + "{Enter}"));  // the last key answers the message
  EXPECT_EQ(screen().beeps(), beeps + 1);
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().RPT_DEVICE, U"OUT.TXT");
}

TEST_F(PrintTest, PrinterOutputIsOneSpoolerJob) {
  // A stand-in lp on the PATH keeps what it is given and its arguments.
  const std::filesystem::path bin = dir_.path() / "bin";
  std::filesystem::create_directory(bin);
  const std::filesystem::path lp = bin / "lp";
  std::ofstream(lp) << "#!/bin/sh\necho \"$@\" >> \"" << (dir_.path() / "lp.args").string() << "\"\ncat >> \""
                    << (dir_.path() / "lp.out").string() << "\"\n";
  std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  EXPECT_TRUE(Print("{Enter}{Right}{Enter}{Enter}", [&](int n) {
    if (n == 2) screen().Type("{Ctrl-Esc}");
  }));
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(ReadFile(dir_.path() / "lp.args"), "-d LPT2\n");
  EXPECT_EQ(ReadFile(dir_.path() / "lp.out"), "\rItem ITEM1       \r\nEnd of list\r\n\r" + kCancelNotice);
  EXPECT_EQ(p().RPT_DEVICE, U"LPT2");
}

}  // namespace
}  // namespace brinmore::letters
