#include "schedule/appointment_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "text/dates.h"
#include "text/text.h"
#include "letters/register.h"
#include "schedule/register.h"
#include "support/station.h"
#include "support/read_file.h"

namespace brinmore {
namespace {

using testing::ReadFile;

using dates::FromCivil;
using dates::TimeOf;
using testing::Station;
using testing::TempDir;

class AppointmentReportTest : public ::testing::Test {
 protected:
  AppointmentReportTest() : s_(dir_.path()) {
    testing::CreateFiles(dir_.path());
    s_.OpenAll();
    RegisterSchedule(p());
    RegisterLetters(p());
  }
  Program& p() { return s_.p(); }
  screen::HeadlessBackend& screen() { return s_.screen(); }

  void Add(int32_t date, int32_t time, const std::string& name, const std::string& comment = "") {
    files::AppointFile& a = p().APP;
    a.Clear();
    a.DATE = date;
    a.TIME = time;
    a.NAME = name;
    a.COMPANY = "Lakeside Tools";
    a.STREET = "14 Mill Road";
    a.CITYSTATEZIP = "Fairview,OR 97024";
    a.COMPHONE = "503-555-0101";
    a.CONPHONE = "503-555-0199";
    a.EXT = "12";
    a.COMMENT = comment;
    a.Add();
    ASSERT_EQ(p().engine.ErrorCode(), 0) << p().engine.Error();
  }
  // The range prompt, then the destination dialog: a disk file.
  std::string Print(const std::string& from, const std::string& to) {
    screen().Type("{Ctrl-Y}" + from + "{Enter}{Ctrl-Y}" + to + "{Enter}{Enter}D{Enter}OUT.TXT{Enter}{Enter}");
    p().Call(proc::APPT_PRT);
    EXPECT_EQ(screen().keys_left(), 0);
    return ReadFile(dir_.path() / "OUT.TXT");
  }

  TempDir dir_;
  Station s_;
};

// A printed line: the pieces placed at their columns, each as wide as given.
struct Piece {
  // Columns count from 1.
  int col;
  int width;
  std::string text;
};
// Pieces must come in column order without overlapping, because the gap is an unsigned
// subtraction. For a time at column 1, 7 wide, followed by a name at column 29, the gap is 28 - 7
// = 21 spaces.
std::string Line(std::initializer_list<Piece> pieces) {
  std::string line;
  for (const Piece& piece : pieces) {
    line.append(static_cast<std::size_t>(piece.col - 1) - line.size(), ' ');
    line += Fit(piece.text, static_cast<std::size_t>(piece.width));
  }
  return line + "\r\n";
}
const std::string kUnderline = std::string(80, '_') + "\r\n";

// The lone CR that creates the destination, then the title block, the
// first four lines of page 1: the first appointment's blank line is a
// plain CR LF after it, as every other one.
std::string Title(const std::string& from, const std::string& to) {
  return "\r" + Line({{30, 23, "A P P O I N T M E N T S"}}) + Line({{39, 4, "FROM"}}) +
         Line({{30, 8, from}, {39, 4, "THRU"}, {44, 8, to}}) + kUnderline;
}
constexpr int kTitleLines = 4;
std::string Block(const std::string& name, const std::string& time, const std::string& first_comment_line) {
  return "\r\n" + Line({{1, 9, "Tuesday"}}) + Line({{1, 21, "December 22, 2026"}, {29, 35, name}}) +
         Line({{1, 7, time}, {29, 35, "Lakeside Tools"}}) + Line({{29, 30, "14 Mill Road"}}) +
         Line({{29, 35, "Fairview,OR 97024"}}) +
         Line({{29, 12, "503-555-0101"}, {45, 12, "503-555-0199"}, {58, 1, "["}, {59, 4, "12"}, {63, 1, "]"}}) +
         Line({{29, 40, first_comment_line}});
}
std::string CommentLine(const std::string& text) { return Line({{29, 40, text}}); }
// The end of the last page: a CR and line feeds up to the page length.
std::string PageEnd(int body_lines) { return "\r" + std::string(static_cast<std::size_t>(59 - body_lines), '\n'); }

TEST_F(AppointmentReportTest, PrintsTheRangeInTimeOrderWithTheCommentUpToItsLastLineWithText) {
  const std::string blank_line(40, ' ');
  // Text in the fourth of the comment's five lines only.
  Add(FromCivil(2026, 12, 22), TimeOf(14, 5), "Okafor, Ngozi", blank_line + blank_line + blank_line + "Ask about the spring order");
  Add(FromCivil(2026, 12, 22), TimeOf(9, 0), "Early, Ed", "Coffee first");
  Add(FromCivil(2026, 12, 1), 0, "Outside, Olga");
  Add(FromCivil(2027, 1, 5), TimeOf(9, 0), "Later, Lou");
  const std::string expected = Title("12/02/26", "12/31/26") +
                               Block("Early, Ed", " 9:00AM", "Coffee first") + kUnderline +
                               Block("Okafor, Ngozi", " 2:05PM", "") + CommentLine("") + CommentLine("") +
                               CommentLine("Ask about the spring order") + kUnderline + PageEnd(kTitleLines + 9 + 12);
  EXPECT_EQ(Print("12/02/26", "12/31/26"), expected);
  EXPECT_EQ(p().ACTION, 0);
}

TEST_F(AppointmentReportTest, PagesHoldFiftyNineLines) {
  // Nine lines an appointment: six fill 54 lines below the title, the
  // seventh starts page 2.
  for (int hour = 8; hour < 15; ++hour) Add(FromCivil(2026, 12, 22), TimeOf(hour, 0), "Hour, Harry");
  const std::string out = Print("12/22/26", "12/22/26");
  const std::string sixth = Block("Hour, Harry", " 1:00PM", "") + kUnderline;
  const std::string seventh = Block("Hour, Harry", " 2:00PM", "") + kUnderline;
  EXPECT_NE(out.find(sixth + PageEnd(kTitleLines + 54) + seventh + PageEnd(9)), std::string::npos) << out;
  EXPECT_EQ(out.size(),
            Title("12/22/26", "12/22/26").size() + 7 * sixth.size() + PageEnd(kTitleLines + 54).size() + PageEnd(9).size());
  EXPECT_EQ(out.find("\r\r\n"), std::string::npos);
}

TEST_F(AppointmentReportTest, AnEmptyRangePrintsTheTitleAndLeavingTheRangePromptPrintsNothing) {
  Add(FromCivil(2026, 12, 22), TimeOf(9, 0), "Early, Ed");
  // The range runs backwards: nothing lies in it.
  EXPECT_EQ(Print("12/31/26", "12/01/26"), Title("12/31/26", "12/01/26") + PageEnd(kTitleLines));

  std::filesystem::remove(dir_.path() / "OUT.TXT");
  screen().Type("{Esc}");
  p().Call(proc::APPT_PRT);
  EXPECT_EQ(screen().keys_left(), 0);  // no destination dialog asked for a key
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "OUT.TXT"));
  EXPECT_NE(p().ACTION, 0);
}

}  // namespace
}  // namespace brinmore
