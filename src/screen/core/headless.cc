/*
 * Plays a terminal without one: it feeds scripted keys to the program and keeps the last presented
 * screen for inspection. Type turns a script into key codes and pause marks at the back of
 * script_, while ReadKey and KeyWaiting work from its front. Present replaces grid_, which Text,
 * Row and Attributes then render, so they show the state as of the latest Present. Suspend and
 * Resume only record that they were called.
 */
#include "screen/headless.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "text/text.h"

namespace brinmore::screen {
namespace {

// The size must equal the number of entries. A larger one would leave pairs with an empty name,
// and {} in a script would match one of them instead of throwing.
constexpr std::array<std::pair<std::string_view, KeyCode>, 34> kNames{{
    {"Esc", kEsc},           {"Enter", kEnter},         {"Backspace", kBackspace},
    {"Tab", kTab},           {"Home", kHome},           {"Up", kUp},
    {"PgUp", kPgUp},         {"Left", kLeft},           {"Right", kRight},
    {"End", kEnd},           {"Down", kDown},           {"PgDn", kPgDn},
    {"Ins", kIns},           {"Del", kDel},             {"Shift-Tab", kShiftTab},
    {"Ctrl-Esc", kCtrlEsc},  {"Ctrl-Enter", kCtrlEnter}, {"Ctrl-Home", kCtrlHome},
    {"Ctrl-PgUp", kCtrlPgUp}, {"Ctrl-Left", kCtrlLeft}, {"Ctrl-Right", kCtrlRight},
    {"Ctrl-End", kCtrlEnd},  {"Ctrl-PgDn", kCtrlPgDn},  {"Space", U' '},
    {"F1", kF1},             {"F2", kF2},               {"F3", kF3},
    {"F4", kF4},             {"F5", kF5},               {"F6", kF6},
    {"F7", kF7},             {"F8", kF8},               {"F9", kF9},
    {"F10", kF10},
}};

KeyCode NamedKey(std::string_view name) {
  for (const auto& [n, code] : kNames)
    if (n == name) return code;
  // Names in the table match case-sensitively and win first; what remains is Ctrl- plus one ASCII
  // letter of either case, such as Ctrl-a, exactly six characters long.
  if (name.size() == 6 && name.substr(0, 5) == "Ctrl-") {
    const char c = name[5];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return CtrlKey(c);
  }
  throw std::invalid_argument("unknown key name in script: {" + std::string(name) + "}");
}

}  // namespace

// Plain characters become one key each, {Name} a named key and {{ a literal brace: a{{{F1} queues
// a, { and F1. A bad name throws midway, leaving the keys before it queued.
void HeadlessBackend::Type(std::string_view script) {
  const std::u32string text = FromUtf8(script);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'{') {
      if (i + 1 < text.size() && text[i + 1] == U'{') {
        script_.push_back(KeyOfChar(U'{'));
        ++i;
        continue;
      }
      const std::size_t close = text.find(U'}', i);
      if (close == std::u32string::npos) throw std::invalid_argument("unclosed { in key script");
      const std::string name = ToUtf8(text.substr(i + 1, close - i - 1));
      // Pause has no entry in kNames, so it must be caught before NamedKey, which would throw on
      // it.
      if (name == "Pause") {
        Pause();
      } else {
        script_.push_back(NamedKey(name));
      }
      // Leaves i on the closing brace; the loop's own increment then steps past it.
      i = close;
    } else {
      script_.push_back(KeyOfChar(c));
    }
  }
}

int HeadlessBackend::keys_left() const {
  int n = 0;
  for (KeyCode k : script_)
    if (k != kPauseMark) ++n;
  return n;
}

std::string HeadlessBackend::Text() const {
  std::string out;
  out.reserve(kRows * (kCols + 1));
  for (const auto& row : grid_) {
    for (const Cell& cell : row) out += ToUtf8(cell.ch);
    out += '\n';
  }
  return out;
}

// Rows count from 1, unlike the index into grid_. A row out of range gives an empty string, as
// does a blank one.
std::string HeadlessBackend::Row(int row) const {
  if (row < 1 || row > kRows) return {};
  std::u32string text;
  for (const Cell& cell : grid_[row - 1]) text += cell.ch;
  return ToUtf8(TrimRight(text));
}

std::string HeadlessBackend::Attributes() const {
  std::string out;
  char hex[3];
  for (const auto& row : grid_) {
    for (const Cell& cell : row) {
      std::snprintf(hex, sizeof hex, "%02x", cell.attr);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

void HeadlessBackend::Present(const Grid& grid, int cursor_row, int cursor_col, bool cursor_visible) {
  grid_ = grid;
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
  ++presents_;
}

// A negative timeout means wait for a key: pauses are skipped, and an empty script throws because
// no key could ever come. A timed read uses up one pause and reports kNoKey, so for {Pause}x the
// first gives kNoKey and the second x.
KeyCode HeadlessBackend::ReadKey(int timeout_ms) {
  if (timeout_ms >= 0) {
    // A timed read at a pause: the user typed nothing in time.
    if (script_.empty()) return kNoKey;
    if (script_.front() == kPauseMark) {
      script_.pop_front();
      return kNoKey;
    }
  }
  while (!script_.empty() && script_.front() == kPauseMark) script_.pop_front();
  if (script_.empty()) throw KeyScriptExhausted();
  const KeyCode k = script_.front();
  script_.pop_front();
  return k;
}

// Only looks: a pause in front hides the keys behind it until ReadKey removes it.
bool HeadlessBackend::KeyWaiting() { return !script_.empty() && script_.front() != kPauseMark; }

void HeadlessBackend::Suspend() {
  suspended_ = true;
  ++suspends_;
}

void HeadlessBackend::Resume() {
  suspended_ = false;
  ++resumes_;
}

}  // namespace brinmore::screen
