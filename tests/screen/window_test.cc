/*
 * Opens, writes to and closes windows on a Screen over a headless backend, and checks the grid and
 * the terminal's rows and cursor. Windows are scoped objects, so a test closes one by leaving its
 * block. Checks on the Screen read its grid directly, while Row refreshes first and then reads
 * what the terminal shows.
 */
#include <gtest/gtest.h>

#include "screen/headless.h"
#include "screen/screen.h"

namespace brinmore::screen {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  // Declared before the screen, which is built on it and must be destroyed first.
  HeadlessBackend term;
  Screen screen{term};
  std::string Row(int r) {
    screen.Refresh();
    return term.Row(r);
  }
};

TEST_F(WindowTest, NestedWindowsRestoreWhatWasUnderThem) {
  Window base(screen, {.attr = 0x1e});
  base.Write(5, 10, U"underneath");
  // A copy taken while only the base window is open; the comparison at the end covers every cell,
  // the shadow's included.
  const Grid before = screen.grid();
  {
    Window a(screen, {.row = 3, .col = 5, .rows = 6, .cols = 30, .attr = 0x47,
                      .border = Border::kDouble, .shadow = true});
    {
      Window b(screen, {.row = 4, .col = 8, .rows = 3, .cols = 20, .attr = 0x30, .border = Border::kSingle});
      EXPECT_EQ(screen.depth(), 3);
      EXPECT_EQ(screen.BackgroundAt(5, 10), kCyan);
    }
    EXPECT_EQ(screen.BackgroundAt(5, 10), kRed);
    // The window covers rows 3 to 8 and columns 5 to 34, so its shadow falls on row 9 and from
    // column 35.
    EXPECT_EQ(screen.AttrAt(9, 20), kShadowAttr);  // shadow row below
    EXPECT_EQ(screen.AttrAt(5, 35), kShadowAttr);  // shadow columns right
  }
  EXPECT_EQ(screen.grid(), before);
  EXPECT_EQ(Row(5).substr(9), "underneath");
}

TEST_F(WindowTest, BordersCarryTitlesAndWindowsCentreWhenTheyDoNotFit) {
  Window w(screen, {.row = 20, .col = 60, .rows = 8, .cols = 43, .attr = 0x30,
                    .border = Border::kDouble, .title = U"Descriptions"});
  // On a grid of 25 by 80, (25 - 8) / 2 + 1 = 9 and (80 - 43) / 2 + 1 = 19, rounded down.
  EXPECT_EQ(w.row(), 9);   // 8 rows cannot start at row 20: centred
  EXPECT_EQ(w.col(), 19);  // nor 43 columns at column 60
  EXPECT_EQ(screen.CharAt(9, 19), U'╔');
  EXPECT_EQ(screen.CharAt(9, 61), U'╗');
  EXPECT_NE(Row(9).find("═ Descriptions ═"), std::string::npos);
  EXPECT_EQ(screen.CharAt(16, 19), U'╚');
  EXPECT_EQ(screen.CharAt(12, 61), U'║');
  w.Separator(3);
  EXPECT_EQ(screen.CharAt(11, 19), U'╟');
  EXPECT_EQ(screen.CharAt(11, 20), U'─');
}

TEST_F(WindowTest, WritesAreClippedToTheWindowAndUseTheColourOfLaterWrites) {
  Window w(screen, {.row = 2, .col = 2, .rows = 3, .cols = 10, .attr = 0x1e});
  w.SetColor(0x1b);
  // Window column 8 is screen column 9 and the window ends at column 11, so three of the six
  // letters fit.
  w.Write(1, 8, U"abcdef");
  EXPECT_EQ(Row(2), " " + std::string("       abc"));
  EXPECT_EQ(screen.AttrAt(2, 9), 0x1b);
  EXPECT_EQ(screen.CharAt(2, 12), U' ');  // outside the window: untouched
  w.Write(2, 1, U"a\u4e2db");               // a wide character would shift the row
  EXPECT_EQ(screen.CharAt(3, 3), U'?');
  w.Write(3, 1, Picture::Date(), 0);
  EXPECT_EQ(screen.CharAt(4, 2), U' ');
}

TEST_F(WindowTest, BlankAndScrollARectangle) {
  Window w(screen, {.attr = 0x1e});
  for (int r = 1; r <= 4; ++r) w.Write(r, 1, std::u32string(1, U'0' + r));
  w.Scroll(1, 1, 4, 5, 1);
  EXPECT_EQ(Row(1), "2");
  EXPECT_EQ(Row(3), "4");
  EXPECT_EQ(Row(4), "");
  // A negative count moves the rows down: 2, 3, 4, blank becomes blank, blank, 2, 3.
  w.Scroll(1, 1, 4, 5, -2);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(3), "2");
  w.SetColor(0x70);
  w.Blank(3, 1, 3, 2);
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(screen.BackgroundAt(3, 2), kLightGrey);
}

TEST_F(WindowTest, CursorPositionAndVisibilityComeBackWhenAWindowCloses) {
  screen.ShowCursor(3, 4);
  {
    Window w(screen, {.row = 10, .col = 10, .rows = 3, .cols = 10});
    w.ShowCursor(2, 2);
    screen.Refresh();
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.cursor_row(), 11);
    EXPECT_EQ(term.cursor_col(), 11);
    // Hidden before closing, so a visible cursor afterwards can only be the earlier state put
    // back.
    w.HideCursor();
  }
  screen.Refresh();
  EXPECT_TRUE(term.cursor_visible());
  EXPECT_EQ(term.cursor_row(), 3);
}

TEST_F(WindowTest, AChildProcessGetsTheTerminalAndARepaintFollows) {
  Window w(screen, {});
  w.Write(1, 1, U"kept");
  const int presents = term.presents();
  screen.Suspend();
  EXPECT_TRUE(term.suspended());
  screen.Resume();
  EXPECT_FALSE(term.suspended());
  // No Refresh is called here; Resume itself has to present the screen again.
  EXPECT_GT(term.presents(), presents);
  EXPECT_EQ(term.Row(1), "kept");
}

}  // namespace
}  // namespace brinmore::screen
