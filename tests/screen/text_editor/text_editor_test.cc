/*
 * Drives a TextEditor, a memo of fixed lines and width, with key codes and checks its text, cursor
 * and key results. Most tests load lines through LoadLines, place the cursor with MoveTo and send
 * keys through Press, which also checks after each key that the text keeps its size and that a
 * refused key changed nothing. The editing rules are rows of a table run by one loop; separate
 * tests cover keys handed back, accepted characters, loading and drawing. The last group scrolls
 * and pages a long memo through a smaller box.
 */
#include "screen/text_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace brinmore::screen {
namespace {

using R = TextEditor::KeyResult;

// The memo as its lines without trailing blanks, trailing blank lines dropped.
std::vector<std::string> Lines(const TextEditor& e) {
  std::vector<std::string> out;
  // Memo lines count from 1. Only the right side is trimmed, so leading blanks still count: after
  // an Enter split the second line must read " you".
  for (int n = 1; n <= e.lines(); ++n) out.push_back(ToUtf8(TrimRight(e.Line(n))));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Brings each line to the editor's width before joining, because Load takes one run without line
// breaks: at width 10, "def" as the second line starts at index 10. A failed ASSERT returns from
// this helper only; the test that called it goes on.
void LoadLines(TextEditor& e, const std::vector<std::string>& lines) {
  std::u32string text;
  for (const std::string& l : lines) text += Fit(FromUtf8(l), e.width());
  ASSERT_TRUE(e.Load(text));
}

// A key script: text typed character by character, or a single key.
struct K {
  std::vector<KeyCode> keys;
  // Both constructors are implicit so that one braced list can mix text and key codes: Keys({kIns,
  // "XY"}) becomes kIns, X, Y.
  K(const char* typed) {
    // Decoded from UTF-8 first, so that é gives one key and not one for each of its bytes.
    for (char32_t c : FromUtf8(typed)) keys.push_back(KeyOfChar(c));
  }
  K(KeyCode key) : keys{key} {}
};
std::vector<KeyCode> Keys(std::initializer_list<K> parts) {
  std::vector<KeyCode> out;
  for (const K& p : parts) out.insert(out.end(), p.keys.begin(), p.keys.end());
  return out;
}

// Both numbers count from 1. The column can be one more than the width, when the cursor stands
// after a full line: {1, 11} at width 10.
struct Pos {
  int line, column;
  bool operator==(const Pos&) const = default;
};
// Lets gtest print a position as "2,7" when a comparison fails, instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << p.line << "," << p.column; }
Pos Cursor(const TextEditor& e) { return {e.line(), e.column()}; }

// Applies keys one by one. A refused key must leave text, cursor and mode
// exactly as they were, whatever case runs it.
R Press(TextEditor& e, const std::vector<KeyCode>& keys) {
  // Only the last key's result is returned. A script meant to be refused must therefore end with
  // the refused key, as a beep further up does not show in the return value.
  R last = R::kHandled;
  for (KeyCode k : keys) {
    // Taken anew before every key: earlier keys of the script may rightly have changed the memo,
    // and a refused key is compared with the state just before it.
    const std::u32string text = e.Store();
    const Pos at = Cursor(e);
    const bool insert = e.insert_mode();
    last = e.HandleKey(k);
    // Store gives the whole memo, blanks included, so a 4 by 10 memo has 40 characters whatever
    // the key did.
    EXPECT_EQ(e.Store().size(), static_cast<size_t>(e.lines() * e.width()));
    if (last == R::kBeep || last == R::kNotMine) {
      EXPECT_EQ(e.Store(), text) << "key " << k;
      EXPECT_EQ(Cursor(e), at) << "key " << k;
      EXPECT_EQ(e.insert_mode(), insert) << "key " << k;
    }
  }
  return last;
}

// One key script with its expected outcome. The text before may have fewer lines than the memo,
// since Load pads the rest with blanks. The last field needs a value only where the final key is
// refused.
struct EditCase {
  const char* name;
  std::vector<std::string> before;
  Pos start;
  std::vector<KeyCode> keys;
  std::vector<std::string> after;
  Pos end;
  R last = R::kHandled;
};

// A memo of 4 lines of 10 in a box of 4.
const EditCase kEditCases[] = {
    // Typing
    {"insert shifts the rest right", {"abcdef"}, {1, 3}, Keys({"XY"}), {"abXYcdef"}, {1, 5}},
    {"overwrite replaces", {"abcdef"}, {1, 3}, Keys({kIns, "XY"}), {"abXYef"}, {1, 5}},
    {"Ins twice is insert again", {"abc"}, {1, 1}, Keys({kIns, kIns, "X"}), {"Xabc"}, {1, 2}},
    {"typing into the last column leaves the cursor after it", {}, {1, 1}, Keys({"abcdefghij"}),
     {"abcdefghij"}, {1, 11}},
    {"typing past the width moves the word down", {}, {1, 1}, Keys({"hello world again"}),
     {"hello", "world", "again"}, {3, 6}},
    {"a blank typed past the width starts the next line", {}, {1, 1}, Keys({"abcdefghij def"}),
     {"abcdefghij", "def"}, {2, 4}},
    {"inserting into a full line pushes its last word and the following lines down",
     {"abcd efghi", "next"}, {1, 1}, Keys({"X"}), {"Xabcd", "efghi", "next"}, {1, 2}},
    {"the cursor moves with the wrapped word", {"abc defghi"}, {1, 10}, Keys({"X"}),
     {"abc", "defghXi"}, {2, 7}},
    {"a word longer than the line breaks at the width", {}, {1, 1}, Keys({"abcdefghijkl"}),
     {"abcdefghij", "kl"}, {2, 3}},
    {"typing before the broken-off character continues in front of it", {"abcdefghij"}, {1, 10},
     Keys({"XY"}), {"abcdefghiX", "Yj"}, {2, 2}},
    {"overwrite past the width wraps too", {}, {1, 1}, Keys({kIns, "hello worlds"}),
     {"hello", "worlds"}, {2, 7}},
    {"wrap refused when the last line has text", {"abcd efghi", "", "", "last"}, {1, 1},
     Keys({"X"}), {"abcd efghi", "", "", "last"}, {1, 1}, R::kBeep},
    {"wrap refused on the last line", {"", "", "", "abcd efghi"}, {4, 1}, Keys({"X"}),
     {"", "", "", "abcd efghi"}, {4, 1}, R::kBeep},
    {"after the last column of the last line nothing more goes in", {"", "", "", "abcdefghi"},
     {4, 1}, Keys({kEnd, "j", "k"}), {"", "", "", "abcdefghij"}, {4, 11}, R::kBeep},
    // Enter
    {"Enter splits at the cursor", {"hello you", "next"}, {1, 6}, Keys({kEnter}),
     {"hello", " you", "next"}, {2, 1}},
    {"Enter at the end opens a blank line", {"abc", "def"}, {1, 1}, Keys({kEnd, kEnter, "x"}),
     {"abc", "x", "def"}, {2, 2}},
    {"Enter refused when the last line has text", {"a", "", "", "z"}, {1, 2}, Keys({kEnter}),
     {"a", "", "", "z"}, {1, 2}, R::kBeep},
    {"Enter refused on the last line", {"", "", "", "z"}, {4, 1}, Keys({kEnter}),
     {"", "", "", "z"}, {4, 1}, R::kBeep},
    // Backspace
    {"Backspace deletes left of the cursor", {"abcdef"}, {1, 4}, Keys({kBackspace}), {"abdef"},
     {1, 3}},
    {"Backspace after the last column deletes the last character", {"abcdefghij"}, {1, 1},
     Keys({kEnd, kBackspace}), {"abcdefghi"}, {1, 10}},
    {"Backspace at column 1 joins the previous line", {"abc", "def", "ghi"}, {2, 1},
     Keys({kBackspace}), {"abcdef", "ghi"}, {1, 4}},
    {"Backspace at column 1 removes a blank line", {"abc", "", "def"}, {2, 1}, Keys({kBackspace}),
     {"abc", "def"}, {1, 4}},
    {"Backspace join brings up the words that fit", {"abcdef", "gh ij klm"}, {2, 1},
     Keys({kBackspace}), {"abcdefgh", "ij klm"}, {1, 7}},
    {"Backspace join refused when no word fits", {"abcdefgh", "ijklm"}, {2, 1}, Keys({kBackspace}),
     {"abcdefgh", "ijklm"}, {2, 1}, R::kBeep},
    {"Backspace at the start of the memo does nothing", {"abc"}, {1, 1}, Keys({kBackspace}),
     {"abc"}, {1, 1}},
    // Del
    {"Del deletes under the cursor", {"abcdef"}, {1, 2}, Keys({kDel}), {"acdef"}, {1, 2}},
    {"Del at the end joins the next line", {"abc", "def", "ghi"}, {1, 1}, Keys({kEnd, kDel}),
     {"abcdef", "ghi"}, {1, 4}},
    {"Del past the end joins at the cursor", {"abc", "def"}, {1, 5}, Keys({kDel}), {"abc def"},
     {1, 5}},
    {"Del join brings up the words that fit", {"abcde", "fg hi jkl"}, {1, 1}, Keys({kEnd, kDel}),
     {"abcdefg hi", "jkl"}, {1, 6}},
    {"Del join refused when no word fits", {"abcdefghi", "jklmn"}, {1, 1}, Keys({kEnd, kDel}),
     {"abcdefghi", "jklmn"}, {1, 10}, R::kBeep},
    {"Del on a blank line removes it", {"abc", "", "def"}, {2, 1}, Keys({kDel}), {"abc", "def"},
     {2, 1}},
    {"Del at the end of the last line does nothing", {"", "", "", "abc"}, {4, 4}, Keys({kDel}),
     {"", "", "", "abc"}, {4, 4}},
    // Movement
    {"Left at column 1 goes to the end of the previous line", {"abc", "def"}, {2, 1},
     Keys({kLeft}), {"abc", "def"}, {1, 4}},
    {"Left at the start of the memo stays", {"abc"}, {1, 1}, Keys({kLeft}), {"abc"}, {1, 1}},
    {"Right at the last column goes to the next line", {"abc", "def"}, {1, 10}, Keys({kRight}),
     {"abc", "def"}, {2, 1}},
    {"Right moves over blanks past the text", {"ab"}, {1, 2}, Keys({kRight, kRight}), {"ab"},
     {1, 4}},
    {"End goes after the text, Home to column 1", {"  abc"}, {1, 3}, Keys({kEnd}), {"  abc"},
     {1, 6}},
    {"Home", {"  abc"}, {1, 4}, Keys({kHome}), {"  abc"}, {1, 1}},
    {"End on a full line goes after the last column", {"abcdefghij"}, {1, 1}, Keys({kEnd}),
     {"abcdefghij"}, {1, 11}},
    {"Down keeps the column", {"abcdefgh", "ab"}, {1, 8}, Keys({kDown}), {"abcdefgh", "ab"},
     {2, 8}},
    {"Up from after the last column lands on the last column", {"abc", "abcdefghij"}, {2, 1},
     Keys({kEnd, kUp}), {"abc", "abcdefghij"}, {1, 10}},
    {"Ctrl-End goes after the last text of the memo", {"abc", "", "de"}, {1, 1},
     Keys({kCtrlEnd}), {"abc", "", "de"}, {3, 3}},
    {"Ctrl-End in an empty memo", {}, {3, 5}, Keys({kCtrlEnd}), {}, {1, 1}},
    {"Ctrl-Home", {"abc", "de"}, {2, 2}, Keys({kCtrlHome}), {"abc", "de"}, {1, 1}},
    {"Ctrl-Right to the next word", {"ab cd", "", "  ef"}, {1, 1}, Keys({kCtrlRight}),
     {"ab cd", "", "  ef"}, {1, 4}},
    {"Ctrl-Right across blank lines", {"ab cd", "", "  ef"}, {1, 4}, Keys({kCtrlRight}),
     {"ab cd", "", "  ef"}, {3, 3}},
    {"Ctrl-Right after the last word goes to the end of the text", {"ab cd", "", "  ef"}, {3, 3},
     Keys({kCtrlRight}), {"ab cd", "", "  ef"}, {3, 5}},
    {"Ctrl-Right from a full line goes to the next line's word", {"abcdefghij", "kl"}, {1, 3},
     Keys({kCtrlRight}), {"abcdefghij", "kl"}, {2, 1}},
    {"Ctrl-Left from inside a word to its start", {"abc defgh"}, {1, 7}, Keys({kCtrlLeft}),
     {"abc defgh"}, {1, 5}},
    {"Ctrl-Left across lines", {"ab cd", "", "  ef"}, {3, 3}, Keys({kCtrlLeft}),
     {"ab cd", "", "  ef"}, {1, 4}},
    {"Ctrl-Left with no word before goes to the start", {"  ab"}, {1, 3}, Keys({kCtrlLeft}),
     {"  ab"}, {1, 1}},
};

TEST(TextEditorTest, EditingRules) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    TextEditor e(4, 10, 4);
    // Load puts the cursor back at {1, 1}, so the start position has to be set after it.
    LoadLines(e, c.before);
    // MoveTo stops at the last column. Rows that need the place after it, {1, 11}, get there with
    // kEnd or by typing.
    e.MoveTo(c.start.line, c.start.column);
    EXPECT_EQ(Press(e, c.keys), c.last);
    // Lines drops trailing blank lines, so the expected list is brought to the same form before
    // the two are compared.
    std::vector<std::string> want = c.after;
    while (!want.empty() && want.back().empty()) want.pop_back();
    EXPECT_EQ(Lines(e), want);
    // Some rows differ only here: Backspace and Del on the blank line between "abc" and "def"
    // leave the same text, but the cursor ends at {1, 4} after Backspace and at {2, 1} after Del.
    EXPECT_EQ(Cursor(e), c.end);
  }
}

// These keys must come back as kNotMine and not as a beep, so that a caller can tell a key it may
// use itself from an edit that was refused.
TEST(TextEditorTest, KeysThatAreNotTheEditorsAreHandedBack) {
  const KeyCode keys[] = {kEsc,      kTab,      kShiftTab,     kCtrlEnter,    kCtrlEsc,
                          kCtrlPgUp, kCtrlPgDn, CtrlKey('C'),  CtrlKey('M'),  kF1,
                          kF2,       kF10,      kNoKey};
  TextEditor e(4, 10, 4);
  LoadLines(e, {"abc", "def"});
  e.MoveTo(2, 2);
  for (KeyCode k : keys) EXPECT_EQ(Press(e, {k}), R::kNotMine) << "key " << k;

  // Up and Down leave the memo only at its first and last line.
  e.MoveTo(1, 2);
  EXPECT_EQ(Press(e, {kUp}), R::kNotMine);
  EXPECT_EQ(Press(e, {kDown}), R::kHandled);
  e.MoveTo(4, 2);
  EXPECT_EQ(Press(e, {kDown}), R::kNotMine);
  EXPECT_EQ(Press(e, {kUp}), R::kHandled);
  // Moving the cursor alone must not set the changed flag.
  EXPECT_FALSE(e.changed());
}

TEST(TextEditorTest, OnlyOneCellCharactersAreTyped) {
  TextEditor e(2, 10, 2);
  // A C1 control inside 32..255, a combining accent, a wide character.
  for (KeyCode k : {KeyCode{0x85}, KeyOfChar(U'\u0301'), KeyOfChar(U'\u4E2D')}) {
    EXPECT_EQ(Press(e, {k}), R::kBeep) << "key " << k;
  }
  // Press does not compare the changed flag, so a refused character is checked against it here.
  EXPECT_FALSE(e.changed());
  // Three keys for three cells, although the text takes five bytes in UTF-8.
  EXPECT_EQ(Press(e, Keys({"é Ж"})), R::kHandled);
  EXPECT_EQ(e.Line(1), Fit(U"é Ж", 10));
  EXPECT_TRUE(e.changed());
}

TEST(TextEditorTest, LoadAndStoreKeepTheFixedRun) {
  TextEditor e(3, 4, 2);
  // Shorter text is padded to the memo's size.
  EXPECT_TRUE(e.Load(U"abcdefg"));
  EXPECT_EQ(e.Store(), U"abcdefg     ");
  EXPECT_EQ(e.Line(2), U"efg ");
  // A line number outside 1 to 3 gives an empty text, which differs from a blank line of 4
  // characters.
  EXPECT_TRUE(e.Line(0).empty());
  EXPECT_TRUE(e.Line(4).empty());
  e.MoveTo(99, 99);  // clamped into the memo, never after the last column
  EXPECT_EQ(Cursor(e), (Pos{3, 4}));
  e.MoveTo(2, 3);

  // Editing moves the cursor, the mode and the flag; Load resets all but the mode.
  EXPECT_EQ(Press(e, {kIns, kCtrlEnd, kBackspace}), R::kHandled);
  EXPECT_TRUE(e.changed());
  EXPECT_EQ(Press(e, {kDown, kDown}), R::kNotMine);  // already on line 2 -> 3, then handed back
  std::u32string full = U"012345678901";
  EXPECT_TRUE(e.Load(full));
  EXPECT_EQ(e.Store(), full);
  EXPECT_EQ(Cursor(e), (Pos{1, 1}));
  EXPECT_EQ(e.top_line(), 1);
  EXPECT_FALSE(e.changed());
  EXPECT_FALSE(e.insert_mode());

  // Longer text is reported; the memo keeps what fits.
  EXPECT_FALSE(e.Load(full + U"XY"));
  // The 12 places are full with the digits; X and Y, the 13th and 14th characters, are dropped.
  EXPECT_EQ(e.Store(), full);
}

TEST(TextEditorTest, DrawPaintsTheBoxOnly) {
  Grid grid;
  // Neither this letter nor this colour occurs in what is drawn, so a cell the box did not paint
  // can be told from one it did.
  for (auto& row : grid) row.fill(Cell{U'x', 0x07});
  TextEditor e(3, 5, 4);  // a box taller than the memo
  // A control character from damaged data is shown safely and kept.
  ASSERT_TRUE(e.Load(U"abc  de   f\u0007   "));
  e.Draw(grid, 2, 3, 0x1e);

  // Takes rows and columns counted from 1, as Draw does, while the grid's arrays count from 0.
  auto row_text = [&](int row, int col, int n) {
    std::u32string s;
    for (int c = col; c < col + n; ++c) s += grid[row - 1][c - 1].ch;
    return s;
  };
  EXPECT_EQ(row_text(2, 3, 5), U"abc  ");
  EXPECT_EQ(row_text(3, 3, 5), U"de   ");
  EXPECT_EQ(row_text(4, 3, 5), U"f\uFFFD   ");
  // The fourth box row lies below the memo's three lines and must still be blanked, or old screen
  // content would show through.
  EXPECT_EQ(row_text(5, 3, 5), U"     ");
  for (int r = 2; r <= 5; ++r) {
    for (int c = 3; c <= 7; ++c) EXPECT_EQ(grid[r - 1][c - 1].attr, 0x1e);
  }
  EXPECT_EQ(row_text(1, 1, 10), U"xxxxxxxxxx");
  EXPECT_EQ(row_text(6, 1, 10), U"xxxxxxxxxx");
  // Screen row 2, column 2 is just left of the box and column 8, checked next, just right of it.
  EXPECT_EQ(grid[1][1], (Cell{U'x', 0x07}));
  EXPECT_EQ(grid[1][7], (Cell{U'x', 0x07}));
  EXPECT_EQ(e.Store()[11], U'\u0007');

  // At the bottom right corner only the cells on the grid are painted.
  e.Draw(grid, 24, 78, 0x70);
  // The box would reach row 27 and column 82. Of its 4 rows and 5 columns only 2 rows and 3
  // columns lie on the grid, and the x in column 77 stays.
  EXPECT_EQ(row_text(24, 77, 4), U"xabc");
  EXPECT_EQ(row_text(25, 77, 4), U"xde ");
  EXPECT_EQ(grid[24][79].attr, 0x70);
}

// A letter: 84 lines of 65 in a box of 20.
class LetterTest : public ::testing::Test {
 protected:
  // Each line holds its own number, so a drawn row tells which memo line it shows. All 84 lines
  // have text, which leaves no room for a new one.
  void SetUp() override {
    std::vector<std::string> lines;
    for (int n = 1; n <= 84; ++n) lines.push_back("line " + std::to_string(n));
    LoadLines(e, lines);
  }
  // The box as drawn at row 5, column 5: the first word and number of each row.
  std::string BoxRow(int row) {
    // A fresh grid for each call, so that a row painted at an earlier scroll position cannot be
    // read by mistake.
    Grid grid;
    e.Draw(grid, 5, 5, 0x1e);
    std::u32string s;
    for (int c = 0; c < 65; ++c) s += grid[5 - 1 + row - 1][5 - 1 + c].ch;
    return ToUtf8(TrimRight(s));
  }
  void ExpectView(int line, int top) {
    EXPECT_EQ(e.line(), line);
    EXPECT_EQ(e.top_line(), top);
    EXPECT_EQ(e.cursor_row(), line - top + 1);
    EXPECT_EQ(BoxRow(1), "line " + std::to_string(top));
    EXPECT_EQ(BoxRow(20), "line " + std::to_string(top + 19));
  }
  TextEditor e{84, 65, 20};
};

TEST_F(LetterTest, TheBoxFollowsTheCursor) {
  ExpectView(1, 1);
  for (int i = 0; i < 19; ++i) Press(e, {kDown});
  ExpectView(20, 1);
  Press(e, {kDown});
  ExpectView(21, 2);
  // The highest top line is 84 - 20 + 1 = 65, where the last memo line sits on the last box row.
  Press(e, {kCtrlEnd});
  ExpectView(84, 65);
  EXPECT_EQ(e.column(), 8);
  EXPECT_EQ(e.cursor_col(), 8);
  EXPECT_EQ(Press(e, {kDown}), R::kNotMine);
  for (int i = 0; i < 19; ++i) Press(e, {kUp});
  ExpectView(65, 65);
  Press(e, {kUp});
  ExpectView(64, 64);
  Press(e, {kCtrlHome});
  ExpectView(1, 1);
}

TEST_F(LetterTest, PagingMovesBoxAndCursorTogether) {
  e.MoveTo(5, 1);
  Press(e, {kPgDn});
  ExpectView(25, 21);
  Press(e, {kPgDn, kPgDn});
  ExpectView(65, 61);
  Press(e, {kPgDn});  // the box stops at the memo's end, the cursor goes on
  ExpectView(84, 65);
  // Unlike Down on the last line, PgDn with nowhere left to go is handled and not handed back.
  EXPECT_EQ(Press(e, {kPgDn}), R::kHandled);
  ExpectView(84, 65);
  Press(e, {kPgUp});
  ExpectView(64, 45);
  Press(e, {kPgUp, kPgUp, kPgUp});
  ExpectView(4, 1);
  Press(e, {kPgUp});
  ExpectView(1, 1);
}

TEST_F(LetterTest, AFullLetterRefusesToGrowAndLosesNothing) {
  const std::u32string before = e.Store();
  e.MoveTo(30, 1);
  EXPECT_EQ(Press(e, {kEnter}), R::kBeep);
  // Emptying the last line makes room: the lines below the cursor move down.
  e.MoveTo(84, 1);
  Press(e, {kCtrlEnd});
  for (int i = 0; i < 7; ++i) Press(e, {kBackspace});
  e.MoveTo(30, 1);
  EXPECT_EQ(Press(e, {kEnter}), R::kHandled);
  EXPECT_EQ(e.Line(30), Fit(U"", 65));
  EXPECT_EQ(e.Line(31), Fit(U"line 30", 65));
  EXPECT_EQ(e.Line(84), Fit(U"line 83", 65));
  EXPECT_EQ(e.Store().substr(0, 29 * 65), before.substr(0, 29 * 65));
}

}  // namespace
}  // namespace brinmore::screen
