#include "letters/view.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "record/record.h"
#include "screen/help.h"
#include "screen/screen.h"
#include "text/text.h"
#include "letters/print.h"
#include "output/viewer/viewer.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore::letters {
namespace {

using screen::KeyCode;

constexpr uint8_t kTextAttr = screen::Attr(screen::kLightGrey, screen::kBlue);
constexpr uint8_t kBarAttr = screen::kBlackOnGrey;
constexpr int kSearchWidth = 25;

// The row-1 prompt. Returns false when the user left it with Esc (the
// search text is then cleared), true with the text typed otherwise.
bool AskSearchText(Program& p, std::u32string& text) {
  screen::Window win(p.screen, {.row = 1, .col = 1, .rows = 1, .cols = 80, .attr = kBarAttr, .help = "VIEW_SEARCH"});
  win.Write(1, 2, U"Search for:");
  std::u32string typed = Fit(text, kSearchWidth);
  win.AddEntry(1, 13, screen::Picture::String(kSearchWidth, true), screen::Binding(typed, kSearchWidth),
               {.help = "VIEW_SEARCH"});
  win.Alert(screen::kCtrlEsc);
  win.Accept();
  if (win.key() == screen::kEsc || win.key() == screen::kCtrlEsc) {
    text.clear();
    return false;
  }
  text = TrimRight(typed);
  return true;
}

// The key help: the text of the viewer's help section in a 21 x 50 window.
void ShowKeyHelp(Program& p) {
  screen::Window win(p.screen, {.row = 3, .col = 17, .rows = 21, .cols = 50, .attr = screen::kYellowOnBlue,
                                .border = screen::Border::kDouble, .title = U"Help", .shadow = true});
  win.Alert(screen::kF1);  // F1 here is a key like any other: it closes the window
  const auto help = p.screen.LoadHelp();
  const std::vector<std::u32string>* lines = help ? help->Find("VIEW_") : nullptr;
  if (lines == nullptr) {
    win.Write(2, 3, U"Help is not available.");
  } else {
    int row = 2;
    for (const std::u32string& line : *lines) {
      if (row > win.rows() - 1) break;
      win.Write(row++, 3, Fit(line, static_cast<std::size_t>(win.cols() - 4)));
    }
  }
  win.HideCursor();
  p.screen.Refresh();
  win.Accept();
}

std::u32string Figures(int64_t first, int64_t last) {
  return FromUtf8(std::to_string(first) + "-" + std::to_string(last));
}

class ViewScreen {
 public:
  ViewScreen(Program& p, output::Viewer& viewer)
      : p_(p), viewer_(viewer),
        win_(p.screen, {.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kTextAttr, .help = "VIEW_"}) {
    win_.Write(1, 1, std::u32string(80, U' '), kBarAttr);
    win_.Write(25, 1, std::u32string(80, U' '), kBarAttr);
    win_.Write(25, 2, U"Rows", kBarAttr);
    win_.Write(25, 53, U"\u2190\u2195\u2192", kBarAttr);
    win_.Write(25, 56, U"-Move", kBarAttr);
    win_.Write(25, 63, U"Esc", kBarAttr);
    win_.Write(25, 66, U"-Exit", kBarAttr);
    win_.Write(25, 73, U"F1", kBarAttr);
    win_.Write(25, 75, U"-Help", kBarAttr);
    win_.HideCursor();
    viewer_.set_show_status([this](std::string_view text) {
      ShowStatus(text);
      p_.screen.Refresh();
    });
  }
  ~ViewScreen() { viewer_.set_show_status({}); }

  screen::Window& window() { return win_; }

  void ShowStatus(std::string_view text) {
    win_.Write(1, 2, Fit(FromUtf8(text), 78), kBarAttr);
  }

  void Draw() {
    for (int r = 0; r < output::Viewer::kPageLines; ++r) win_.Write(r + 2, 1, viewer_.Row(r), kTextAttr);
    ShowStatus(viewer_.status());
    // The row figures have 12 places; a report of 100,000 lines and more
    // needs more, and a cut number would be a wrong one: "Columns" and its
    // figures then move right by what is missing (there is room up to the
    // arrows at column 53).
    const auto [first, last] = viewer_.RowsShown();
    const std::u32string rows = Figures(first, last);
    const int shift = std::clamp(static_cast<int>(rows.size()) - 12, 0, 17);
    win_.Write(25, 7, Fit(rows, static_cast<std::size_t>(12 + shift)), kBarAttr);
    const auto [left, right] = viewer_.ColumnsShown();
    win_.Write(25, 19 + shift, U" Columns", kBarAttr);
    win_.Write(25, 27 + shift, Fit(U" " + Figures(left, right), static_cast<std::size_t>(25 - shift)), kBarAttr);
    p_.screen.Refresh();
  }

 private:
  Program& p_;
  output::Viewer& viewer_;
  screen::Window win_;
};

// A viewer error is a failing file operation: the common error check ends
// the program with it.
void FatalViewerError(Program& p) {
  p.engine.SetError(record::kIoError);
  CHKERR(p, BRINMORE_HERE);
}

}  // namespace

void VIEW_(Program& p, std::u32string_view file) {
  std::filesystem::path path(ToUtf8(TrimRight(file)));
  if (path.is_relative()) path = p.directory() / path;
  output::ViewerOpened opened = output::Viewer::Open(path.string(), ProgramRandom(p), {.index_dir = p.directory().string()});
  if (opened.failure == output::ViewerOpened::kNoText) return;
  if (opened.failure == output::ViewerOpened::kNoIndex) {
    FatalViewerError(p);
    return;
  }
  output::Viewer& viewer = *opened.viewer;
  ViewScreen view(p, viewer);
  screen::Window& win = view.window();
  win.Alert(screen::kF1);

  // Asks for a text when needed (always for a new search) and looks for it.
  auto search = [&](bool ask) {
    if (ask || viewer.search_text().empty()) {
      std::u32string text = viewer.search_text();
      const bool typed = AskSearchText(p, text);
      viewer.SetSearchText(text);
      viewer.ClearStatus();
      if (!typed || viewer.search_text().empty()) return;
    }
    viewer.Search();
  };

  view.Draw();
  for (;;) {
    if (!viewer.error().ok()) FatalViewerError(p);
    win.Accept();
    const KeyCode key = win.key();
    switch (key) {
      case screen::kEsc:
      case screen::kCtrlEsc: return;
      case screen::kUp: viewer.Up(); break;
      case screen::kDown: viewer.Down(); break;
      case screen::kPgUp: viewer.PageUp(); break;
      case screen::kPgDn: viewer.PageDown(); break;
      case screen::kCtrlPgUp: viewer.Top(); break;
      case screen::kCtrlPgDn: viewer.Bottom(); break;
      case screen::kHome: viewer.Home(); break;
      case screen::kEnd: viewer.End(); break;
      case screen::kRight: viewer.Right(); break;
      case screen::kLeft: viewer.Left(); break;
      case screen::kF1:
        viewer.ClearStatus();
        ShowKeyHelp(p);
        break;
      default:
        // The help names the search keys S and N: the plain letters search
        // as well as Ctrl-S and Ctrl-N, and / as pagers have it.
        if (key == screen::CtrlKey('S') || key == 'S' || key == 's' || key == '/') {
          search(true);
        } else if (key == screen::CtrlKey('N') || key == 'N' || key == 'n') {
          search(false);
        } else {
          viewer.ClearStatus();
        }
        break;
    }
    if (!viewer.error().ok()) FatalViewerError(p);
    view.Draw();
  }
}

}  // namespace brinmore::letters
