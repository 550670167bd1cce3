// The menu machinery shared by every menu of the program.
//
// A menu is a MenuMember (a description filled with designated initialisers)
// handed to RunMenu, which opens the window, lays out the fields and runs the
// loop until the user leaves:
//
//   void HOT_MENU(Program& p) {
//     menu::RunMenu(p, {
//         .window = {.row = 4, .col = 53, .rows = 8, .cols = 28,
//                    .border = screen::Border::kDouble, .title = U"Hot List",
//                    .help = "HOT_MENU"},
//         .at = {4, 4},
//         .items = {{.text = U"View Current Hot List", .procedure = proc::HOT_TBL},
//                   {.text = U"Build New Hot List", .procedure = proc::HOTBUILD}},
//     });
//   }
//
// Field numbers: 1 .. h the hidden fields that catch keys (Esc arrives in
// field 1), then the menu. Backing out of the menu into a hidden field other
// than the first goes on to the menu, unless the key was Esc (then to the
// field before it).
//
// Choosing an item (Enter on it, or a key taking kChoose) runs it: its
// procedure by name, or its hook. ACTION is the same after the item as
// before it, whatever the item leaves behind; zero_action sets it to 0 for
// the item itself, so that a list behind the menu opens in its normal mode
// whatever request the menu's caller was working on. The menu stays open
// for the next choice with the bar on the same item, unless the member says
// otherwise or the item is one that leaves ("Quit").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen/screen.h"
#include "shell/program.h"

namespace brinmore::menu {

class Menu;

// A hook of the member's own: an item's work, a drawing, a refresh.
using Hook = std::function<void(Menu&)>;

struct MenuItem {
  std::u32string text;
  ProcName procedure;  // called by name; empty: run the hook
  Hook run;
  bool leaves = false;  // choosing the item closes the menu and runs nothing
};

// What a key the menu takes does, wherever the cursor is.
enum class KeyUse {
  kCalendar,       // POPCAL with ACTION kept around it; the bar stays
  kCall,           // the key's procedure with ACTION kept around it; the bar stays
  kChoose,         // takes the field; on the menu it runs the highlighted item
  kChooseAndBack,  // as kChoose, the cursor first moved back one field (not in field 1)
  kStay,           // takes every field, runs nothing
  kLeave,          // closes the menu
};

struct MenuKey {
  screen::KeyCode key = screen::kNoKey;
  KeyUse use = KeyUse::kStay;
  ProcName procedure = {};  // for kCall
};

// The keys of every pop-up menu: F2 the calendar, Tab and Shift-Tab choose,
// Ctrl-Enter runs nothing, Ctrl-Esc leaves.
std::vector<MenuKey> StandardKeys();

struct Position {
  int row = 1;
  int col = 1;
};

struct MenuMember {
  screen::WindowOptions window;
  // The hidden fields ahead of the menu (at least one).
  std::vector<Position> hidden = {{1, 1}};
  Position at;               // the menu's first item, in window coordinates
  screen::MenuOptions menu;  // item width, layout, colours
  std::vector<MenuItem> items;
  std::vector<MenuKey> keys = StandardKeys();
  bool esc_leaves = true;  // false: Esc is dropped and only an item leaves
  bool stays_open = true;  // false: the menu closes after any item
  bool zero_action = false;
  // Drawing that is not a field (boxes, fixed texts), once the window opens.
  Hook paint;
  // Before every wait for a key: values that change while the menu is open.
  Hook before_key;
};

// Runs the menu until the user leaves it.
void RunMenu(Program& p, const MenuMember& member);

// The running menu, as the member's hooks see it.
class Menu {
 public:
  Program& p() { return p_; }
  screen::Window& window() { return window_; }
  const MenuMember& member() const { return member_; }
  int menu_field() const { return menu_field_; }

 private:
  friend void RunMenu(Program& p, const MenuMember& member);
  Menu(Program& p, const MenuMember& member);
  enum class Outcome { kGoOn, kLeave };
  void Run();
  const MenuKey* Taken(screen::KeyCode key) const;
  Outcome HandleField(bool back);
  void RunItem(const MenuItem& item);

  Program& p_;
  const MenuMember& member_;
  screen::Window window_;
  int menu_field_ = 0;
};

}  // namespace brinmore::menu
