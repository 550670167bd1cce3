#include "output/report/destinations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "text/text.h"
#include "output/report/printer_text.h"
#include "output/report/report.h"
#include "output/report/showcancel.h"
#include "output/scratch_dir.h"

namespace brinmore::output {
namespace {

using testing::Numbers;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteAll;

const std::string kCancelNotice = std::string(22, '*') + std::string(8, ' ') + "\r\n" +
                                  "*  REPORT CANCELLED  *" + std::string(8, ' ') + "\r\n" +
                                  std::string(22, '*') + std::string(8, ' ') + "\r\n" +
                                  "\f" + std::string(29, ' ') + "\r\n";

Status WriteTo(Destinations& d, const std::string& device, const std::string& bytes) {
  Output out;
  if (Status s = d.Open(device, &out); !s.ok()) return s;
  if (Status s = out.Write(bytes); !s.ok()) return s;
  return out.Close();
}

TEST(Destinations, PlainNameEmptiesAndPlusAppends) {
  ScratchDir dir;
  Destinations d(Numbers({111111}));
  WriteAll("OUT.TXT", "old\r\n");
  ASSERT_TRUE(WriteTo(d, "+OUT.TXT", "new\r\n").ok());
  EXPECT_EQ(ReadFile("OUT.TXT"), "old\r\nnew\r\n");
  ASSERT_TRUE(WriteTo(d, "OUT.TXT  ", "only\r\n").ok());  // blank padding of RPT_DEVICE
  EXPECT_EQ(ReadFile("OUT.TXT"), "only\r\n");
  ASSERT_TRUE(WriteTo(d, "+NEW.TXT", "x").ok());  // "+" on a missing file creates it
  EXPECT_EQ(ReadFile("NEW.TXT"), "x");
}

// A report made on disk is its owner's alone whatever the umask allows, or
// its group's too where the group may write the directory.
TEST(Destinations, AReportFileIsNoOneElsesToRead) {
  ScratchDir dir;
  Destinations d(Numbers({111111}));
  const mode_t old = ::umask(0);
  ::chmod(".", 0700);
  EXPECT_TRUE(WriteTo(d, "OUT.TXT", "x").ok());
  ::chmod(".", 0770);
  EXPECT_TRUE(WriteTo(d, "GROUP.TXT", "x").ok());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat("OUT.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat("GROUP.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(Destinations, CannotOpenIsAClearErrorAndTouchesNothing) {
  ScratchDir dir;
  Destinations d(Numbers({111111}));
  std::filesystem::create_directory("SUB");
  Output out;
  EXPECT_EQ(d.Open("SUB", &out).error, "Cannot open SUB: Is a directory");
  EXPECT_EQ(d.Open("+MISSING/X.TXT", &out).error, "Cannot open MISSING/X.TXT: No such file or directory");
  EXPECT_EQ(d.Open("   ", &out).error, "No destination given for the report");
  EXPECT_FALSE(out.is_open());
}

TEST(Destinations, NeverWritesOverAFileOfTheDataSet) {
  ScratchDir dir;
  Destinations d(Numbers({111111}));
  WriteAll("HISTORY.DAT", "records");
  WriteAll("ERROR.LOG", "entries");
  std::filesystem::create_symlink("HISTORY.DAT", "h.txt");
  std::filesystem::create_hard_link("ERROR.LOG", "e.txt");
  std::filesystem::create_directory("sub");
  for (const char* device : {"h.txt", "+h.txt", " + h.txt ", "e.txt", "+e.txt", "sub/../HISTORY.DAT"}) {
    Output out;
    EXPECT_EQ(d.Open(device, &out).error, "Cannot be end with \".DAT\"") << device;
    EXPECT_FALSE(out.is_open()) << device;
  }
  EXPECT_EQ(ReadFile("HISTORY.DAT"), "records");
  EXPECT_EQ(ReadFile("ERROR.LOG"), "entries");
  // A link to any other file is written through as before.
  WriteAll("notes.txt", "old");
  std::filesystem::create_symlink("notes.txt", "n.txt");
  ASSERT_TRUE(WriteTo(d, "n.txt", "new").ok());
  EXPECT_EQ(ReadFile("notes.txt"), "new");
}

TEST(Destinations, CancelNoticeFollowsAPartialReport) {
  ScratchDir dir;
  Destinations d(Numbers({111111}));
  int32_t page = 0, line = 0;
  ASSERT_TRUE(CreateDestination("OUT.TXT", {page, line}, d).ok());
  ReportStructure structure{.page_length = 3, .footer = ReportPart{.lines = {"F"}}};
  Report report(structure, "+OUT.TXT", {page, line}, d);
  ASSERT_TRUE(report.Open().ok());
  ASSERT_TRUE(report.Print(ReportPart{.lines = {"first"}}).ok());
  ASSERT_TRUE(report.Close().ok());
  ASSERT_TRUE(SHOWCANCEL_(d, "OUT.TXT").ok());  // the run stripped its "+" again
  EXPECT_EQ(ReadFile("OUT.TXT"), "\rfirst\r\n\r\n\nF\r\n" + kCancelNotice);
}

TEST(Destinations, ScreenFileIsNewPrivateAndRemovedOnlyIfStillOurs) {
  ScratchDir dir;
  WriteAll("$T222222.TMP", "somebody else's");
  Destinations d(Numbers({222222, 333333, 444444}));
  std::string name;
  ASSERT_TRUE(d.CreateScreenFile(&name).ok());
  EXPECT_EQ(name, "$T333333.TMP");
  EXPECT_EQ(ReadFile("$T222222.TMP"), "somebody else's");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(WriteTo(d, name, "\r").ok());
  ASSERT_TRUE(WriteTo(d, "+" + name, "report\r\n").ok());
  EXPECT_EQ(ReadFile(name), "\rreport\r\n");
  ASSERT_TRUE(WriteTo(d, name, "again").ok());
  EXPECT_EQ(ReadFile(name), "again");
  ASSERT_TRUE(d.RemoveScreenFile(name).ok());
  EXPECT_FALSE(std::filesystem::exists(name));

  // A file put in the place of the screen file is never deleted.
  std::string second;
  ASSERT_TRUE(d.CreateScreenFile(&second).ok());
  EXPECT_EQ(second, "$T444444.TMP");
  WriteAll("OTHER", "keep me");
  std::filesystem::rename("OTHER", second);
  EXPECT_FALSE(d.RemoveScreenFile(second).ok());
  EXPECT_EQ(ReadFile(second), "keep me");
}

// A stand-in print spooler on PATH: it keeps each job's arguments and bytes,
// or fails like lp does for an unknown printer.
class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    bin_ = dir_.path() + "/bin";
    std::filesystem::create_directory(bin_);
    WriteAll(bin_ + "/lp",
             "#!/bin/sh\n"
             "n=$(ls \"$JOBS\" | wc -l)\n"
             "echo \"$*\" > \"$JOBS/args.$n\"\n"
             "cat > \"$JOBS/job.$n\"\n"
             "for a in \"$@\"; do if [ \"$a\" = LPT3 ]; then\n"
             "  echo 'lp: The printer or class does not exist.' >&2; exit 1; fi;\n"
             "  if [ \"$a\" = LPT4 ]; then exit 3; fi; done\n"
             "echo 'request id is x-1 (1 file(s))'\n");
    std::filesystem::permissions(bin_ + "/lp", std::filesystem::perms::owner_all);
    jobs_ = dir_.path() + "/jobs";
    std::filesystem::create_directory(jobs_);
    ::setenv("JOBS", jobs_.c_str(), 1);
    ::setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  int Jobs() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(jobs_)) n += e.path().filename().string().rfind("job.", 0) == 0;
    return n;
  }

  ScratchDir dir_;
  std::string old_path_, bin_, jobs_;
};

TEST_F(SpoolerTest, OneRunIsOneJobWithEverythingPrinted) {
  Destinations d(Numbers({111111}));
  int32_t page = 0, line = 0;
  ASSERT_TRUE(CreateDestination("PRN", {page, line}, d).ok());
  ReportStructure structure{};
  Report report(structure, "+PRN", {page, line}, d);
  ASSERT_TRUE(report.Open().ok());
  ASSERT_TRUE(report.Print(ReportPart{.lines = {"line"}}).ok());
  ASSERT_TRUE(report.Close().ok());
  ASSERT_TRUE(SHOWCANCEL_(d, "PRN").ok());
  EXPECT_EQ(Jobs(), 0);  // nothing leaves before the run ends
  ASSERT_TRUE(d.EndRun().ok());
  ASSERT_EQ(Jobs(), 1);
  // The default printer: no -d.
  EXPECT_EQ(ReadFile(jobs_ + "/args.0"),
            "-o cpi=12 -o lpi=6 -o page-left=36 -o page-right=36 -o page-top=36 -o page-bottom=36\n");
  // As plain text: the notice's form feed opens no sheet at the end.
  EXPECT_EQ(ReadFile(jobs_ + "/job.0"), "line\n" + std::string(22, '*') + "\n*  REPORT CANCELLED  *\n" +
                                           std::string(22, '*') + "\n");
}

TEST_F(SpoolerTest, PortGoesToThePrinterOfItsName) {
  Destinations d(Numbers({111111}));
  ASSERT_TRUE(WriteTo(d, "lpt2", "page\r\n").ok());
  ASSERT_TRUE(d.EndRun().ok());
  ASSERT_EQ(Jobs(), 1);
  EXPECT_EQ(ReadFile(jobs_ + "/args.0").substr(0, 16), "-d LPT2 -o cpi=1");
  EXPECT_EQ(ReadFile(jobs_ + "/job.0"), "page\n");
  ASSERT_TRUE(d.EndRun().ok());  // the next run starts empty: no second job
  EXPECT_EQ(Jobs(), 1);
}

// The same run to a disk file and to a printer: the file keeps the report's
// bytes, the printer's job is plain text (printer_text.h).
struct JobCase {
  const char* name;
  ReportStructure structure;
  std::vector<std::string> details;  // one-line parts, in order
  std::string file;                  // the disk file's bytes
  std::string job;                   // the spooler's
};

class JobBytesTest : public SpoolerTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobBytesTest, FileKeepsItsBytesAndThePrinterGetsPlainText) {
  const JobCase& c = GetParam();
  for (const char* device : {"OUT.TXT", "LPT1"}) {
    Destinations d(Numbers({111111}));
    int32_t page = 0, line = 0;
    ASSERT_TRUE(CreateDestination(device, {page, line}, d).ok());
    Report report(c.structure, std::string("+") + device, {page, line}, d);
    ASSERT_TRUE(report.Open().ok());
    const ReportPart detail{.lines = {""}, .fields = {{.name = "text", .line = 1, .column = 1, .width = 255}}};
    for (const std::string& text : c.details) ASSERT_TRUE(report.Print(detail, FieldMap({{"text", text}})).ok());
    ASSERT_TRUE(report.Close().ok());
    ASSERT_TRUE(d.EndRun().ok());
  }
  EXPECT_EQ(ReadFile("OUT.TXT"), c.file);
  EXPECT_EQ(ReadFile(jobs_ + "/job.0"), c.job);
}

std::string Padded(const std::string& text) { return text + std::string(255 - FromUtf8(text).size(), ' ') + "\r\n"; }

INSTANTIATE_TEST_SUITE_P(
    Spooler, JobBytesTest,
    ::testing::Values(
        JobCase{"PaddedLinesLoseTheirTrailingBlanks", {}, {"one", "Zoë Müller"},
                "\r" + Padded("one") + Padded("Zoë Müller") + "\r", "one\nZoë Müller\n"},
        JobCase{"LineWiderThanThePageIsCut", {}, {std::string(100, 'w')},
                "\r" + Padded(std::string(100, 'w')) + "\r", std::string(80, 'w') + "\n"},
        // A footer ending in a form feed: the feed separates the pages, and
        // the last one opens no empty sheet.
        JobCase{"FormFeedOnlyBetweenPages",
                {.page_length = 2, .header = ReportPart{.lines = {"H"}}, .footer = ReportPart{.lines = {"", "\f"}}},
                {"a", "b", "c"},
                "\rH\r\n" + Padded("a") + Padded("b") + "\r\r\n\f\r\nH\r\n" + Padded("c") + "\r\n\r\n\f\r\n",
                "H\na\nb\n\fH\nc\n"},
        // Pages the report fills with line feeds (letters, labels) become
        // sheets of their own; their top margin stays.
        JobCase{"PagesWithoutFormFeedsGetOne",
                {.page_length = 2, .header = ReportPart{.lines = {"", ""}}}, {"x", "y", "z"},
                "\r\r\n\r\n" + Padded("x") + Padded("y") + "\r\r\n\r\n" + Padded("z") + "\r\n",
                "\n\nx\ny\n\f\n\nz\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterOptions, TheSheetHoldsTheLongestPage) {
  const std::string margins = "page-left=36 page-right=36 page-top=36 page-bottom=36";
  auto joined = [](const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args)
      if (a != "-o") out += (out.empty() ? "" : " ") + a;
    return out;
  };
  EXPECT_EQ(joined(PrinterOptions(53)), "cpi=12 lpi=6 " + margins);
  EXPECT_EQ(joined(PrinterOptions(60)), "cpi=12 lpi=6 " + margins);  // 10 inches at 6 lines an inch
  EXPECT_EQ(joined(PrinterOptions(70)), "cpi=12 lpi=7.05 " + margins);
}

TEST_F(SpoolerTest, UnknownPrinterReportsTheSpoolersWords) {
  Destinations d(Numbers({111111}));
  ASSERT_TRUE(WriteTo(d, "LPT3", "page\r\n").ok());
  // Row 25 holds the spooler's words; its exit code would not fit.
  EXPECT_EQ(d.EndRun().error, "Printer LPT3 not printed: lp: The printer or class does not exist.");
  // A spooler that says nothing: its exit code is all there is.
  ASSERT_TRUE(WriteTo(d, "LPT4", "page\r\n").ok());
  EXPECT_EQ(d.EndRun().error, "Printer LPT4 not printed: lp refused the job (lp exit code 3)");
}

TEST_F(SpoolerTest, NoSpoolerIsSaid) {
  ::setenv("PATH", (dir_.path() + "/jobs").c_str(), 1);
  Destinations d(Numbers({111111}));
  ASSERT_TRUE(WriteTo(d, "PRN", "page\r\n").ok());
  EXPECT_EQ(d.EndRun().error, "No print spooler: lp not found; nothing printed on PRN");
}

}  // namespace
}  // namespace brinmore::output
