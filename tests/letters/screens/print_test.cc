#include "letters/print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text/text.h"
#include "letters/register.h"
#include "support/station.h"
#include "support/read_file.h"

namespace brinmore::letters {
namespace {

using testing::ReadFile;

using output::FieldMap;
using output::IsTempFileName;
using output::ReportPart;
using output::ReportStructure;
using testing::Station;
using testing::TempDir;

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
    int n = 0;
    return PrintReport(p(), flag_, {.file = &p().DSC, .key = &p().DSC.DESCKEY,
                                    .in_range = [&](Program&) {
                                      if (during_record) during_record(++n);
                                      return true;
                                    },
                                    .wanted = [](Program& p) { return p.DSC.DESCRIPTION.str() != "ITEM3"; },
                                    .structure = &kList,
                                    .print = PrintItem,
                                    .closing = &kClosing});
  }
  static void PrintItem(Program& p, Printer& out) {
    out.Print(kLine, FieldMap({{"item", p.DSC.DESCRIPTION.str()}}));
  }
  std::string Output() { return ReadFile(dir_.path() / "out.txt"); }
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
  EXPECT_EQ(p().RPT_DEVICE, U"out.txt");  // the "+" of the run stripped again
  EXPECT_EQ(screen().keys_left(), 0);
}

TEST_F(PrintTest, NameWithPlusAppendsAndKeepsItsPlus) {
  std::ofstream(dir_.path() / "out.txt", std::ios::binary) << "old\r\n";
  EXPECT_TRUE(Print("D{Enter}+out.txt{Enter}{Enter}"));
  EXPECT_EQ(Output().substr(0, 23), "old\r\n\rItem ITEM1       ");
  EXPECT_EQ(p().RPT_DEVICE, U"+out.txt");
  // Without the "+" the file is emptied first.
  EXPECT_TRUE(Print(kToDisk));
  EXPECT_EQ(Output().substr(0, 6), "\rItem ");
}

// The run reads every record: the last one too, and the only one of a file
// that has one.
TEST(PrintRecords, EveryRecordOfTheFileIsPrinted) {
  for (int records : {1, 3}) {
    TempDir dir;
    testing::CreateFiles(dir.path());
    Station station(dir.path());
    station.OpenAll();
    Program& p = station.p();
    std::string expected = "\r";
    for (int i = 1; i <= records; ++i) {
      p.DSC.DESCRIPTION = "ITEM" + std::to_string(i);
      p.DSC.Add();
      expected += "Item ITEM" + std::to_string(i) + "       \r\n";
    }
    station.screen().Type("D{Enter}out.txt{Enter}{Enter}");
    uint8_t flag = 0;
    EXPECT_TRUE(PrintReport(p, flag, {.file = &p.DSC, .key = &p.DSC.DESCKEY, .structure = &kList,
                                      .print = [](Program& p, Printer& out) {
                                        out.Print(kLine, FieldMap({{"item", p.DSC.DESCRIPTION.str()}}));
                                      },
                                      .closing = &kClosing}));
    EXPECT_EQ(ReadFile(dir.path() / "out.txt"), expected + "End of list\r\n\r") << records;
  }
}

TEST_F(PrintTest, StartAndRangeChooseTheRecordsRead) {
  // From ITEM2 up to the first record past ITEM4; ITEM3 is read but not wanted.
  std::vector<std::string> read;
  screen().Type(kToDisk);
  EXPECT_TRUE(PrintReport(p(), flag_, {.file = &p().DSC, .key = &p().DSC.DESCKEY,
                                       .start = [](Program& p) {
                                         p.DSC.DESCRIPTION = "ITEM2";
                                         p.DSC.SetByValue(p.DSC.DESCKEY);
                                       },
                                       .in_range = [&](Program& p) {
                                         read.push_back(p.DSC.DESCRIPTION.str());
                                         return p.DSC.DESCRIPTION.str() <= "ITEM4";
                                       },
                                       .wanted = [](Program& p) { return p.DSC.DESCRIPTION.str() != "ITEM3"; },
                                       .structure = &kList,
                                       .title = &kLine,
                                       .title_fields = FieldMap({{"item", "TITLE"}}),
                                       .print = PrintItem}));
  EXPECT_EQ(read, (std::vector<std::string>{"ITEM2", "ITEM3", "ITEM4", "ITEM5"}));
  EXPECT_EQ(Output(), "Item TITLE       \r\n\rItem ITEM2       \r\nItem ITEM4       \r\n\r");
}

TEST_F(PrintTest, AFailingReadEndsTheProgramThroughTheErrorCheck) {
  // The file closes under the run after the first record: the next read
  // fails, which must not pass for the end of the report.
  screen().Type(kToDisk);
  try {
    PrintReport(p(), flag_, {.file = &p().DSC, .key = &p().DSC.DESCKEY, .structure = &kList,
                             .print = [this](Program& p, Printer& out) {
                               PrintItem(p, out);
                               p.DSC.Close();
                               screen().Type("{Enter}");  // answers the STOP! window
                             }});
    FAIL() << "the run ended quietly";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(ReadFile(dir_.path() / "ERROR.LOG").size(), 70u);
}

TEST(PrintHook, AnotherSubsystemPrintsThroughTheProgram) {
  TempDir dir;
  Station station(dir.path());
  Program& p = station.p();
  uint8_t flag = 0;
  const PrintJob job{.next = [n = 0](Program&) mutable { return ++n <= 2; }, .total = 2, .structure = &kList,
                     .print = [](Program&, Printer& out) { out.Print(kClosing); }};
  // Before the letters subsystem registers the run, nothing is printed.
  station.screen().Type("x");
  EXPECT_FALSE(p.PrintReport(flag, job));
  EXPECT_EQ(station.screen().keys_left(), 0);  // the key answered the message

  RegisterLetters(p);
  station.screen().Type("D{Enter}out.txt{Enter}{Enter}");
  EXPECT_TRUE(p.PrintReport(flag, job));
  EXPECT_EQ(ReadFile(dir.path() / "out.txt"), "\rEnd of list\r\nEnd of list\r\n\r");
  EXPECT_EQ(p.ACTION, 0);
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
    EXPECT_EQ(p().RPT_DEVICE, U"out.txt") << keys;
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
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out.txt"));
}

TEST_F(PrintTest, DestinationThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
  std::filesystem::create_directory(dir_.path() / "out.txt");  // a directory is no file to write
  // The message names the file as it was typed, so the reason fits on row 25.
  EXPECT_THROW(Print(kToDisk), screen::KeyScriptExhausted);
  EXPECT_EQ(Trim(screen().Row(25)), "Cannot open out.txt: Is a directory");
  const int beeps = screen().beeps();
  EXPECT_TRUE(Print(std::string(kToDisk) + "{Enter}"));  // the last key answers the message
  EXPECT_EQ(screen().beeps(), beeps + 1);
  EXPECT_EQ(screen().keys_left(), 0);
  EXPECT_EQ(p().ACTION, 0);
  EXPECT_EQ(p().RPT_DEVICE, U"out.txt");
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
  EXPECT_EQ(ReadFile(dir_.path() / "lp.args").substr(0, 8), "-d LPT2 ");
  // The job is plain text: no trailing blanks, no form feed at the end.
  EXPECT_EQ(ReadFile(dir_.path() / "lp.out"), "Item ITEM1\nEnd of list\n" + std::string(22, '*') +
                                                  "\n*  REPORT CANCELLED  *\n" + std::string(22, '*') + "\n");
  EXPECT_EQ(p().RPT_DEVICE, U"LPT2");
}

}  // namespace
}  // namespace brinmore::letters
