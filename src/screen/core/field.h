// The fields of a window, private to the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen/text_editor.h"

namespace brinmore::screen {

enum class FieldKind { kHidden, kEntry, kDisplay, kMenu, kList, kPause, kText };

struct Window::Field {
  FieldKind kind;
  int row;  // window coordinates
  int col;
  int width = 1;
  Picture picture = Picture::String(1);
  Binding var;
  std::string help;
  uint8_t attr = 0;

  // Entry: what the field shows, the cursor in it (0..width), whether the
  // user changed it since it was loaded, and whether it is still taken whole
  // by the first character typed (just entered, nothing edited yet).
  std::u32string buffer;
  int cursor = 0;
  bool dirty = false;
  bool fresh = false;
  // A scrolling entry: the cells it shows (0: width, an ordinary entry) and
  // the first character shown.
  int view = 0;
  int offset = 0;
  // A date: the digits typed one after another into its year, which may be
  // four while the field shows the last two; and why the value was refused
  // when the picture alone cannot say.
  std::u32string year;
  std::u32string why;

  // Menu: items and the bar's item (1-based); list: rows and the bar's row.
  std::vector<std::u32string> items;
  MenuOptions menu;
  ListOptions list;
  std::vector<std::u32string> rows;
  int filled = 0;
  int bar = 1;

  std::u32string prompt;
  std::unique_ptr<TextEditor> editor;
  bool editor_dirty = false;
};

}  // namespace brinmore::screen
