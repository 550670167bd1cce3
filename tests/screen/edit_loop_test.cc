// The edit loop driven the way procedures drive it: a window, its fields, a
// key script, then what Accept reported and what the variables hold.
#include <gtest/gtest.h>

#include "text/dates.h"
#include "screen/headless.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

class EditLoopTest : public ::testing::Test {
 protected:
  EditLoopTest() { screen.SetToday(dates::Date(12, 20, 2026)); }
  std::string Row(int r) {
    screen.Refresh();
    return term.Row(r);
  }
  HeadlessBackend term;
  Screen screen{term};
};

// A small form: hidden field, three entries, a hidden completion field.
class FormTest : public EditLoopTest {
 protected:
  FormTest() {
    name.fill(U' ');
    win.AddHidden(1, 79);
    win.AddEntry(2, 1, Picture::String(10), name);
    win.AddEntry(3, 1, Picture::Date(), date);
    win.AddEntry(4, 1, Picture::Time(), time);
    win.AddHidden(1, 79);
  }
  std::u32string Name() const { return std::u32string(name.begin(), name.end()); }
  std::array<char32_t, 10> name{};
  int32_t date = 0;
  int32_t time = 0;
  Window win{screen, {.attr = 0x1e}};
};

TEST_F(FormTest, AHiddenFieldCompletesAtOnceAndEnterStoresTheField) {
  term.Type("Smith{Enter}");
  win.Accept();
  EXPECT_EQ(win.field(), 1);  // the hidden field, no key
  EXPECT_EQ(win.key(), kNoKey);
  EXPECT_TRUE(win.edited());
  win.Accept();
  EXPECT_EQ(win.field(), 2);
  EXPECT_EQ(win.key(), kEnter);
  EXPECT_TRUE(win.edited());
  EXPECT_TRUE(win.changed());
  EXPECT_EQ(Name(), U"Smith     ");
  EXPECT_EQ(win.selected(), 3);
}

TEST_F(FormTest, CtrlYClearsFromTheCursorSoAnEntryCanBeReplaced) {
  const std::u32string old = U"Abbott    ";
  std::copy(old.begin(), old.end(), name.begin());
  win.Display();
  win.Select(2);
  term.Type("{Right}{Right}{Ctrl-Y}{Enter}");  // keeps "Ab"
  win.Accept();
  EXPECT_EQ(Name(), U"Ab        ");
  win.Select(2);
  term.Type("{Home}{Ctrl-Y}Xy{Enter}");  // a new entry over the old one
  win.Accept();
  EXPECT_EQ(Name(), U"Xy        ");
  EXPECT_EQ(term.beeps(), 0);
}

TEST_F(FormTest, EscGoesBackAndIsCaughtByTheHiddenFirstField) {
  win.Select(3);
  term.Type("{Esc}x{Esc}");  // from the date back into the name, then back again
  win.Accept();
  EXPECT_EQ(win.field(), 1);
  EXPECT_EQ(win.key(), kEsc);
  EXPECT_FALSE(win.edited());
  // The name keeps what was typed on screen but was not stored.
  EXPECT_EQ(Row(2), "x");
  EXPECT_EQ(Name(), std::u32string(10, U' '));
  EXPECT_TRUE(win.Update(2));
  EXPECT_EQ(Name(), U"x         ");
}

TEST_F(FormTest, AlertedKeysEndTheEditWhereverTheCursorIsWithoutStoring) {
  win.Alert({kCtrlEnter, kF2});
  win.Select(2);
  term.Type("Jones{F2}");
  win.Accept();
  EXPECT_EQ(win.field(), 2);
  EXPECT_EQ(win.key(), kF2);
  EXPECT_FALSE(win.edited());
  EXPECT_TRUE(win.changed());
  EXPECT_EQ(Name(), std::u32string(10, U' '));
  term.Type("{Ctrl-Enter}");  // the next edit goes on in the same field
  win.Accept();
  EXPECT_EQ(win.field(), 2);
  EXPECT_EQ(win.key(), kCtrlEnter);
  EXPECT_FALSE(win.changed());
  win.ClearKey();
  EXPECT_EQ(win.key(), kNoKey);
}

TEST_F(FormTest, AfterAnAlertedKeyTypingGoesOnUnlessTheValueWasReplaced) {
  win.Alert(kF2);
  win.Select(2);
  term.Type("Jon{F2}es{Enter}");  // the procedure left the field as it was
  win.Accept();
  win.Update(kCurrentField);
  win.Accept();
  EXPECT_EQ(Name(), U"Jones     ");
  win.Select(3);
  term.Type("1{F2}010526{Enter}");  // the procedure put a date of its own there
  win.Accept();
  date = dates::Date(12, 24, 2026);
  win.Display(3);
  win.Accept();
  EXPECT_EQ(date, dates::Date(1, 5, 2026));
  EXPECT_EQ(term.beeps(), 0);
}

TEST_F(FormTest, DateEntryRefusesBadDatesWithABeepAndKeepsTheCursor) {
  win.Select(3);
  // Letters are refused as they are typed; a date that does not exist is
  // refused at Enter; the user corrects it and the field completes.
  term.Type("1a3/45/26{Enter}{Home}12/20/26{Enter}");
  win.Accept();
  EXPECT_EQ(term.beeps(), 2);
  EXPECT_EQ(win.field(), 3);
  EXPECT_EQ(date, dates::Date(12, 20, 2026));
  EXPECT_EQ(Row(3), "12/20/26");
}

TEST_F(FormTest, AnEmptyDateIsZeroAndATwoDigitYearFollowsToday) {
  date = dates::Date(1, 1, 2020);
  win.Display();
  win.Select(3);
  term.Type("{Del}{Del}{Del}{Del}{Del}{Del}{Del}{Del}{Enter}");
  win.Accept();
  EXPECT_EQ(date, 0);
  EXPECT_EQ(term.beeps(), 0);
  win.Select(3);
  term.Type("1/5/45{Enter}");  // 2045 is inside the window around 2026
  win.Accept();
  EXPECT_EQ(date, dates::Date(1, 5, 2045));
  EXPECT_EQ(Row(3), "01/05/45");
}

// Today is in 2026: the field's two digits show the years 1946 to 2045.
TEST_F(EditLoopTest, AFourDigitYearIsThatYearOrRefusedNeverCut) {
  struct Case {
    const char* keys;
    int32_t date;        // stored; 0: refused, nothing stored
    const char* shown;   // the field, or the reason on row 25
  };
  const Case cases[] = {
      {"01102027{Enter}", dates::Date(1, 10, 2027), "01/10/27"},
      {"1/10/2027{Enter}", dates::Date(1, 10, 2027), "01/10/27"},
      {"1/5/1999{Enter}", dates::Date(1, 5, 1999), "01/05/99"},
      {"01102045{Enter}", dates::Date(1, 10, 2045), "01/10/45"},
      {"011020277{Enter}", dates::Date(1, 10, 2027), "01/10/27"},  // a fifth digit beeps
      {"011027{Enter}", dates::Date(1, 10, 2027), "01/10/27"},
      {"01101940{Enter}", 0, "Year 1940 cannot be shown here: the field holds 1946 to 2045"},
      {"1/10/2046{Enter}", 0, "Year 2046 cannot be shown here: the field holds 1946 to 2045"},
      {"0110202{Enter}", 0, "Not a date: type the year with two or four digits"},
      {"02302027{Enter}", 0, "Not a date: 02/30/27"},
  };
  for (const Case& c : cases) {
    Window win(screen, {.attr = 0x1e});
    int32_t date = 0;
    win.AddEntry(1, 1, Picture::Date(), date);
    term.Type(c.keys);
    if (c.date != 0) {
      win.Accept();
      EXPECT_EQ(date, c.date) << c.keys;
      EXPECT_EQ(Row(1), c.shown) << c.keys;
    } else {
      EXPECT_THROW(win.Accept(), KeyScriptExhausted) << c.keys;
      EXPECT_EQ(date, 0) << c.keys;
      EXPECT_EQ(Trim(term.Row(25)), c.shown) << c.keys;
    }
  }
  EXPECT_EQ(term.beeps(), 5);  // the fifth digit and the four refusals
}

// After a refusal the field starts afresh at the next character typed, and
// Ctrl-Y clears it; an editing key still edits the refused text in place.
TEST_F(FormTest, AfterARefusalTheNextCharacterStartsTheFieldAfresh) {
  struct Case {
    int field;
    const char* keys;
    int32_t want;
  };
  const Case cases[] = {
      {4, "25:75{Enter}0930{Enter}", dates::TimeOf(9, 30)},
      {4, "2575{Enter}{Ctrl-Y}{Enter}", 0},
      {4, "2575{Enter}{Right}300{Enter}", dates::TimeOf(23, 0)},
      {3, "13/99/{Enter}010527{Enter}", dates::Date(1, 5, 2027)},
      {3, "01101940{Enter}01101950{Enter}", dates::Date(1, 10, 1950)},
      {3, "1399{Enter}{Ctrl-Y}{Enter}", 0},
  };
  for (const Case& c : cases) {
    date = 0;
    time = 0;
    win.Display();
    win.Select(c.field);
    const int beeps = term.beeps();
    term.Type(c.keys);
    win.Accept();
    EXPECT_EQ(c.field == 3 ? date : time, c.want) << c.keys;
    EXPECT_EQ(term.beeps(), beeps + 1) << c.keys;
    EXPECT_EQ(win.field(), c.field) << c.keys;
  }
}

TEST_F(FormTest, TimeEntryTakesZeroToTwentyThreeFiftyNine) {
  win.Select(4);
  term.Type("24:00{Enter}{Home}{Right}3{Enter}");
  win.Accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(time, dates::TimeOf(23, 0));
}

TEST_F(FormTest, AFieldNotTouchedIsNotRewritten) {
  // 01/01/01 read back through the two-digit window would be 2001.
  date = dates::Date(1, 1, 1901);
  win.Display();
  win.Select(3);
  term.Type("{Enter}");
  win.Accept();
  EXPECT_EQ(date, dates::Date(1, 1, 1901));
  EXPECT_TRUE(win.Update());
  EXPECT_EQ(date, dates::Date(1, 1, 1901));
}

TEST_F(FormTest, PrintableCodesAboveTwoFiftyFiveAndRefusedCharacters) {
  win.Select(2);
  term.Key(KeyOfChar(U'Ő'));
  term.Key(KeyOfChar(U'中'));  // two cells: refused
  term.Type("{Enter}");
  win.Accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(Name(), U"Ő         ");
}

TEST_F(FormTest, AnOverLongEntryIsRefusedNotPushedOut) {
  win.Select(2);
  term.Type("abcdefghijk{Enter}");
  win.Accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(Name(), U"abcdefghij");
  win.Select(2);
  term.Type("{Home}X{Ins}Y{Enter}");  // full in insert mode: refused; overwrite works
  win.Accept();
  EXPECT_EQ(Name(), U"Ybcdefghij");
}

TEST_F(FormTest, PassThroughCompletesEveryRemainingFieldWithNoKey) {
  win.Alert(kCtrlEnter);
  win.Select(2);
  term.Type("Lee{Ctrl-Enter}");
  win.Accept();
  ASSERT_EQ(win.key(), kCtrlEnter);
  EXPECT_TRUE(win.Update());
  win.CompleteRemaining();
  std::vector<int> reported;
  do {
    win.Accept();
    EXPECT_EQ(win.key(), kNoKey);
    reported.push_back(win.field());
  } while (win.passing_through());
  EXPECT_EQ(reported, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(Name(), U"Lee       ");
}

TEST_F(FormTest, ASelectForwardSkipsDuringAPassAndASelectBackEndsIt) {
  win.CompleteRemaining();
  win.Accept();  // field 1
  win.Select(4);
  EXPECT_TRUE(win.passing_through());
  win.Accept();
  EXPECT_EQ(win.field(), 4);
  win.Select(2);  // a field rule sends the user back
  EXPECT_FALSE(win.passing_through());
  term.Type("Ann{Enter}");
  win.Accept();
  EXPECT_EQ(win.field(), 2);
  EXPECT_EQ(win.key(), kEnter);
}

TEST_F(FormTest, APassStopsAtAFieldThatDoesNotRead) {
  win.Alert(kCtrlEnter);
  win.Select(3);
  term.Type("13/45/26{Ctrl-Enter}");
  win.Accept();
  win.CompleteRemaining();
  term.Type("{Home}12/01/26{Enter}");
  win.Accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_FALSE(win.passing_through());
  EXPECT_EQ(win.field(), 3);
  EXPECT_EQ(win.key(), kEnter);
  EXPECT_EQ(date, dates::Date(12, 1, 2026));
}

TEST_F(FormTest, RelativeFieldNumbersAndPositions) {
  win.Select(3);
  term.Type("{Enter}");
  win.Accept();
  EXPECT_EQ(win.field(), 3);
  win.Select(kPreviousField);
  EXPECT_EQ(win.selected(), 2);
  win.Select(kNextField);
  EXPECT_EQ(win.selected(), 4);
  win.Select(kCurrentField);
  EXPECT_EQ(win.selected(), 3);
  EXPECT_EQ(win.FieldRow(3), 3);
  EXPECT_EQ(win.FieldCol(3), 1);
}

// A field just entered is taken whole by the first character typed; an
// editing key first means editing in place; dates and times fill around
// their slashes and colon.
TEST_F(EditLoopTest, TypingOverAFilledField) {
  struct Case {
    const char* what;
    const char* keys;
    const char* shown;  // the field after Enter
    int beeps;
  };
  const Case cases[] = {
      {"name", "Aardvark{Enter}", "Aardvark", 0},
      {"name", "{End}s{Enter}", "Zellers", 0},
      {"name", "{Home}Mc{Enter}", "McZeller", 0},
      {"name", "{Backspace}x{Enter}", "xZeller", 0},  // nothing before the cursor: in place all the same
      {"name", "{Del}{Enter}", "eller", 0},
      {"name", "{Right}{Ins}ai{Ins}d{Enter}", "Zaidler", 0},  // overwrite, then insert again
      {"name", "{Ctrl-Y}{Enter}", "", 0},
      {"date", "010527{Enter}", "01/05/27", 0},
      {"date", "1/5/27{Enter}", "01/05/27", 0},
      {"date", "12/1/27{Enter}", "12/01/27", 0},
      {"date", "{End}{Backspace}7{Enter}", "09/30/27", 0},
      {"date", "{Right}{Right}1{Enter}", "09/10/26", 0},
      {"date", "a/{Enter}", "09/30/26", 2},  // neither starts a new date
      {"date", "{Del}{Del}{Del}{Del}{Del}{Del}{Enter}", "", 0},
      {"time", "1745{Enter}", "17:45", 0},
      {"time", "9:05{Enter}", " 9:05", 0},
      {"time", "{Right}{Right}45{Enter}", " 9:45", 0},
      {"number", "7{Enter}", "    7", 0},
      {"number", "{End}7{Enter}", "  427", 0},
  };
  for (const Case& c : cases) {
    Screen fresh_screen{term};  // Ins is the screen's: every case starts inserting
    fresh_screen.SetToday(dates::Date(12, 20, 2026));
    Window win(fresh_screen, {.attr = 0x1e});
    std::u32string name = U"Zeller";
    int32_t date = dates::Date(9, 30, 2026);
    int32_t time = dates::TimeOf(9, 30);
    int32_t number = 42;
    const std::string what = c.what;
    if (what == "name") win.AddEntry(1, 1, Picture::String(10), Binding(name, 10));
    if (what == "date") win.AddEntry(1, 1, Picture::Date(), date);
    if (what == "time") win.AddEntry(1, 1, Picture::Time(), time);
    if (what == "number") win.AddEntry(1, 1, Picture::Number(5), number);
    const int beeps = term.beeps();
    term.Type(c.keys);
    win.Accept();
    fresh_screen.Refresh();
    EXPECT_EQ(term.Row(1), c.shown) << c.what << " " << c.keys;
    EXPECT_EQ(term.beeps() - beeps, c.beeps) << c.what << " " << c.keys;
    EXPECT_EQ(term.keys_left(), 0) << c.what << " " << c.keys;
  }
}

TEST_F(EditLoopTest, TheCursorShowsInsertOrOverwriteAndTheBlankDateShowsItsSlashes) {
  Window win(screen, {.attr = 0x1e});
  std::u32string name;
  int32_t date = 0;
  win.AddEntry(1, 1, Picture::String(10), Binding(name, 10));
  win.AddEntry(2, 1, Picture::Date(), date);
  struct Case {
    int field;
    const char* keys;
    CursorShape shape;
  };
  const Case cases[] = {
      {1, "", CursorShape::kInsert},
      {1, "{Ins}", CursorShape::kOverwrite},
      {2, "", CursorShape::kOverwrite},  // a date is always typed over
      {1, "", CursorShape::kOverwrite},  // Ins holds for every text entry
      {1, "{Ins}", CursorShape::kInsert},
  };
  for (const Case& c : cases) {
    win.Select(c.field);
    term.Type(c.keys);
    EXPECT_THROW(win.Accept(), KeyScriptExhausted);
    EXPECT_EQ(term.cursor_shape(), c.shape) << c.field << " " << c.keys;
    EXPECT_TRUE(term.cursor_visible());
  }
  EXPECT_EQ(term.Row(2), "  /  /");
  win.Display();
  screen.Refresh();
  EXPECT_EQ(term.Row(2), "");  // left, the empty date is blank again
}

// A value that does not read is refused with a beep and the reason on the
// status line, until the next key.
TEST_F(EditLoopTest, ARefusedValueSaysWhy) {
  struct Case {
    const char* what;
    const char* keys;
    const char* reason;
  };
  const Case cases[] = {
      {"date", "023027{Enter}", "Not a date: 02/30/27"},
      {"date", "0130{Enter}", "Not a date: 01/30/"},
      {"time", "2400{Enter}", "Not a time (0:00 to 23:59): 24:00"},
      {"number", "{End}x{End}-{Enter}", "Not a number: 42-"},
      {"short", "99999{Enter}", "Number out of range: 99999"},
  };
  for (const Case& c : cases) {
    Window win(screen, {.attr = 0x1e});
    int32_t value = 0;
    int16_t small = 0;
    const std::string what = c.what;
    if (what == "date") win.AddEntry(1, 1, Picture::Date(), value);
    if (what == "time") win.AddEntry(1, 1, Picture::Time(), value);
    if (what == "number") {
      value = 42;
      win.AddEntry(1, 1, Picture::Number(5), value);
    }
    if (what == "short") win.AddEntry(1, 1, Picture::Number(5), small);
    term.Type(c.keys);
    EXPECT_THROW(win.Accept(), KeyScriptExhausted);
    EXPECT_EQ(Trim(term.Row(25)), c.reason) << c.keys;
    EXPECT_EQ(term.AttrAt(25, 1), kBlackOnGrey);
    // The next key takes the reason away.
    term.Type("{Home}");
    EXPECT_THROW(win.Accept(), KeyScriptExhausted);
    EXPECT_EQ(term.Row(25), "") << c.keys;
  }
  // Ctrl-Enter's pass stops on such a field and says the same.
  Window win(screen, {.attr = 0x1e});
  int32_t date = 0;
  win.AddHidden(1, 79);
  win.AddEntry(1, 1, Picture::Date(), date);
  win.Alert(kCtrlEnter);
  win.Select(2);
  term.Type("1345{Ctrl-Enter}");
  win.Accept();
  win.CompleteRemaining();
  EXPECT_THROW(win.Accept(), KeyScriptExhausted);
  EXPECT_EQ(Trim(term.Row(25)), "Not a date: 13/45/");
  EXPECT_FALSE(win.passing_through());
}

TEST_F(EditLoopTest, CharactersThatDoNotTakeOneCellAreRefusedWithABeepEverywhere) {
  Window win(screen, {.attr = 0x1e});
  std::u32string name;
  std::u32string choice;
  win.AddEntry(1, 1, Picture::String(10), Binding(name, 10));
  const int menu = win.AddMenu(2, 1, {U"Yes", U"No"}, choice);
  for (char32_t c : {U'中', U'😀', U'́', U''}) term.Key(KeyOfChar(c));
  term.Type("a{Enter}");
  win.Accept();
  EXPECT_EQ(name, U"a         ");
  EXPECT_EQ(term.beeps(), 4);
  // Nor does a procedure reading keys itself ever see one.
  term.Key(KeyOfChar(U'😀'));
  term.Type("n");
  EXPECT_EQ(screen.PeekKey(), 'n');
  EXPECT_EQ(screen.WaitKey(), 'n');
  EXPECT_EQ(term.beeps(), 5);
  win.Select(menu);
  term.Key(KeyOfChar(U'中'));
  term.Type("{Enter}");
  win.Accept();
  EXPECT_EQ(choice, U"Yes");
  EXPECT_EQ(term.beeps(), 6);
}

TEST_F(EditLoopTest, MainMenuShapeEscNeverLeavesAndTheBarSurvives) {
  Window win(screen, {.attr = 0x1e, .help = "MAIN"});
  win.AddHidden(2, 79);
  win.AddHidden(2, 79);
  std::u32string chosen;
  const int menu = win.AddMenu(7, 6, {U"Contact / Last Name", U"Contact / Company", U"Quit"}, chosen);
  std::vector<std::u32string> ran;
  term.Type("{Down}{Enter}{Esc}{Down}{Enter}");
  for (;;) {
    win.Accept();
    if (win.field() == 1) continue;  // the key is discarded
    if (win.field() == 2) {
      win.Select(win.key() == kEsc ? 1 : menu);
      continue;
    }
    ran.push_back(chosen);
    if (chosen == U"Quit") break;
  }
  EXPECT_EQ(ran, (std::vector<std::u32string>{U"Contact / Company", U"Quit"}));
  EXPECT_EQ(win.choice(menu), 3);
  // The edit is over: the choice stays, in the field colour, until the menu
  // has the focus again.
  EXPECT_EQ(screen.AttrAt(9, 6), 0x1e);
  EXPECT_EQ(screen.AttrAt(7, 6), Attr(kBrown, kBlue));
}

TEST_F(EditLoopTest, OnlyTheMenuWithTheFocusShowsTheBar) {
  // Two menus on one row, as "Send Letters?" and "First/Last Name for
  // Letters" stand on the contact form: items at columns 1, 4 and 10, 13.
  Window win(screen, {.attr = 0x1e});
  std::array<char32_t, 1> send{U'Y'};
  std::array<char32_t, 1> name{U'F'};
  const int first = win.AddMenu(1, 1, {U"Y", U"N"}, send, {.horizontal = true});
  const int second = win.AddMenu(1, 10, {U"L", U"F"}, name, {.horizontal = true});
  const uint8_t field = 0x1e, dim = Attr(kBrown, kBlue), bar = kBlackOnGrey;
  struct Case {
    int focus;  // 0: neither
    std::array<uint8_t, 4> attrs;
  };
  const Case cases[] = {
      {0, {field, dim, dim, field}},
      {first, {bar, field, dim, field}},
      {second, {field, dim, field, bar}},
  };
  for (const Case& c : cases) {
    win.Display();  // the script running out leaves the last menu as it was
    if (c.focus != 0) {
      win.Select(c.focus);
      EXPECT_THROW(win.Accept(), KeyScriptExhausted);  // waits in the menu
    } else {
      screen.Refresh();
    }
    const int cols[] = {1, 4, 10, 13};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(term.AttrAt(1, cols[i]), c.attrs[static_cast<std::size_t>(i)]) << c.focus << " column " << cols[i];
  }
}

TEST_F(EditLoopTest, HorizontalMenusAndItemsSetAtRunTime) {
  Window win(screen, {.attr = 0x1e});
  std::array<char32_t, 1> send{U'N'};
  const int yn = win.AddMenu(1, 1, {U"Y", U"N"}, send, {.horizontal = true});
  std::u32string port;
  const int ports = win.AddMenu(3, 1, {U"PRN"}, port);
  EXPECT_EQ(win.choice(yn), 2);  // the bar starts on the variable's item
  term.Type("{Left}{Right}y{Tab}");
  win.Accept();
  EXPECT_EQ(send[0], U'Y');
  EXPECT_TRUE(win.changed());
  win.SetMenuItems(ports, {U"PRN", U"LPT1", U"LPT2"});
  win.Select(ports);
  term.Type("{End}{Enter}");
  win.Accept();
  EXPECT_EQ(port, U"LPT2");
  EXPECT_EQ(Row(5), "LPT2");
}

TEST_F(EditLoopTest, MenuItemsAtGivenColumnsAndShorterItemsLeaveNothingBehind) {
  Window win(screen, {.attr = 0x17});
  std::u32string dest;
  const int menu = win.AddMenu(3, 26, {U"Printer", U"Screen", U"Disk"}, dest,
                               {.horizontal = true, .columns = {26, 34, 41}});
  const int ports = win.AddMenu(4, 26, {U"LPT1", U"LPT2", U"LPT3", U"LPT4"}, {},
                                {.horizontal = true, .columns = {26, 31}});
  EXPECT_EQ(Row(3), std::string(25, ' ') + "Printer Screen Disk");
  EXPECT_EQ(Row(4), std::string(25, ' ') + "LPT1 LPT2  LPT3  LPT4");  // past the list: width + gap on
  term.Type("{Right}{Right}{Enter}");
  win.Select(menu);
  win.Accept();
  EXPECT_EQ(dest, U"Disk");
  EXPECT_EQ(screen.AttrAt(3, 41), 0x1f);  // the choice, the focus gone: brightened
  EXPECT_EQ(screen.AttrAt(3, 26), 0x17);  // the others in the field's colour
  EXPECT_EQ(win.FieldCol(menu), 26);
  win.SetMenuItems(ports, {U"A", U"B"});
  EXPECT_EQ(Row(4), std::string(25, ' ') + "A    B");
  win.SetMenuItems(ports, {});
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(screen.AttrAt(4, 26), 0x17);  // no bar left over either
}

// A menu without the focus shows its choice apart from the other items, and
// every item reads against the background (xterm's palette).
TEST_F(EditLoopTest, AMenuWithoutTheFocusKeepsEveryItemReadable) {
  const struct {
    uint8_t attr;
    uint8_t choice, others;
  } cases[] = {
      {0x1e, 0x1e, 0x16},  // yellow on blue: the others brown
      {0x1f, 0x1f, 0x17},  // white on blue: the others light grey
      {0x17, 0x1f, 0x17},  // light grey on blue: dark grey would not read; the choice white
      {0x47, 0x4f, 0x47},  // light grey on red, the same
      {0x4e, 0x4e, 0x46},  // yellow on red: the others brown
      {0x30, 0x30, 0x30},  // black on cyan: nothing reads better; all alike
  };
  for (const auto& c : cases) {
    Window win(screen, {.attr = c.attr});
    std::u32string answer = U"Y";
    const int menu = win.AddMenu(3, 10, {U"Y", U"N"}, answer, {.horizontal = true});
    win.AddEntry(5, 10, Picture::String(3), {});
    term.Type("{Enter}");
    win.Select(menu);
    win.Accept();
    screen.Refresh();
    EXPECT_EQ(term.AttrAt(3, 10), c.choice) << std::hex << int(c.attr);
    EXPECT_EQ(term.AttrAt(3, 13), c.others) << std::hex << int(c.attr);
    for (uint8_t shown : {term.AttrAt(3, 10), term.AttrAt(3, 13)})
      EXPECT_GE(Contrast(shown & 0x0f, shown >> 4), kReadableContrast) << std::hex << int(shown);
  }
}

TEST_F(EditLoopTest, MenuBarsAsWideAsTheirItemsLeaveTheNextItemAlone) {
  Window win(screen, {.attr = 0x17});
  std::u32string dest;
  win.Write(3, 50, U"|");
  const int menu = win.AddMenu(3, 26, {U"Printer", U"Screen", U"Disk", U"Mail"}, dest,
                               {.horizontal = true, .own_widths = true, .columns = {26, 34, 41, 46}});
  EXPECT_EQ(Row(3), std::string(25, ' ') + "Printer Screen Disk Mail|");
  term.Type("{Left}{Left}");
  win.Select(menu);
  EXPECT_THROW(win.Accept(), KeyScriptExhausted);
  // The bar on Disk covers its four cells, not the start of Mail.
  EXPECT_EQ(screen.AttrAt(3, 44), kBlackOnGrey);
  EXPECT_NE(screen.AttrAt(3, 45), kBlackOnGrey);
  EXPECT_EQ(Row(3), std::string(25, ' ') + "Printer Screen Disk Mail|");
}

TEST_F(EditLoopTest, VerticalMenuItemsAtGivenRows) {
  Window win(screen, {.attr = 0x1e});
  std::u32string chosen;
  const int menu = win.AddMenu(2, 4, {U"View", U"One", U"All", U"Range"}, chosen, {.rows = {2, 5, 6}});
  EXPECT_EQ(Row(2), "   View");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(5), "   One");
  EXPECT_EQ(Row(7), "   Range");  // past the list: the row after the last one
  term.Type("{Down}{Down}{Enter}");
  win.Accept();
  EXPECT_EQ(chosen, U"All");
  EXPECT_EQ(win.choice(menu), 3);
}

TEST_F(EditLoopTest, ANumberPassedOverShowsRightAlignedAgain) {
  Window win(screen, {.attr = 0x1e});
  int32_t count = 42;
  std::u32string name;
  win.AddEntry(1, 1, Picture::Number(5), count);
  win.AddEntry(2, 1, Picture::String(5), name);
  term.Type("{Enter}{Up}{Esc}");
  win.Accept();  // Enter: completed without a change
  EXPECT_EQ(Row(1), "   42");
  win.Accept();  // back into it with Up, out of it with Esc
  EXPECT_EQ(win.key(), kEsc);
  EXPECT_EQ(Row(1), "   42");
  EXPECT_EQ(count, 42);
}

class ListTest : public EditLoopTest {
 protected:
  ListTest() {
    win.AddHidden(1, 1);
    list = win.AddList(2, 2, {.rows = 5, .width = 20}, row);
    win.SetListRows(list, {U"Adams", U"Baker", U"Clark"});
    win.Select(list);
  }
  KeyCode Next(std::string_view keys) {
    term.Type(keys);
    win.Accept();
    return win.key();
  }
  int32_t row = 1;
  Window win{screen, {.attr = 0x1e}};
  int list = 0;
};

TEST_F(ListTest, TheBarMovesWithinTheFilledRowsAndHandsTheEdgesBack) {
  EXPECT_EQ(Next("{Down}{Down}{Down}"), kDown);  // Down on the last filled row
  EXPECT_EQ(row, 3);
  EXPECT_EQ(win.field(), list);
  EXPECT_EQ(screen.AttrAt(4, 2), kBlackOnGrey);
  EXPECT_EQ(screen.AttrAt(2, 2), 0x1e);
  EXPECT_EQ(Next("{Home}{Up}"), kUp);  // Up at the first row
  EXPECT_EQ(row, 1);
  for (KeyCode k : {kPgDn, kPgUp, kCtrlPgDn, kCtrlPgUp, kEnter, kIns, kDel, kBackspace, KeyCode{'s'}}) {
    term.Key(k);
    win.Accept();
    EXPECT_EQ(win.key(), k);
    EXPECT_EQ(win.field(), list);
  }
}

TEST_F(ListTest, SettingTheRowVariableMovesTheBar) {
  row = 2;
  EXPECT_EQ(Next("{Enter}"), kEnter);
  EXPECT_EQ(win.choice(list), 2);
  row = 9;  // beyond the filled rows: the last one
  EXPECT_EQ(Next("{Enter}"), kEnter);
  EXPECT_EQ(row, 3);
}

TEST_F(ListTest, EscLeavesTheListForTheHiddenFieldAndAnEmptyListEndsAtOnce) {
  EXPECT_EQ(Next("{Esc}"), kEsc);
  EXPECT_EQ(win.field(), 1);
  win.ClearList(list);
  win.Select(list);
  win.Accept();
  EXPECT_EQ(win.field(), list);
  EXPECT_EQ(win.key(), kNoKey);
}

TEST_F(ListTest, ScrollingMovesTheRowsAndTheBarStays) {
  win.ScrollList(list, 1);
  win.SetListRow(list, 3, U"Davis");
  EXPECT_EQ(Row(2), " Baker");
  EXPECT_EQ(Row(4), " Davis");
  win.ScrollList(list, -1);
  win.SetListRow(list, 1, U"Adams");
  EXPECT_EQ(win.list_filled(list), 4);
  EXPECT_EQ(Row(2), " Adams");
}

TEST_F(EditLoopTest, APauseFieldHandsEveryKeyBack) {
  Window win(screen, {.attr = 0x30});
  const int pause = win.AddPause(7, 10, U"\"ENTER\" to Continue - \"ESC\" to Backup");
  for (KeyCode k : {kEsc, KeyCode{'x'}, kEnter}) {
    term.Key(k);
    win.Accept();
    EXPECT_EQ(win.field(), pause);
    EXPECT_EQ(win.key(), k);
  }
  EXPECT_EQ(Row(7), "         \"ENTER\" to Continue - \"ESC\" to Backup");
}

TEST_F(EditLoopTest, ATextFieldEditsAMemoRun) {
  Window win(screen, {.attr = 0x1e});
  std::u32string memo(3 * 10, U' ');
  const int text = win.AddText(2, 2, {.lines = 3, .width = 10, .box_rows = 2}, Binding(memo, 30));
  term.Type("hello big world{Tab}");
  win.Accept();
  EXPECT_EQ(win.field(), text);
  EXPECT_EQ(memo, U"hello big world     " + std::u32string(10, U' '));
  EXPECT_EQ(Row(3), " world");
}

TEST_F(EditLoopTest, KeyWaitingIsTrueInsideABurstAndFalseAtAPause) {
  term.Type("ab{Pause}c");
  EXPECT_TRUE(screen.KeyWaiting());
  EXPECT_EQ(screen.PeekKey(), 'a');
  EXPECT_EQ(screen.WaitKey(), 'a');
  EXPECT_EQ(screen.WaitKey(), 'b');
  EXPECT_FALSE(screen.KeyWaiting());
  EXPECT_EQ(screen.PeekKey(), kNoKey);
  EXPECT_EQ(screen.WaitKey(), 'c');
  term.Type("{Ctrl-J}");  // the fallback for Ctrl-Enter
  EXPECT_EQ(screen.WaitKey(), kCtrlEnter);
  EXPECT_THROW(screen.WaitKey(), KeyScriptExhausted);
}

TEST_F(EditLoopTest, PhoneEntryTakesDigitsIntoThePattern) {
  Window win(screen, {.attr = 0x1e});
  std::array<char32_t, 12> phone{};
  phone.fill(U' ');
  win.AddEntry(1, 1, Picture::Phone(), phone);
  EXPECT_EQ(Row(1), "   -   -");
  term.Type("555-1234567{Enter}");  // the typed hyphen is refused
  win.Accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(std::u32string(phone.begin(), phone.end()), U"555-123-4567");
}

TEST_F(EditLoopTest, UpperCaseAndNumberEntries) {
  Window win(screen, {.attr = 0x1e});
  std::u32string state;
  int32_t count = 42;
  win.AddEntry(1, 1, Picture::String(2, true), Binding(state, 2));
  win.AddEntry(2, 1, Picture::Number(5), count);
  EXPECT_EQ(Row(2), "   42");
  term.Type("ny{Enter}{End}7{Enter}");
  win.Accept();
  EXPECT_EQ(state, U"NY");
  win.Accept();
  EXPECT_EQ(count, 427);
  EXPECT_EQ(Row(2), "  427");
  // x is refused as typed, "427-" at Enter; blank is 0.
  term.Type("x{End}-{Enter}{Home}{Del}{Del}{Del}{Del}{Enter}");
  win.Select(2);
  win.Accept();
  EXPECT_EQ(term.beeps(), 2);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace brinmore::screen
