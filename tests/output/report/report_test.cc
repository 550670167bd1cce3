/*
 * Checks the exact output of a report run, plus the status text and append prefix used around a
 * print run. The paging and field tests build a structure, open a Report on a file in a scratch
 * directory, print parts, close it and compare the whole file, so one stray blank or line end
 * fails them. The page and line counters are the test's own variables, and the report updates them
 * as it goes. Other tests cover creating the destination and failing to open it.
 */
#include "output/report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"
#include "output/report/print_run.h"
#include "output/scratch_dir.h"

namespace brinmore::output {
namespace {

using testing::Numbers;
using testing::ReadFile;
using testing::ScratchDir;

// Filler for the unused lines of a page: bare line feeds, unlike Lines(), which ends its lines
// with CR LF. A page of 3 lines with 1 printed needs Feeds(2).
std::string Feeds(int n) { return std::string(static_cast<std::size_t>(n), '\n'); }
std::string Lines(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text + "\r\n";
  return out;
}

const ReportPart kOne{.lines = {"a"}};
const ReportPart kTwo{.lines = {"b1", "b2"}};
// One line more than the page length of 3 used below, so this part cannot fit even on an empty
// page.
const ReportPart kFour{.lines = {"c1", "c2", "c3", "c4"}};
const ReportPart kEmpty{};

// What a procedure prints: a detail part, or the structure's footer part as
// a detail.
enum Step { kA, kB, kC, kNone, kFooterPart };

struct PagingCase {
  const char* name;
  // Counts detail lines only, without the header and footer; 0 means no page breaks and no filler.
  int page_length;
  std::vector<Step> steps;
  std::string bytes;
};

class PagingTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(PagingTest, PrintsExactBytes) {
  // Declared first so that it is destroyed last: the working directory is restored only after the
  // report that writes there is gone.
  ScratchDir dir;
  const PagingCase& c = GetParam();
  ReportStructure structure{.page_length = c.page_length,
                            .header = ReportPart{.lines = {"H"}},
                            .footer = ReportPart{.lines = {"F"}}};
  int32_t page = 0, line = 0;
  Destinations destinations(Numbers({123456}));
  Report report(structure, "OUT.TXT", {page, line}, destinations);
  ASSERT_TRUE(report.Open().ok());
  for (Step step : c.steps) {
    // The last choice hands over the structure's own footer, not another part that happens to have
    // the same lines.
    const ReportPart& part = step == kA ? kOne : step == kB ? kTwo : step == kC ? kFour
                             : step == kNone ? kEmpty : *structure.footer;
    ASSERT_TRUE(report.Print(part).ok());
  }
  // The filler and footer of an unfinished last page can only come now, since no earlier Print
  // knows that it is the last one. The file is therefore read after this.
  ASSERT_TRUE(report.Close().ok());
  EXPECT_EQ(ReadFile("OUT.TXT"), c.bytes);
}

const std::string H = "H\r\n", F = "F\r\n", A = "a\r\n", B = "b1\r\nb2\r\n", C = "c1\r\nc2\r\nc3\r\nc4\r\n";

// A page ends with a CR, one line feed for each unused line, then the footer. With 47 lines to a
// page, A and B use 1 + 2, leaving 44 feeds; 48 single lines fill one page and put 1 on the next,
// leaving 46. Two B parts need 4 lines where 3 fit, so the second moves on whole and each page
// gets 1 feed.
INSTANTIATE_TEST_SUITE_P(
    Report, PagingTest,
    ::testing::Values(
        PagingCase{"NoPagingNeverBreaks", 0, {kA, kB, kA, kB, kC}, H + A + B + A + B + C + "\r" + F},
        PagingCase{"NoPagingEmptyReport", 0, {}, H + "\r" + F},
        PagingCase{"EmptyReportIsOnePage", 3, {}, H + "\r" + Feeds(3) + F},
        PagingCase{"ExactlyFullPageDoesNotBreak", 3, {kA, kA, kA}, H + A + A + A + "\r" + F},
        PagingCase{"NextPartAfterFullPageBreaks", 3, {kA, kA, kA, kA},
                   H + A + A + A + "\r" + F + H + A + "\r" + Feeds(2) + F},
        PagingCase{"PartThatWouldOverflowMovesToNextPage", 3, {kB, kB},
                   H + B + "\r" + Feeds(1) + F + H + B + "\r" + Feeds(1) + F},
        // A page with nothing on it yet never breaks: a blank page would be
        // printed. The long part runs past the page; the page after it gets
        // no footer in between.
        PagingCase{"LongPartOnFreshPage", 3, {kC, kA}, H + C + H + A + "\r" + Feeds(2) + F},
        PagingCase{"FooterAsDetailEndsPage", 3, {kA, kFooterPart, kA},
                   H + A + "\r" + Feeds(2) + F + H + A + "\r" + Feeds(2) + F},
        PagingCase{"SecondFooterAsDetailPrintsNothing", 3, {kA, kFooterPart, kFooterPart},
                   H + A + "\r" + Feeds(2) + F},
        PagingCase{"PartWithoutLinesOpensNoPage", 3, {kA, kFooterPart, kNone}, H + A + "\r" + Feeds(2) + F},
        PagingCase{"LongPageFilled", 47, {kA, kB}, H + A + B + "\r" + Feeds(44) + F},
        PagingCase{"LongPageBreaksAfter47", 47, std::vector<Step>(48, kA),
                   H + Lines("a", 47) + "\r" + F + H + A + "\r" + Feeds(46) + F}),
    [](const auto& info) { return std::string(info.param.name); });

// A field gives its name, line, column and width, with lines and columns counted from 1. Width is
// in characters, not bytes: "Zoë Quince" fills exactly 10, so the bar after it stays in column 17.
TEST(Report, FieldsArePlacedAtColumnsAndPageVariablesKept) {
  ScratchDir dir;
  ReportStructure structure{.page_length = 3,
                            .header = ReportPart{.lines = {"Page ###"}, .fields = {{"page", 1, 6, 3}}}};
  ReportPart detail{.lines = {"Name: ..........|", "City: ?"},
                    .fields = {{"name", 1, 7, 10}, {"city", 2, 7, 6}, {"zip", 2, 15, 5}}};
  int32_t page = 0, line = 0;
  Destinations destinations(Numbers({123456}));
  Report report(structure, "OUT.TXT", {page, line}, destinations,
                [&page](std::string_view name) -> std::optional<std::string> {
                  // Reads the counter at the time of the call, so the second header shows 2 only
                  // if the page number is raised before the header is printed.
                  if (name == "page") return std::to_string(page);
                  return std::nullopt;
                });
  ASSERT_TRUE(report.Open().ok());
  EXPECT_EQ(page, 1);
  // The one-line header counts here, so the next line is 2, although the header takes nothing from
  // the page length.
  EXPECT_EQ(line, 2);
  // Too long: cut. Short: padded. Missing from the map: the image stays.
  // Past the end of the image line: the line grows with blanks.
  ASSERT_TRUE(report.Print(detail, FieldMap({{"name", "Zoë Quincey-Abernathy"}, {"zip", "02139"}})).ok());
  EXPECT_EQ(line, 4);
  ASSERT_TRUE(report.Print(detail, FieldMap({{"name", "Al"}, {"city", "Boston"}})).ok());
  // The second detail would make 2 + 2 = 4 lines on a page of 3, so it starts page 2.
  EXPECT_EQ(page, 2);
  ASSERT_TRUE(report.Close().ok());
  // The lines holding only CR LF are page ends: a CR and one feed for the unused third line, with
  // no footer to follow. In the first detail the zip at column 15 adds 7 blanks after the 7
  // characters of "City: ?".
  EXPECT_EQ(ReadFile("OUT.TXT"),
            "Page 1  \r\n"
            "Name: Zoë Quince|\r\n"
            "City: ?       02139\r\n"
            "\r\n"
            "Page 2  \r\n"
            "Name: Al        |\r\n"
            "City: Boston\r\n"
            "\r\n");
}

// A value holding control characters (an escape sequence, a form feed, a
// bidirectional override) prints them as '?': the page's own line ends and
// form feeds are the only ones in the output.
TEST(Report, AControlCharacterOfAValueIsPrintedAsAQuestionMark) {
  ScratchDir dir;
  ReportStructure structure{.page_length = 0};
  ReportPart detail{.lines = {"Name: .........."}, .fields = {{"name", 1, 7, 10}}};
  int32_t page = 0, line = 0;
  Destinations destinations(Numbers({123456}));
  Report report(structure, "OUT.TXT", {page, line}, destinations);
  ASSERT_TRUE(report.Open().ok());
  // Eight characters in a field of 10, three of them replaced, so two blanks follow. The literal
  // is split because B would otherwise be read as another hex digit.
  ASSERT_TRUE(report.Print(detail, FieldMap({{"name", "A\x1b[2J\f\xe2\x80\xae" "B"}})).ok());
  ASSERT_TRUE(report.Close().ok());
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the page end unchecked.
  EXPECT_EQ(ReadFile("OUT.TXT").rfind("Name: A?[2J??B  \r\n", 0), 0u) << ReadFile("OUT.TXT");
}

TEST(Report, CreatingStructureLeavesALoneCarriageReturn) {
  ScratchDir dir;
  // Existing text shows that creating the destination replaces the file instead of adding to it.
  testing::WriteAll("OUT.TXT", "old contents\r\n");
  int32_t page = 0, line = 0;
  Destinations destinations(Numbers({123456}));
  ASSERT_TRUE(CreateDestination("OUT.TXT", {page, line}, destinations).ok());
  EXPECT_EQ(ReadFile("OUT.TXT"), "\r");
  // With a title block: its lines, then the CR.
  const ReportPart title{.lines = {"T I T L E", "From"}, .fields = {{.name = "from", .line = 2, .column = 6, .width = 8}}};
  // Runs on the file left by the first call; a result with a single CR at its end shows that this
  // call replaces it too.
  ASSERT_TRUE(CreateDestination("OUT.TXT", {page, line}, destinations, &title, FieldMap({{"from", "01/02/27"}})).ok());
  EXPECT_EQ(ReadFile("OUT.TXT"), "T I T L E\r\nFrom 01/02/27\r\n\r");
}

TEST(Report, UnopenableDestinationIsAnErrorAndNothingIsWritten) {
  ScratchDir dir;
  ReportStructure structure{.header = ReportPart{.lines = {"H"}}};
  int32_t page = 0, line = 0;
  Destinations destinations(Numbers({123456}));
  Report report(structure, "NO_SUCH_DIR/OUT.TXT", {page, line}, destinations);
  Status s = report.Open();
  EXPECT_EQ(s.error, "Cannot open NO_SUCH_DIR/OUT.TXT: No such file or directory");
  EXPECT_FALSE(report.is_open());
  // After a failed Open, both Print and Close report errors too, so a caller that missed the first
  // failure still learns of it.
  EXPECT_FALSE(report.Print(kOne).ok());
  EXPECT_FALSE(report.Close().ok());
}

TEST(PrintRun, StatusTextAndAppendPrefix) {
  std::string text = PrintRunStatusText(120, 7, 3);
  ASSERT_EQ(text.size(), 80u);
  EXPECT_EQ(Trim(text), "120 Records, 7 Processed, 3 Printed,  [Ctrl-Esc] to Abort");
  // The 57 characters are centred in 80 columns: 23 / 2 rounds down to 11 blanks on the left,
  // leaving 12 on the right.
  EXPECT_EQ(text.find('1'), (80 - 57) / 2u);

  std::string device = "REPORT.TXT";
  // Changes the name in place and returns whether it added the plus; StripAppendPrefix needs that
  // answer to know whose plus it is.
  bool added = AddAppendPrefix(device);
  EXPECT_EQ(device, "+REPORT.TXT");
  StripAppendPrefix(device, added);
  EXPECT_EQ(device, "REPORT.TXT");

  device = "+OLD.TXT";  // the user's own "+" stays
  added = AddAppendPrefix(device);
  EXPECT_FALSE(added);
  StripAppendPrefix(device, added);
  EXPECT_EQ(device, "+OLD.TXT");
}

}  // namespace
}  // namespace brinmore::output
