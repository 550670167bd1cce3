/*
 * Runs one menu from opening to leaving. The window is laid out once; then a loop waits for a key,
 * gives the member's key table the first say and passes what remains to the field handler. Both go
 * by the window's current field and by the number of the menu field, which follows the hidden
 * ones. A key's use either ends the turn at once or falls through to the choice, and a chosen item
 * runs under a guard that keeps ACTION.
 */
#include "machinery/menu/menu.h"

#include "machinery/action.h"

namespace brinmore::menu {

using machinery::KeepAction;

std::vector<MenuKey> StandardKeys() {
  return {{screen::kF2, KeyUse::kCalendar},
          {screen::kTab, KeyUse::kChoose},
          {screen::kShiftTab, KeyUse::kChooseAndBack},
          {screen::kCtrlEnter, KeyUse::kStay},
          {screen::kCtrlEsc, KeyUse::kLeave}};
}

void RunMenu(Program& p, const MenuMember& member) {
  Menu menu(p, member);
  menu.Run();
}

Menu::Menu(Program& p, const MenuMember& member) : p_(p), member_(member), window_(p.screen, member.window) {}

// The first entry for a key wins, so a later duplicate has no effect. Null leaves the key to
// HandleField.
const MenuKey* Menu::Taken(screen::KeyCode key) const {
  for (const MenuKey& k : member_.keys)
    if (k.key == key) return &k;
  return nullptr;
}

void Menu::Run() {
  if (member_.paint) member_.paint(*this);
  for (const Position& h : member_.hidden) window_.AddHidden(h.row, h.col);
  std::vector<std::u32string> texts;
  texts.reserve(member_.items.size());
  for (const MenuItem& item : member_.items) texts.push_back(item.text);
  // The menu keeps no variable: the bar stays on the item the user left it
  // on, through the calendar and every item run.
  menu_field_ = window_.AddMenu(member_.at.row, member_.at.col, std::move(texts), {}, member_.menu);
  window_.HideCursor();
  window_.Select(menu_field_);

  for (;;) {
    if (member_.before_key) member_.before_key(*this);
    window_.ClearAlerts();
    for (const MenuKey& k : member_.keys) window_.Alert(k.key);
    window_.Accept();

    const int field = window_.field();
    bool back = false;
    if (const MenuKey* taken = Taken(window_.key())) {
      switch (taken->use) {
        case KeyUse::kCalendar:
        case KeyUse::kCall: {
          // The guard ends with this block, at the continue, so ACTION is back before the next
          // before_key and wait.
          KeepAction keep(p_);
          p_.Call(taken->use == KeyUse::kCall ? taken->procedure : proc::POPCAL);
          window_.Select(screen::kCurrentField);
          continue;
        }
        case KeyUse::kLeave:
          return;
        case KeyUse::kStay:
          window_.Update();
          window_.Select(screen::kCurrentField);
          continue;
        case KeyUse::kChoose:
          window_.Update(field, field);
          break;
        case KeyUse::kChooseAndBack:
          // In field 1 there is no field to move back to: the key changes nothing here and
          // HandleField sends the cursor on to the menu.
          if (field != 1) {
            window_.Update(field, field);
            window_.Select(screen::kPreviousField);
            // Without this flag HandleField would select the menu again after the item and undo
            // the move back.
            back = true;
          }
          break;
      }
    }
    if (HandleField(back) == Outcome::kLeave) return;
  }
}

Menu::Outcome Menu::HandleField(bool back) {
  const int field = window_.field();
  const screen::KeyCode key = window_.key();
  if (field == 1) {
    if (key == screen::kEsc && member_.esc_leaves) return Outcome::kLeave;
    window_.Select(menu_field_);
    return Outcome::kGoOn;
  }
  if (field < menu_field_) {
    // A hidden field after the first: Esc goes on back, anything else
    // returns to the menu.
    window_.Select(key == screen::kEsc ? field - 1 : menu_field_);
    return Outcome::kGoOn;
  }
  if (field != menu_field_) return Outcome::kGoOn;
  const int chosen = window_.choice(menu_field_);
  // Choices count from 1: with three items, 1 to 3 pass and become indexes 0 to 2, while 0 or 4
  // only puts the cursor back on the menu.
  if (chosen < 1 || chosen > static_cast<int>(member_.items.size())) {
    window_.Select(menu_field_);
    return Outcome::kGoOn;
  }
  const MenuItem& item = member_.items[static_cast<std::size_t>(chosen - 1)];
  if (item.leaves) return Outcome::kLeave;
  RunItem(item);
  if (!member_.stays_open) return Outcome::kLeave;
  // Chosen with the cursor moved back: the next wait starts in the field
  // before the menu, which hands over to the menu again.
  if (!back) window_.Select(menu_field_);
  return Outcome::kGoOn;
}

void Menu::RunItem(const MenuItem& item) {
  // Built before zero_action overwrites ACTION, since the value to bring back is the one the menu
  // was entered with.
  KeepAction keep(p_);
  if (member_.zero_action) p_.ACTION = action::kNone;
  if (!item.procedure.empty()) {
    p_.Call(item.procedure);
  } else if (item.run) {
    item.run(*this);
  }
}

}  // namespace brinmore::menu
