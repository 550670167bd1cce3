/*
 * Runs the report viewer on a REPORT.TXT written to a temporary directory, feeds it scripted keys
 * and reads the result back from a headless screen. A test writes the file first, then starts a
 * view that runs until its keys are used up, which leaves the screen as the last key left it. Each
 * such view opens the report afresh, so cases do not carry over their position. The checks split
 * the screen into the status on row 1, report lines on rows 2 to 24 and position figures on row
 * 25.
 */
#include "letters/view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "text/text.h"
#include "support/station.h"

namespace brinmore::letters {
namespace {

using testing::Station;
using testing::TempDir;

class ViewTest : public ::testing::Test {
 protected:
  ViewTest() : station_(dir_.path()) { p().screen.SetHelpFile(Program::kHelpFile); }
  Program& p() { return station_.p(); }
  screen::HeadlessBackend& screen() { return station_.screen(); }

  // Binary mode keeps the CR and LF bytes exactly as given. The unnamed stream closes at the end
  // of the statement, so the text is on disk before a view opens it.
  void Write(const std::string& text) { std::ofstream(dir_.path() / "REPORT.TXT", std::ios::binary) << text; }
  // Views REPORT.TXT with keys that leave the viewer waiting for more.
  void ViewUntilWaiting(std::string_view keys) {
    screen().Type(keys);
    // The exception is the expected way out: the viewer asks for a key after the script has run
    // dry.
    EXPECT_THROW(VIEW_(p(), U"REPORT.TXT"), screen::KeyScriptExhausted);
  }
  // Only trailing blanks go; the blank before a message stays, as in " *** Found ***".
  std::string Status() { return TrimRight(screen().Row(1)); }
  // The row and column figures of row 25.
  std::string Rows() { return Cut(25, 7, 12); }
  // Holds only while the row figures fit columns 7 to 18; longer ones push "Columns" to the right.
  std::string Columns() { return Cut(25, 28, 24); }
  std::string Cut(int row, int col, int n) {
    std::u32string text = FromUtf8(screen().Row(row));
    // Columns are counted in characters, not UTF-8 bytes, since each arrow on row 25 takes three
    // bytes. The padding lets a cut start beyond the end of a short row.
    text.resize(200, U' ');
    return TrimRight(ToUtf8(text.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(n))));
  }
  int TempFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind("$T", 0) == 0) ++n;
    return n;
  }

  // Must stay declared before station_: members are built in this order and destroyed in reverse,
  // so the directory exists for as long as the station does.
  TempDir dir_;
  Station station_;
};

std::string Numbered(int lines) {
  std::string text = "\r";  // what every run's output starts with
  for (int i = 1; i <= lines; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(ViewTest, EmptyReport) {
  Write("");
  struct Case {
    const char* key;
    const char* status;
  } cases[] = {{"{Down}", "*** End of Report ***"},
               {"{PgDn}", "*** End of Report ***"},
               {"{Up}", "*** Start of Report ***"},
               {"{Ctrl-PgDn}", "*** End of Report ***"},
               {"x", ""}};
  for (const Case& c : cases) {
    ViewUntilWaiting(c.key);
    EXPECT_EQ(Status(), TrimRight(std::string(" ") + c.status)) << c.key;
    for (int r = 2; r <= 24; ++r) EXPECT_EQ(screen().Row(r), "") << c.key << " row " << r;
    EXPECT_EQ(Rows(), "0-0");
    EXPECT_EQ(Columns(), "1-80");
  }
}

TEST_F(ViewTest, ScreenLayout) {
  Write(Numbered(30));
  ViewUntilWaiting("");
  EXPECT_EQ(screen().Row(2), "Line 1");
  EXPECT_EQ(screen().Row(24), "Line 23");
  EXPECT_EQ(Cut(25, 1, 80), " Rows 1-23" + std::string(9, ' ') + "Columns 1-80" + std::string(21, ' ') +
                               "\u2190\u2195\u2192-Move  Esc-Exit  F1-Help");
  EXPECT_EQ(screen().AttrAt(1, 1), 0x70);
  EXPECT_EQ(screen().AttrAt(25, 80), 0x70);
  EXPECT_EQ(screen().AttrAt(10, 40), 0x17);
}

// Line numbers of six digits and more do not fit the twelve places of the
// row figures: they are never cut, "Columns" moves along instead.
TEST_F(ViewTest, RowFiguresOfALongReportAreWhole) {
  std::string text;
  for (int i = 0; i < 123500; ++i) text += "x\n";
  Write(text);
  ViewUntilWaiting("{Ctrl-PgDn}");
  // The figures take 13 places, one too many, so "Columns" starts at 21 instead of 20. The gap
  // after it shrinks from 21 blanks to 20, which keeps the key hints at column 53.
  EXPECT_EQ(Cut(25, 1, 80), " Rows 123478-123500 Columns 1-80" + std::string(20, ' ') +
                               "\u2190\u2195\u2192-Move  Esc-Exit  F1-Help");
  // Back at the top the layout is the usual one, nothing left over.
  ViewUntilWaiting("{Ctrl-PgDn}{Ctrl-PgUp}");
  EXPECT_EQ(Cut(25, 1, 52), " Rows 1-23         Columns 1-80");
}

TEST_F(ViewTest, KeysMoveThroughTheReport) {
  Write(Numbered(100));
  struct Case {
    const char* keys;
    const char* first_row;
    const char* rows;
    const char* status;
  } cases[] = {
      {"{Down}", "Line 2", "2-24", ""},
      {"{Down}{Up}{Up}", "Line 1", "1-23", "*** Start of Report ***"},
      {"{PgDn}", "Line 24", "24-46", ""},
      {"{PgDn}{PgDn}{PgDn}{PgDn}", "Line 78", "78-100", "*** End of Report ***"},
      {"{PgDn}{PgDn}{PgUp}", "Line 24", "24-46", ""},
      {"{PgDn}{Down}{PgUp}", "Line 2", "2-24", ""},
      {"{PgDn}{PgUp}{Down}{PgUp}", "Line 1", "1-23", "*** Start of Report ***"},
      {"{Ctrl-PgDn}", "Line 78", "78-100", "*** End of Report ***"},
      {"{Ctrl-PgDn}{Down}", "Line 78", "78-100", "*** End of Report ***"},
      {"{Ctrl-PgDn}{Ctrl-PgUp}", "Line 1", "1-23", "*** Start of Report ***"},
  };
  for (const Case& c : cases) {
    ViewUntilWaiting(c.keys);
    EXPECT_EQ(screen().Row(2), c.first_row) << c.keys;
    EXPECT_EQ(Rows(), c.rows) << c.keys;
    EXPECT_EQ(Status(), TrimRight(std::string(" ") + c.status)) << c.keys;
  }
}

TEST_F(ViewTest, AtMostTwoBlankLinesInARow) {
  Write("\rfirst\r\n" + std::string(10, '\n') + "last\r\n");
  ViewUntilWaiting("");
  EXPECT_EQ(screen().Row(2), "first");
  EXPECT_EQ(screen().Row(3), "");
  EXPECT_EQ(screen().Row(4), "");
  EXPECT_EQ(screen().Row(5), "last");
  // The figures count the lines kept, not the twelve in the file.
  EXPECT_EQ(Rows(), "1-4");
}

// Left and Right move by ten columns. End must show column 132, and 51-130 falls short, so it
// lands on 61-140. Twenty Rights would reach 201 but stop at 181.
TEST_F(ViewTest, SidewaysMovement) {
  std::string wide = "\r";
  std::string long_line;
  for (int i = 1; i <= 132; ++i) long_line += static_cast<char>('0' + i % 10);
  wide += "short\r\n" + long_line + "   \r\n";  // trailing blanks do not count
  Write(wide);
  struct Case {
    const char* keys;
    const char* columns;
  } cases[] = {
      {"{End}", "61-140"},
      {"{End}{Home}", "1-80"},
      {"{Right}{Right}", "21-100"},
      {"{Right}{Left}{Left}", "1-80"},
      {"{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}"
       "{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}", "181-260"},
  };
  for (const Case& c : cases) {
    ViewUntilWaiting(c.keys);
    EXPECT_EQ(Columns(), c.columns) << c.keys;
  }
  ViewUntilWaiting("{End}");
  // Offset 60 is column 61, and 132 - 60 leaves 72 characters.
  EXPECT_EQ(screen().Row(3), long_line.substr(60, 72));
}

TEST_F(ViewTest, Search) {
  std::string text = Numbered(100);
  text.replace(text.find("Line 60\r"), 7, "Line 60 the Needle");
  text.replace(text.find("Line 90\r"), 7, "Line 90 a needle");
  Write(text);

  ViewUntilWaiting("{Ctrl-S}needle{Enter}");
  EXPECT_EQ(Status(), " *** Found ***");
  EXPECT_EQ(screen().Row(2), "Line 60 the Needle");
  EXPECT_EQ(Rows(), "60-82");

  // Again from the line after the top: the next one is near the end, so
  // the last page is shown with it.
  ViewUntilWaiting("{Ctrl-S}needle{Enter}n");
  EXPECT_EQ(Status(), " *** Found ***");
  EXPECT_EQ(Rows(), "78-100");

  // The top line is 78 and the matches are 5 and 50 to 59: the search does not wrap round to the
  // start.
  ViewUntilWaiting("{Ctrl-PgDn}{Ctrl-S}line 5{Enter}");  // only before the top line
  EXPECT_EQ(Status(), " *** Not Found ***");
  EXPECT_EQ(Rows(), "78-100");

  ViewUntilWaiting("Sabsent{Enter}");
  EXPECT_EQ(Status(), " *** Not Found ***");
  EXPECT_EQ(Rows(), "1-23");

  // The prompt, in capitals; Ctrl-N without a text asks for one.
  ViewUntilWaiting("{Ctrl-N}abc");
  EXPECT_EQ(Cut(1, 2, 40), "Search for:ABC");
  // Esc at the prompt clears the text: N asks again.
  ViewUntilWaiting("Sneedle{Esc}N");
  EXPECT_EQ(Cut(1, 2, 40), "Search for:");
  EXPECT_EQ(Rows(), "1-23");
}

TEST_F(ViewTest, HelpWindow) {
  Write(Numbered(5));
  ViewUntilWaiting("{F1}");
  const std::string text = screen().Text();
  for (const char* line : {"Move up one Line", "Next occurance (Search again)", "Move to bottom of report",
                           "^ means press with [Ctrl] key"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_NE(Cut(3, 17, 50).find("Help"), std::string::npos);
  // Any key closes it; the report is back.
  ViewUntilWaiting("{F1}{F1}");
  EXPECT_EQ(screen().Row(4), "Line 3");
}

TEST_F(ViewTest, LeavesNothingBehind) {
  Write(Numbered(200));
  for (const char* keys : {"{Esc}", "{Ctrl-PgDn}{Ctrl-Esc}"}) {
    // Both scripts end with a key that leaves the viewer, so VIEW_ returns normally and is called
    // directly.
    screen().Type(keys);
    VIEW_(p(), U"REPORT.TXT");
    EXPECT_EQ(TempFiles(), 0) << keys;
    EXPECT_EQ(screen().keys_left(), 0) << keys;
  }
  // A file that cannot be opened: no screen, no key read.
  screen().Type("{Esc}");
  VIEW_(p(), U"MISSING.TXT");
  // The Esc typed above is still waiting, which proves that the viewer read no key.
  EXPECT_EQ(screen().keys_left(), 1);
}

}  // namespace
}  // namespace brinmore::letters
