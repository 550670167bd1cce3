// The scrolling entry: a text longer than its cells, edited with the cursor
// always in view, the cells beside it never written.
#include <gtest/gtest.h>

#include <string>

#include "screen/headless.h"
#include "screen/screen.h"

namespace brinmore::screen {
namespace {

// An entry of 8 cells at column 5 over a text of 20 characters, with a
// label right after it that the entry must never overwrite.
class ScrollEntryTest : public ::testing::Test {
 protected:
  ScrollEntryTest() {
    win.Write(1, 13, U"|label");
    entry = win.AddScrollEntry(1, 5, 8, Picture::String(20), Binding(text, 20));
    // F2 stands for "look now": what the screen showed and where the
    // cursor stood before that key, the field still in focus.
    win.Alert(kF2);
    win.WatchKeys([this](int, KeyCode k) {
      if (k != kF2) return;
      screen.Refresh();
      seen_row = term.Row(1);
      seen_cursor = screen.cursor_col();
    });
  }
  std::string Row() {
    screen.Refresh();
    return term.Row(1);
  }
  HeadlessBackend term;
  Screen screen{term};
  Window win{screen, {.attr = 0x1e}};
  std::u32string text;
  int entry = 0;
  std::string seen_row;
  int seen_cursor = 0;
};

TEST_F(ScrollEntryTest, TypingPastTheCellsScrollsAndKeepsTheLabelBeside) {
  EXPECT_EQ(Row(), "            |label");
  term.Type("abcdefghijkl{F2}");
  win.Accept();
  // Twelve characters typed: the last seven and the cursor after them.
  EXPECT_EQ(seen_row, "    fghijkl |label");
  EXPECT_EQ(seen_cursor, 12);
  term.Type("{Enter}");
  win.Accept();
  EXPECT_EQ(text, U"abcdefghijkl        ");
  // Out of focus it shows the start of its text.
  EXPECT_EQ(Row(), "    abcdefgh|label");
  EXPECT_EQ(term.beeps(), 0);
}

TEST_F(ScrollEntryTest, MovingTheCursorBringsItsPartOfTheTextIntoView) {
  text = U"0123456789abcdefghij";  // full: all twenty characters
  win.Display();
  struct Case {
    const char* keys;  // typed after entering the field, before the look
    const char* shown;
    int cursor;        // screen column
  };
  const Case cases[] = {
      {"", "    01234567|label", 5},
      {"{End}", "    defghij |label", 12},  // the cursor past the last character
      {"{End}{Left}", "    defghij |label", 11},
      {"{End}{Home}", "    01234567|label", 5},
      {"{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}", "    23456789|label", 12},
      {"{End}{Left}{Left}{Left}{Left}{Left}{Left}{Left}{Left}{Left}{Left}{Left}", "    9abcdefg|label", 5},
  };
  for (const Case& c : cases) {
    win.Select(entry);
    term.Type(std::string(c.keys) + "{F2}{Enter}");
    win.Accept();
    win.Accept();  // leaves the field, so that the next case enters it afresh
    EXPECT_EQ(seen_row, c.shown) << c.keys;
    EXPECT_EQ(seen_cursor, c.cursor) << c.keys;
  }
}

TEST_F(ScrollEntryTest, EditsTheWholeTextAndAFullTextTakesNoMore) {
  text = U"0123456789abcdefghij";
  win.Display();
  win.Select(entry);
  // A full text: nothing may be pushed out of its end.
  term.Type("{End}{Left}x{Enter}");
  win.Accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(text, U"0123456789abcdefghij");
  // Deleting in the hidden part, then typing there.
  win.Select(entry);
  term.Type("{End}{Backspace}{Backspace}{Home}{Del}Z{Enter}");
  win.Accept();
  EXPECT_EQ(text, U"Z123456789abcdefgh  ");
  // Ctrl-Y from the cursor clears what lies beyond the cells too.
  win.Select(entry);
  term.Type("{Right}{Right}{Right}{Ctrl-Y}{Enter}");
  win.Accept();
  EXPECT_EQ(text, U"Z12                 ");
  // The first character typed takes it whole, as in any entry.
  win.Select(entry);
  term.Type("new{Enter}");
  win.Accept();
  EXPECT_EQ(text, U"new                 ");
  EXPECT_EQ(Row(), "    new     |label");
}

TEST_F(ScrollEntryTest, AnEditLeftOnAnAlertedKeyGoesOnWhereItWas) {
  term.Type("abcdefghijk{F2}lm{Enter}");
  win.Accept();
  EXPECT_EQ(Row(), "    abcdefgh|label");  // left: the start shows
  win.Accept();
  EXPECT_EQ(text, U"abcdefghijklm       ");
}

}  // namespace
}  // namespace brinmore::screen
