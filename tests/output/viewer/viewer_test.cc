#include "output/viewer/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "text/text.h"
#include "output/scratch_dir.h"

namespace brinmore::output {
namespace {

using testing::Numbers;
using testing::ScratchDir;
using testing::WriteAll;

class ViewerTest : public ::testing::Test {
 protected:
  // Opens a viewer on bytes written to REPORT.TXT.
  Viewer& View(const std::string& bytes, ViewerOptions options = {}) {
    WriteAll("REPORT.TXT", bytes);
    ViewerOpened opened = Viewer::Open("REPORT.TXT", Numbers({700000, 700001, 700002}), options);
    EXPECT_TRUE(opened.status.ok()) << opened.status.error;
    viewer_ = std::move(opened.viewer);
    return *viewer_;
  }

  // Every line the viewer shows, in UTF-8.
  static std::vector<std::string> AllLines(Viewer& v) {
    std::vector<std::string> lines;
    for (int64_t n = 1; const std::u32string* line = v.Line(n); ++n) lines.push_back(ToUtf8(*line));
    return lines;
  }

  static std::string Numbered(int count, int width = 0) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
      std::string line = "line " + std::to_string(i);
      if (static_cast<int>(line.size()) < width) line.resize(static_cast<std::size_t>(width), '-');
      text += line + "\r\n";
    }
    return text;
  }

  ScratchDir dir_;
  std::unique_ptr<Viewer> viewer_;
};

std::pair<int64_t, int64_t> Rows(int64_t first, int64_t last) { return {first, last}; }

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

class ReaderTest : public ViewerTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderTest, ShowsLines) { EXPECT_EQ(AllLines(View(GetParam().bytes)), GetParam().lines); }

const std::string k300(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Viewer, ReaderTest,
    ::testing::Values(
        ReaderCase{"CrBeforeLfDropped", "one\r\ntwo\r\n", {"one", "two"}},
        ReaderCase{"LoneCrOfTheCreatingStructureShowsNothing", "\rHEADER\r\nbody\r\n", {"HEADER", "body"}},
        ReaderCase{"OutputOfAnEmptyRunHasNoLines", "\r\r", {}},
        ReaderCase{"LastLineWithoutLineFeed", "a\nlast", {"a", "last"}},
        ReaderCase{"TabsToNextMultipleOfEight", "a\tb\n12345678\tc\n\t\td\n",
                   {"a       b", "12345678        c", "                d"}},
        ReaderCase{"ColumnsCountCharactersNotBytes", "Zoë\tx\n", {"Zoë     x"}},
        ReaderCase{"TrailingEndOfFileMarkIgnored", "a\n\x1A", {"a"}},
        ReaderCase{"EndOfFileMarkInsideTextKept", "a\x1A" "b\n", {"a\x1A" "b"}},
        ReaderCase{"FormFeedShownAsBlank", "a\n\f\nb\fc\n", {"a", " ", "b c"}},
        ReaderCase{"LongLineCutAt255", k300 + "\nnext\n", {std::string(255, 'x'), "next"}},
        ReaderCase{"TabPastTheCutStopsAt255", std::string(250, 'y') + "\tz\n", {std::string(250, 'y') + "     "}},
        ReaderCase{"ThirdBlankLineInARowSkipped", "a\n\n\n\n\n\n\n\n\n\n\nb\n", {"a", "", "", "b"}},
        ReaderCase{"LinesOfBlanksCountAsBlank", "a\n   \n\t\n\f\n \r\nb\n\n", {"a", "   ", "        ", "b", ""}},
        ReaderCase{"EmptyFile", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, EmptyFileShowsBlankPageAndBothEnds) {
  Viewer& v = View("");
  for (int row = 0; row < Viewer::kPageLines; ++row) EXPECT_EQ(v.Row(row), std::u32string(80, U' '));
  EXPECT_EQ(v.RowsShown(), Rows(0, 0));
  v.Down();
  EXPECT_EQ(v.status(), kEndOfReport);
  v.PageDown();
  EXPECT_EQ(v.status(), kEndOfReport);
  EXPECT_EQ(v.top(), 1);
  v.Up();
  EXPECT_EQ(v.status(), kStartOfReport);
  v.Home();
  EXPECT_EQ(v.status(), "");  // every key clears the status first
}

TEST_F(ViewerTest, TenBlankLinesShowTwo) {
  Viewer& v = View("title\r\n" + std::string(10, '\n') + "after\r\n");
  EXPECT_EQ(ToUtf8(v.Row(0)).substr(0, 5), "title");
  EXPECT_EQ(v.Row(1), std::u32string(80, U' '));
  EXPECT_EQ(v.Row(2), std::u32string(80, U' '));
  EXPECT_EQ(ToUtf8(v.Row(3)).substr(0, 5), "after");
  EXPECT_EQ(v.RowsShown(), Rows(1, 4));
}

TEST_F(ViewerTest, PagingKeepsTheLastScreenFull) {
  Viewer& v = View(Numbered(100));
  std::vector<int64_t> tops;
  for (int i = 0; i < 5; ++i) {
    v.PageDown();
    tops.push_back(v.top());
  }
  EXPECT_EQ(tops, (std::vector<int64_t>{24, 47, 70, 78, 78}));
  EXPECT_EQ(v.status(), kEndOfReport);
  EXPECT_EQ(v.RowsShown(), Rows(78, 100));
  v.Down();
  EXPECT_EQ(v.top(), 78);
  EXPECT_EQ(v.status(), kEndOfReport);
  v.PageUp();
  EXPECT_EQ(v.top(), 55);
  v.Up();
  EXPECT_EQ(v.top(), 54);
  EXPECT_EQ(ToUtf8(v.Row(0)).substr(0, 7), "line 54");
  v.PageUp();
  v.PageUp();
  v.PageUp();
  EXPECT_EQ(v.top(), 1);
  EXPECT_EQ(v.status(), kStartOfReport);
  v.Bottom();
  EXPECT_EQ(v.top(), 78);
  EXPECT_EQ(v.status(), kEndOfReport);
  v.Top();
  EXPECT_EQ(v.top(), 1);
  EXPECT_EQ(v.status(), kStartOfReport);
}

TEST_F(ViewerTest, EndAndColumnSteps) {
  // Longest line on the page 132 characters (trailing blanks aside).
  std::string text = "short\n" + std::string(132, 'w') + "      \n" + Numbered(21) + Numbered(40, 200);
  Viewer& v = View(text);
  v.End();
  EXPECT_EQ(v.left(), 61);
  EXPECT_EQ(v.ColumnsShown(), std::make_pair(61, 140));
  EXPECT_EQ(v.Row(1), std::u32string(72, U'w') + std::u32string(8, U' '));
  v.Home();
  EXPECT_EQ(v.left(), 1);
  v.PageDown();  // 200-character lines: 200 - 0 - 69
  v.PageDown();
  v.End();
  EXPECT_EQ(v.left(), 131);

  v.Home();
  for (int i = 0; i < 17; ++i) v.Right();
  EXPECT_EQ(v.left(), 171);
  v.Right();
  EXPECT_EQ(v.left(), 181);
  v.Right();
  EXPECT_EQ(v.left(), 181);
  v.Left();
  EXPECT_EQ(v.left(), 171);
  for (int i = 0; i < 30; ++i) v.Left();
  EXPECT_EQ(v.left(), 1);
}

TEST_F(ViewerTest, EndOnShortAndFullWidthLines) {
  struct Case {
    int length;
    int left;
  } cases[] = {{0, 1}, {79, 1}, {80, 11}, {89, 11}, {255, 181}};
  for (const Case& c : cases) {
    Viewer& v = View(std::string(static_cast<std::size_t>(c.length), 'q') + "\n");
    v.End();
    EXPECT_EQ(v.left(), c.left) << "length " << c.length;
  }
}

TEST_F(ViewerTest, SearchFoundAndNotFound) {
  std::string text = Numbered(49) + "Call Mr. Näsström today\r\n" + Numbered(50);
  Viewer& v = View(text);
  v.SetSearchText(U"näSSTRÖM   ");
  EXPECT_EQ(v.search_text(), U"NÄSSTRÖM");
  ASSERT_TRUE(v.Search());
  EXPECT_EQ(v.status(), kFound);
  EXPECT_EQ(v.top(), 50);
  EXPECT_EQ(ToUtf8(v.Row(0)).substr(0, 9), "Call Mr. ");

  // Again: the search starts below the top line, so the same line is not found.
  ASSERT_TRUE(v.Search());
  EXPECT_EQ(v.status(), kNotFound);
  EXPECT_EQ(v.top(), 50);

  // Found within the last page (the second "line 45" is line 95 of 100): the
  // last page is shown whole.
  v.SetSearchText(U"line 45");
  ASSERT_TRUE(v.Search());
  EXPECT_EQ(v.status(), kFound);
  EXPECT_EQ(v.top(), 78);
  EXPECT_EQ(ToUtf8(v.Row(95 - 78)).substr(0, 7), "line 45");
  v.SetSearchText(U"   ");
  EXPECT_FALSE(v.Search());
}

TEST_F(ViewerTest, IndexIsLazyPrivateAndRemoved) {
  WriteAll("$T700000.TMP", "not ours");
  Viewer& v = View(Numbered(10000));
  std::string index = v.index_path();
  EXPECT_EQ(index, "$T700001.TMP");
  for (int row = 0; row < Viewer::kPageLines; ++row) v.Row(row);
  EXPECT_EQ(v.lines(), 4 * Viewer::kPageLines);  // the first page and three read ahead
  EXPECT_FALSE(v.end_known());
  v.Bottom();
  EXPECT_TRUE(v.end_known());
  EXPECT_EQ(v.lines(), 10000);
  // Every 32nd line's position: 313 records of 8 bytes.
  EXPECT_EQ(std::filesystem::file_size(index), (10000u + 31u) / 32u * 8u);
  EXPECT_EQ(ToUtf8(v.Row(22)).substr(0, 10), "line 10000");
  viewer_.reset();
  EXPECT_FALSE(std::filesystem::exists(index));
  EXPECT_EQ(testing::ReadFile("$T700000.TMP"), "not ours");
}

TEST_F(ViewerTest, FewBuffersStillGiveTheRightLines) {
  Viewer& v = View(Numbered(2000), ViewerOptions{.max_buffers = 2});
  for (int64_t n : {1, 1500, 700, 1, 1999, 23, 24, 1000}) {
    const std::u32string* line = v.Line(n);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(ToUtf8(*line), "line " + std::to_string(n));
  }
  EXPECT_LE(v.buffers(), 2);
  for (int64_t n = 2000; n >= 1; --n) {  // backwards, through the read-behind page
    ASSERT_EQ(ToUtf8(*v.Line(n)), "line " + std::to_string(n));
  }
}

// Every line the line rules give for text, the slow way.
std::vector<std::string> ExpectedLines(const std::string& text) {
  std::vector<std::string> expected;
  int blanks = 0;
  std::size_t from = 0;
  std::size_t size = text.size();
  if (size > 0 && text.back() == '\x1A') --size;
  while (from < size) {
    std::size_t lf = text.find('\n', from);
    if (lf >= size) lf = std::string::npos;
    std::string raw = text.substr(from, lf == std::string::npos ? size - from : lf - from);
    from = lf == std::string::npos ? size : lf + 1;
    if (lf == std::string::npos && raw.find_first_not_of('\r') == std::string::npos) break;
    if (IsBlankLine(raw) && ++blanks > 2) continue;
    if (!IsBlankLine(raw)) blanks = 0;
    expected.push_back(ToUtf8(DecodeLine(raw)));
  }
  return expected;
}

// Lines of every length and mix of blanks, CRs and text.
std::string MixedLines(int count, uint32_t seed) {
  std::string text;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < count; ++i) {
    int length = static_cast<int>(next() % 150);
    std::string line;
    for (int k = 0; k < length; ++k) {
      static const char kBytes[] = {' ', ' ', '\t', '\r', '\f', 'x', 'y'};
      line.push_back(next() % 4 == 0 ? kBytes[next() % 7] : ' ');
    }
    text += line + "\n";
  }
  return text;
}

// The index counts whole blocks at a time, and a long way on threads that
// read ahead in chunks: lines of every kind, across block and chunk edges,
// must come out as the line rules say, line for line, whether the index is
// built in one go or a page at a time.
TEST_F(ViewerTest, IndexAgreesWithTheLineRulesOnMixedText) {
  std::string small = MixedLines(3000, 7);
  // Runs of lines so short that a block of 64 bytes ends dozens of them,
  // with and without blank lines among them.
  uint32_t seed = 11;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    small += i % 500 < 250 ? "x\n" : ((seed >> 16) % 3 == 0 ? "\n" : "y\r\n");
  }
  // Several chunks: lines and blank lines longer than a chunk, a run of
  // CRs, thousands of line feeds in a row, all between ordinary lines.
  std::string large = MixedLines(4000, 3) + std::string(140000, ' ') + "\n" + MixedLines(2000, 5) +
                      std::string(140001, 'z') + "\r\n" + std::string(135000, '\r') + "\n" +
                      std::string(70000, '\n') + MixedLines(6000, 9) + std::string(129, '\r');
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"blank last line", small + "\r \r"},  // a last line of blanks without a line feed still counts
      {"CRs only last line", small + "\r\r"},
      {"large, CRs at the end", large},
      {"large, a last line and an end-of-file mark", large + "end\x1A"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> expected = ExpectedLines(c.text);
    Viewer& at_once = View(c.text);
    at_once.Bottom();
    const std::string index = testing::ReadFile(at_once.index_path());
    EXPECT_EQ(at_once.lines(), static_cast<int64_t>(expected.size())) << c.name;
    EXPECT_EQ(AllLines(at_once), expected) << c.name;
    ASSERT_TRUE(at_once.error().ok()) << c.name << ": " << at_once.error().error;
    // Stopping inside blocks and going on from there, a page at a time,
    // gives the same index; so does going to the end in one go from a
    // place inside a block.
    Viewer& in_steps = View(c.text);
    for (in_steps.PageDown(); in_steps.status() != kEndOfReport;) in_steps.PageDown();
    EXPECT_EQ(in_steps.lines(), static_cast<int64_t>(expected.size())) << c.name << ", a page at a time";
    EXPECT_EQ(testing::ReadFile(in_steps.index_path()), index) << c.name << ", a page at a time";
    Viewer& jump = View(c.text);
    for (int64_t n : {1, 40, 1000}) jump.Line(n);
    jump.Bottom();
    EXPECT_EQ(jump.lines(), static_cast<int64_t>(expected.size())) << c.name << ", from line 1000";
    EXPECT_EQ(testing::ReadFile(jump.index_path()), index) << c.name << ", from line 1000";
  }
}

// A file cut short while the viewer has it open: the lines past the cut
// cannot be read, which the viewer reports; it neither crashes nor shows
// lines that are no longer there.
TEST_F(ViewerTest, FileCutShortUnderTheViewerIsAnError) {
  const std::string text = Numbered(40000, 60);  // about 2.5 MB, read ahead in chunks
  for (std::uintmax_t cut : {std::uintmax_t{150000}, std::uintmax_t{1500000}}) {
    Viewer& v = View(text);
    EXPECT_EQ(ToUtf8(v.Row(0)).substr(0, 6), "line 1");
    std::filesystem::resize_file("REPORT.TXT", cut);
    v.Bottom();
    EXPECT_FALSE(v.error().ok()) << cut;
    EXPECT_NE(v.error().error.find("Cannot read the viewed file"), std::string::npos) << v.error().error;
    EXPECT_LT(v.lines(), 40000) << cut;
  }
}

// Moves of the viewer by key letter: d/u PgDn/PgUp, j/k Down/Up, B/T
// Ctrl-PgDn/Ctrl-PgUp, E/H End/Home; a digit repeats the next key that often.
void Paint(Viewer& v) {
  for (int row = 0; row < Viewer::kPageLines; ++row) v.Row(row);
}

void Press(Viewer& v, const std::string& keys) {
  int repeat = 0;
  for (char k : keys) {
    if (k >= '0' && k <= '9') {
      repeat = repeat * 10 + (k - '0');
      continue;
    }
    for (int i = 0; i < std::max(repeat, 1); ++i) {
      switch (k) {
        case 'd': v.PageDown(); break;
        case 'u': v.PageUp(); break;
        case 'j': v.Down(); break;
        case 'k': v.Up(); break;
        case 'B': v.Bottom(); break;
        case 'T': v.Top(); break;
        case 'E': v.End(); break;
        case 'H': v.Home(); break;
        default: ADD_FAILURE() << "no key " << k;
      }
      Paint(v);  // as the screen does after every key
    }
    repeat = 0;
  }
}

// Every row on screen against the line it should show.
void ExpectRowsMatch(Viewer& v, const std::vector<std::string>& lines, const std::string& what) {
  for (int row = 0; row < Viewer::kPageLines; ++row) {
    std::size_t n = static_cast<std::size_t>(v.top() + row);
    std::string want = n <= lines.size() ? lines[n - 1] : "";
    want = want.size() >= static_cast<std::size_t>(v.left()) ? want.substr(static_cast<std::size_t>(v.left() - 1)) : "";
    want.resize(Viewer::kColumns, ' ');
    ASSERT_EQ(ToUtf8(v.Row(row)), want) << what << ", row " << row << ", top " << v.top();
  }
}

std::vector<std::string> NumberedLines(int count, int width) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(static_cast<std::size_t>(width), '-');
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Moving back onto a line whose page was never loaded, while the line a page
// before it is in a buffer, shows that line, not a blank row.
TEST_F(ViewerTest, MovingBackShowsEveryLine) {
  struct Case {
    int length;
    const char* keys;
    int64_t top;
    int left;  // after the keys; End sets it from the lines shown
  };
  const std::vector<Case> cases = {
      {120, "Bk", 97, 1},
      {120, "B6k", 92, 1},
      {1036, "43dBk", 1013, 1},
      {1036, "43dBkE", 1013, 31},
      {1036, "Bu2k", 989, 1},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = NumberedLines(c.length, 100);
    Viewer& v = View(Joined(lines));
    Paint(v);
    Press(v, c.keys);
    std::string what = std::to_string(c.length) + " lines, " + c.keys;
    EXPECT_EQ(v.top(), c.top) << what;
    EXPECT_EQ(v.left(), c.left) << what;
    EXPECT_EQ(v.RowsShown(), Rows(c.top, c.top + Viewer::kPageLines - 1)) << what;
    ExpectRowsMatch(v, lines, what);
  }
}

// Random keys near and far from the end, every row checked after each key,
// with a single buffer, two, and the full 256, on reports short enough for
// the jumps to the end to leave unread lines behind the ones buffered.
TEST_F(ViewerTest, ARandomWalkShowsTheFileRowForRow) {
  for (int length : {120, 400, 1036}) {
    std::vector<std::string> lines;
    for (int i = 1; i <= length; ++i) {
      lines.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '='));
    }
    for (int buffers : {1, 2, 256}) {
      Viewer& v = View(Joined(lines), ViewerOptions{.max_buffers = buffers});
      Paint(v);
      uint32_t seed = 12345u + static_cast<uint32_t>(length * buffers);
      auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
      static const char kKeys[] = "ddduuukkkjjBBTEH";
      for (int step = 0; step < 300; ++step) {
        char key = kKeys[next() % (sizeof kKeys - 1)];
        Press(v, std::string(1, key));
        ExpectRowsMatch(v, lines, std::to_string(length) + " lines, " + std::to_string(buffers) + " buffers, step " +
                                      std::to_string(step) + " key " + key);
        if (::testing::Test::HasFatalFailure()) return;
      }
      EXPECT_LE(v.buffers(), buffers);
    }
  }
}

TEST_F(ViewerTest, MissingFileOpensNothing) {
  ViewerOpened opened = Viewer::Open("NO_SUCH.TXT", Numbers({700000}));
  EXPECT_EQ(opened.failure, ViewerOpened::kNoText);
  EXPECT_EQ(opened.viewer, nullptr);
  EXPECT_FALSE(std::filesystem::exists("$T700000.TMP"));
}

}  // namespace
}  // namespace brinmore::output
