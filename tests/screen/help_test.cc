/*
 * Exercises the help system in two layers: parsing and file lookup on their own, then a whole
 * Screen driven by scripted keys. The fixture names the help file by its DOS path but points the
 * lookup at a temporary directory, so WriteHelp decides whether a file exists and what it says.
 * Keys are queued with Type before the call that consumes them (Accept, WaitKey or ShowHelp). The
 * help window is closed by the time that call returns, so assertions search the recorded screens,
 * not the current one.
 */
#include "screen/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "screen/headless.h"
#include "screen/help_text.h"
#include "screen/screen.h"
#include "support/temp_dir.h"

namespace brinmore::screen {
namespace {

TEST(HelpTextTest, SectionsByNameWithoutRegardToCase) {
  // The sample packs the edge cases: text before the first header belongs to no section, a blank
  // line inside a section stays, the blank line before the next header goes, leading blanks stay,
  // and a CR before the LF is dropped.
  const HelpText help = HelpText::Parse(
      "# comment\n[MAIN]\nThe main menu.\n\n  Second paragraph.\n\n[com16]\r\nLast name\r\n[EMPTY]\n");
  ASSERT_NE(help.Find("main"), nullptr);
  EXPECT_EQ(*help.Find("MAIN"), (std::vector<std::u32string>{U"The main menu.", U"", U"  Second paragraph."}));
  ASSERT_NE(help.Find("COM16"), nullptr);
  EXPECT_EQ(help.Find("COM16")->front(), U"Last name");
  // A header without text still makes a section. Find returns null only for an unknown name, so
  // callers must tell null from empty.
  EXPECT_TRUE(help.Find("EMPTY")->empty());
  EXPECT_EQ(help.Find("comment"), nullptr);
  EXPECT_EQ(help.Find("T1"), nullptr);
}

TEST(HelpTextTest, ADosNameBecomesTheFileOfThatNameInTheDirectory) {
  // Drive and directory are dropped up to the last backslash or colon, and the rest is put after
  // the given directory. When the rest is empty or "..", the result is an empty string.
  struct Case {
    const char* dos;
    const char* path;
  } cases[] = {
      {"C:\\ZEL\\ORV.HLP", "/opt/b/ORV.HLP"},
      {"ORV.HLP", "/opt/b/ORV.HLP"},
      {"C:ORV.HLP", "/opt/b/ORV.HLP"},
      {"C:\\ZEL\\..", ""},  // never anything but a file beside the binary
      {"C:\\ZEL\\", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveDosName(c.dos, "/opt/b"), c.path) << c.dos;
  EXPECT_FALSE(BinaryDirectory().empty());
}

// Keeps every screen presented, so a test sees what the help window showed.
class RecordingBackend : public HeadlessBackend {
 public:
  void Present(const Grid& grid, int r, int c, bool v) override {
    // The base class must take the new grid first, since Text() then reads back what was
    // presented.
    HeadlessBackend::Present(grid, r, c, v);
    texts.push_back(Text());
  }
  // One entry for each Present, oldest first. It grows until a test clears it, which a test must
  // do before checking that an earlier text no longer appears.
  std::vector<std::string> texts;
};

class F1ScreenTest : public ::testing::Test {
 protected:
  F1ScreenTest() {
    screen.SetHelpFile("C:\\ZEL\\ORV.HLP");
    screen.SetHelpDirectory(dir.string());
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next key is handled. A second call replaces the file.
  void WriteHelp(const std::string& text) { std::ofstream(dir / "ORV.HLP") << text; }
  bool Shown(std::string_view text) const {
    for (const auto& t : term.texts)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  // The order of these members matters: dir is read from temp_, and screen is built on term, so
  // each must be declared after what it uses.
  brinmore::testing::TempDir temp_;
  const std::filesystem::path dir = temp_.path();
  RecordingBackend term;
  Screen screen{term};
};

TEST_F(F1ScreenTest, F1ShowsTheFieldsHelpElseTheWindowsAndNeverReachesTheProcedure) {
  WriteHelp("[FORM]\nHelp for the whole form.\n[COM16]\nThe contact's last name.\n");
  Window win(screen, {.attr = 0x1e, .help = "FORM"});
  std::u32string a, b;
  win.AddEntry(1, 1, Picture::String(5), a, {.help = "COM16"});
  win.AddEntry(2, 1, Picture::String(5), b, {.help = "NOSUCH"});
  // The first Accept uses the keys up to the first Enter, the second the remainder. The x lands in
  // the field only if Esc closed the help without ending the edit.
  term.Type("{F1}{Esc}x{Enter}{F1}{Esc}{Enter}");
  win.Accept();
  EXPECT_EQ(win.key(), kEnter);
  EXPECT_EQ(a, U"x    ");
  EXPECT_TRUE(Shown("The contact's last name."));
  // Has to stand before the second Accept, which brings up this very text through the window's
  // fallback.
  EXPECT_FALSE(Shown("Help for the whole form."));
  win.Accept();
  EXPECT_TRUE(Shown("Help for the whole form."));  // NOSUCH has no text
  EXPECT_EQ(win.field(), 2);
  screen.Refresh();
  EXPECT_EQ(term.Row(1), "x");  // the help window is gone again
}

TEST_F(F1ScreenTest, AMissingHelpFileShowsANoticeNeverAnError) {
  Window win(screen, {.attr = 0x1e, .help = "FORM"});
  term.Type("{F1}{Enter}z");
  EXPECT_EQ(screen.WaitKey(), 'z');  // F1 and the key closing the notice stay in the engine
  EXPECT_TRUE(Shown("Help is not available: the help file ORV.HLP is missing."));
}

TEST_F(F1ScreenTest, TheBuiltInTextsServeWhenNoHelpFileIsBesideTheBinaryAndAFileWins) {
  screen.SetBuiltInHelp("[FORM]\nBuilt-in form help.\n");
  Window win(screen, {.attr = 0x1e, .help = "FORM"});
  term.Type("{F1}{Esc}z");
  EXPECT_EQ(screen.WaitKey(), 'z');
  EXPECT_TRUE(Shown("Built-in form help."));
  EXPECT_FALSE(Shown("Help is not available"));
  // The same Screen has already shown the built-in text, so the file must be looked for again at a
  // later F1.
  WriteHelp("[FORM]\nForm help from the file.\n");
  term.texts.clear();
  term.Type("{F1}{Esc}z");
  EXPECT_EQ(screen.WaitKey(), 'z');
  EXPECT_TRUE(Shown("Form help from the file."));
  EXPECT_FALSE(Shown("Built-in"));
}

TEST(BuiltInHelpTest, TheBinaryCarriesTheShippedHelpFile) {
  std::ifstream in(std::string(BRINMORE_HELP_DIR) + "/ORV.HLP", std::ios::binary);
  ASSERT_TRUE(in);
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(BuiltInHelpText(), file);
  EXPECT_NE(HelpText::Parse(BuiltInHelpText()).Find("VIEW_"), nullptr);  // the viewer's key table too
}

TEST_F(F1ScreenTest, AProcedureCanClaimF1) {
  WriteHelp("[FORM]\nForm help.\n");
  Window win(screen, {.attr = 0x1e, .help = "FORM"});
  std::u32string a;
  win.AddEntry(1, 1, Picture::String(5), a);
  // An alerted key ends Accept and is reported by key(). The window does have help text, so its
  // absence from the screens shows that F1 opened nothing.
  win.Alert(kF1);
  term.Type("{F1}");
  win.Accept();
  EXPECT_EQ(win.key(), kF1);
  EXPECT_FALSE(Shown("Form help."));
}

TEST_F(F1ScreenTest, F1InHelpLeadsToTheKeysAndFromAMemoByWayOfTheMemoKeys) {
  WriteHelp("[FORM]\nForm help.\n[KEYS]\nCtrl-J acts as Ctrl-Enter.\n[MEMO]\nEnter splits the line.\n");
  Window win(screen, {.attr = 0x1e, .help = "FORM"});
  std::u32string a;
  std::u32string memo(20, U' ');
  win.AddEntry(1, 1, Picture::String(5), a);
  win.AddText(2, 1, {.lines = 2, .width = 10}, Binding(memo, 20));
  // Form help, then the keys page; the third F1 opens nothing further, so two Escs lead back to
  // the form and Enter completes the field.
  term.Type("{F1}{F1}{F1}{Esc}{Esc}{Enter}");
  win.Accept();
  EXPECT_EQ(win.key(), kEnter);
  EXPECT_TRUE(Shown("F1 Keys  Esc to return"));
  EXPECT_TRUE(Shown("Ctrl-J acts as Ctrl-Enter."));
  EXPECT_FALSE(Shown("Enter splits the line."));  // not from an entry field
  term.texts.clear();
  // The focus is now in the memo, which puts its own page between the other two. Three levels need
  // three Escs, and Tab then leaves the memo.
  term.Type("{F1}{F1}{F1}{Esc}{Esc}{Esc}{Tab}");  // form help, memo keys, keys
  win.Accept();
  EXPECT_EQ(win.key(), kTab);
  EXPECT_TRUE(Shown("Enter splits the line."));
  EXPECT_TRUE(Shown("Ctrl-J acts as Ctrl-Enter."));
  EXPECT_EQ(term.keys_left(), 0);
}

TEST(ShippedHelpTest, TheEngineOwnPagesAreInTheHelpFile) {
  const auto help = HelpText::Load(std::string(BRINMORE_HELP_DIR) + "/ORV.HLP");
  ASSERT_TRUE(help.has_value());
  for (const char* name : {"KEYS", "MEMO"}) EXPECT_NE(help->Find(name), nullptr) << name;
  const auto* keys = help->Find("KEYS");
  ASSERT_NE(keys, nullptr);
  std::u32string all;
  // The newline keeps a key name from matching across the end of one line and the start of the
  // next.
  for (const auto& line : *keys) all += line + U"\n";
  for (const char32_t* binding : {U"Ctrl-J", U"Alt-Enter", U"Ctrl-]", U"F12", U"Alt-M"})
    EXPECT_NE(all.find(binding), std::u32string::npos);
}

TEST_F(F1ScreenTest, LinesAsWideAsTheShippedTextsAreNotWrappedAndLongerOnesWrapAtABlank) {
  const std::string wide = "  Ctrl-Esc             leave the form without saving (you are asked first";
  ASSERT_EQ(wide.size(), 73u);
  // The second line is 70 + 1 + 9 = 80 characters, so it has to break at its only blank, while the
  // 73 characters of the first must stay on one row.
  WriteHelp("[WIDE]\n" + wide + "\n" + std::string(70, 'a') + " tail-word\n");
  term.Type("{Esc}");
  screen.ShowHelp("WIDE");
  EXPECT_TRUE(Shown(wide));
  EXPECT_TRUE(Shown(std::string(70, 'a') + "  "));
  EXPECT_TRUE(Shown("tail-word"));
  EXPECT_FALSE(Shown(std::string(70, 'a') + " t"));
}

TEST_F(F1ScreenTest, LongHelpPagesInsideItsWindow) {
  std::string text = "[LONG]\n";
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  WriteHelp(text);
  term.Type("{PgDn}{PgDn}{Esc}");
  screen.ShowHelp("LONG");
  EXPECT_TRUE(Shown("line 21 "));
  EXPECT_TRUE(Shown("line 40 "));
  EXPECT_FALSE(Shown("line 41"));
}

}  // namespace
}  // namespace brinmore::screen
