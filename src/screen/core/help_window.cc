// F1: the help window, drawn by the engine itself.
#include <algorithm>

#include "screen/core/field.h"
#include "screen/help.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

constexpr int kHelpWidth = 74;  // text columns inside the help window (78 wide with its frame, 80 with the shadow)
constexpr uint8_t kHelpAttr = Attr(kWhite, kBlue);
constexpr uint8_t kHelpBorder = Attr(kLightCyan, kBlue);
// The engine's own pages: the keys of every screen, and of a memo.
constexpr std::string_view kKeysHelp = "KEYS";
// Both page names must stay in upper case, because HelpFor compares them with Upper(shown).
constexpr std::string_view kMemoHelp = "MEMO";

// Wraps a line at blanks to width; a word longer than width is cut.
void Wrap(std::u32string_view line, std::size_t width, std::vector<std::u32string>& out) {
  // Leading blanks survive on the first row only; continued rows start at their first word.
  std::u32string rest = TrimRight(line);
  if (rest.empty()) {
    out.emplace_back();
    return;
  }
  while (rest.size() > width) {
    // The search includes index width itself, so a word ending exactly at the edge stays whole: at
    // width 10, "0123456789 abc" breaks after the 9. A blank at index 0 can't serve as the cut,
    // since nothing would be erased and the loop would never end.
    std::size_t cut = rest.rfind(U' ', width);
    if (cut == std::u32string::npos || cut == 0) cut = width;
    out.push_back(TrimRight(rest.substr(0, cut)));
    rest.erase(0, cut);
    const auto first = rest.find_first_not_of(U' ');
    rest.erase(0, first == std::u32string::npos ? rest.size() : first);
  }
  out.push_back(rest);
}

}  // namespace

// Tries two topics in order: field_help, or the current field's own help when that is empty, then
// the window's. The first one found in the help file is wrapped and shown in a box that runs its
// own key loop until closed. If the file or both topics are missing, a notice appears instead.
// field_ counts from 1, and a value out of range means no current field.
void Screen::HelpFor(const Window* win, std::string_view field_help) {
  std::string first(field_help);
  if (first.empty() && win != nullptr && win->field_ >= 1 && win->field_ <= win->field_count())
    first = win->fields_[static_cast<std::size_t>(win->field_ - 1)]->help;
  const std::string second = win != nullptr ? win->help() : std::string();
  // A one-line notice in place of help; any key closes it.
  auto notice = [this](std::u32string_view message) {
    // The 4 extra columns are the frame and one blank on each side, which is why the text starts
    // at column 3.
    const int width = std::min<int>(static_cast<int>(message.size()) + 4, kCols);
    Window win(*this, {.row = 11, .col = 0, .rows = 3, .cols = width, .attr = kHelpAttr,
                       .border = Border::kDouble, .border_attr = kHelpBorder, .title = U"Help"});
    win.Write(2, 3, message);
    HideCursor();
    (void)ReadRaw();
  };
  const std::string path = HelpPath();
  const auto help = LoadHelp();
  if (!help) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path serves as the
    // name.
    const std::string base = path.substr(path.rfind('/') + 1);
    notice(base.empty() ? U"Help is not available: no help file was named."
                        : FromUtf8("Help is not available: the help file " + base + " is missing."));
    return;
  }
  // Points into help, which therefore has to stay alive while text is used.
  const std::vector<std::u32string>* text = nullptr;
  std::string shown;
  if (!first.empty() && (text = help->Find(first)) != nullptr) shown = first;
  if (text == nullptr && !second.empty() && (text = help->Find(second)) != nullptr) shown = second;
  if (text == nullptr) {
    const std::string which = !first.empty() ? first : second;
    notice(which.empty() ? U"No help is available here."
                                : FromUtf8("No help is available for " + which + "."));
    return;
  }
  std::vector<std::u32string> lines;
  for (const auto& line : *text) Wrap(line, kHelpWidth, lines);
  if (lines.empty()) lines.emplace_back();

  // With its two frame rows the box is at most kRows - 2 high; longer texts scroll.
  const int shown_rows = std::min<int>(static_cast<int>(lines.size()), kRows - 4);
  std::size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line.size());
  // The floor of 40 leaves room for the longest hint: 35 characters in a 44-column box start at
  // column 8.
  const int width = std::max<int>(static_cast<int>(widest), 40) + 4;
  Window box(*this, {.row = 0, .col = 0, .rows = shown_rows + 2, .cols = width, .attr = kHelpAttr,
                     .border = Border::kDouble, .border_attr = kHelpBorder,
                     .title = U"Help", .shadow = true});
  // F1 here leads on to the keys of every screen (the fallback bindings
  // among them), by way of the memo keys when the cursor is in a memo.
  const bool in_memo = win != nullptr && win->field_ >= 1 && win->field_ <= win->field_count() &&
                       win->fields_[static_cast<std::size_t>(win->field_ - 1)]->kind == FieldKind::kText;
  // The chain is topic, then MEMO if the cursor is in a memo, then KEYS, where it ends. That
  // bounds the recursion below to three open boxes. A page the file lacks is dropped, and F1 then
  // does nothing here.
  std::string keys_page;
  if (Upper(shown) == kMemoHelp) keys_page = kKeysHelp;
  else if (Upper(shown) != kKeysHelp) keys_page = in_memo ? kMemoHelp : kKeysHelp;
  if (!keys_page.empty() && help->Find(keys_page) == nullptr) keys_page.clear();
  const bool paged = static_cast<int>(lines.size()) > shown_rows;
  {
    std::u32string hint = paged ? U" PgUp/PgDn  " : U" ";
    if (!keys_page.empty()) hint += U"F1 Keys  ";
    hint += U"Esc to return ";
    box.Write(box.rows(), std::max(2, width - static_cast<int>(hint.size()) - 1), hint, kHelpBorder);
  }
  HideCursor();
  int top = 0;
  // Never negative, as shown_rows is at most the line count. Each move below clamps top to
  // 0..last_top, which keeps lines[top + r] in range: with 30 lines in 21 rows, last_top is 9 and
  // PgDn from 0 lands on 9.
  const int last_top = static_cast<int>(lines.size()) - shown_rows;
  for (;;) {
    // Clears the inside of the frame first, or a shorter line would leave the tail of the one it
    // replaces.
    box.Blank(2, 2, shown_rows + 1, width - 1);
    for (int r = 0; r < shown_rows; ++r)
      box.Write(r + 2, 3, lines[static_cast<std::size_t>(top + r)]);
    Refresh();
    const KeyCode k = ReadRaw();
    if (k == kEsc || k == kEnter || k == kCtrlEsc) return;
    if (k == kF1 && !keys_page.empty()) {
      // Opens the next page on top of this one. Closing it comes back here with top unchanged, so
      // the reader's place is kept.
      HelpFor(nullptr, keys_page);
      HideCursor();
      continue;
    }
    if (k == kPgDn) top = std::min(top + shown_rows, last_top);
    else if (k == kPgUp) top = std::max(top - shown_rows, 0);
    else if (k == kDown) top = std::min(top + 1, last_top);
    else if (k == kUp) top = std::max(top - 1, 0);
    else if (k == kHome || k == kCtrlHome) top = 0;
    else if (k == kEnd || k == kCtrlEnd) top = last_top;
  }
}

// Without a window there is no second topic to fall back on and no memo page in the F1 chain.
void Screen::ShowHelp(std::string_view name) { HelpFor(nullptr, name); }

}  // namespace brinmore::screen
