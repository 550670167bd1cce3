#include <algorithm>
#include <array>

#include "screen/core/field.h"
#include "screen/palette.h"
#include "text/dates.h"
#include "text/text.h"

namespace brinmore::screen {
namespace {

bool IsForwardKey(KeyCode k) { return k == kEnter || k == kTab || k == kDown; }
bool IsBackKey(KeyCode k) { return k == kEsc || k == kUp || k == kShiftTab; }

int MenuWidth(const Window::Field& f) {
  if (f.menu.width > 0) return f.menu.width;
  std::size_t w = 1;
  for (const auto& item : f.items) w = std::max(w, item.size());
  return static_cast<int>(w);
}

bool SameText(std::u32string_view a, std::u32string_view b) { return TrimRight(a) == TrimRight(b); }

// Window column of menu item i (0-based).
int MenuItemCol(const Window::Field& f, std::size_t i, int width) {
  const std::vector<int>& at = f.menu.columns;
  if (i < at.size()) return at[i];
  if (!f.menu.horizontal) return f.col;
  if (at.empty()) return f.col + static_cast<int>(i) * (width + f.menu.gap);
  return at.back() + static_cast<int>(i - at.size() + 1) * (width + f.menu.gap);
}

// The items of a menu without the focus: its choice stands out from the
// rest, and the rest stay readable. The rest are dimmed (a bright colour
// loses its brightness, a dark one becomes dark grey) where that still
// reads against the background; where it would not (dark grey on blue),
// they keep the field's colour and the choice is brightened instead.
uint8_t Dimmed(uint8_t attr) {
  const uint8_t fg = attr & 0x0f;
  const uint8_t bg = attr >> 4;
  const uint8_t dim = fg >= 8 ? fg - 8 : kDarkGrey;
  return dim != bg && Contrast(dim, bg) >= kReadableContrast ? Attr(dim, bg) : attr;
}

uint8_t ChoiceUnfocused(uint8_t attr) {
  if (Dimmed(attr) != attr) return attr;
  const uint8_t fg = attr & 0x0f;
  const uint8_t bg = attr >> 4;
  const uint8_t bright = fg | 0x08;
  return bright != fg && Contrast(bright, bg) > Contrast(fg, bg) ? Attr(bright, bg) : attr;
}

int MenuItemRow(const Window::Field& f, std::size_t i) {
  if (f.menu.horizontal) return f.row;
  const std::vector<int>& at = f.menu.rows;
  if (at.empty()) return f.row + static_cast<int>(i);
  if (i < at.size()) return at[i];
  return at.back() + static_cast<int>(i - at.size() + 1);
}

}  // namespace

// ---- Declaring fields ------------------------------------------------------

int Window::AddField(std::unique_ptr<Field> f) {
  fields_.push_back(std::move(f));
  Field& added = *fields_.back();
  Load(added);
  Draw(added, false);
  return field_count();
}

int Window::AddHidden(int row, int col, std::string help) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kHidden;
  f->row = row;
  f->col = col;
  f->help = std::move(help);
  f->attr = color_;
  return AddField(std::move(f));
}

int Window::AddEntry(int row, int col, const Picture& picture, Binding var, EntryOptions options) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kEntry;
  f->row = row;
  f->col = col;
  f->picture = picture.editable() ? picture : Picture::String(picture.width());
  f->width = f->picture.width();
  f->var = var;
  f->help = std::move(options.help);
  f->attr = options.attr.value_or(color_);
  return AddField(std::move(f));
}

int Window::AddScrollEntry(int row, int col, int width, const Picture& picture, Binding var,
                           EntryOptions options) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kEntry;
  f->row = row;
  f->col = col;
  f->picture = Picture::String(picture.width(), picture.upper());
  f->width = f->picture.width();
  if (width < f->width) f->view = std::max(width, 2);
  f->var = var;
  f->help = std::move(options.help);
  f->attr = options.attr.value_or(color_);
  return AddField(std::move(f));
}

int Window::AddDisplay(int row, int col, const Picture& picture, Binding var, std::optional<uint8_t> attr) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kDisplay;
  f->row = row;
  f->col = col;
  f->picture = picture;
  f->width = picture.width();
  f->var = var;
  f->attr = attr.value_or(color_);
  return AddField(std::move(f));
}

int Window::AddMenu(int row, int col, std::vector<std::u32string> items, Binding var, MenuOptions options) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kMenu;
  f->row = row;
  f->col = col;
  f->items = std::move(items);
  f->var = var;
  f->help = options.help;
  f->attr = options.attr.value_or(color_);
  f->menu = std::move(options);
  return AddField(std::move(f));
}

int Window::AddList(int row, int col, ListOptions options, Binding row_var) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kList;
  f->row = row;
  f->col = col;
  options.rows = std::max(options.rows, 1);
  options.width = std::max(options.width, 1);
  f->width = options.width;
  f->var = row_var;
  f->help = options.help;
  f->attr = options.attr.value_or(color_);
  f->list = std::move(options);
  return AddField(std::move(f));
}

int Window::AddPause(int row, int col, std::u32string prompt, EntryOptions options) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kPause;
  f->row = row;
  f->col = col;
  f->width = std::max<int>(1, static_cast<int>(prompt.size()));
  f->prompt = std::move(prompt);
  f->help = std::move(options.help);
  f->attr = options.attr.value_or(color_);
  return AddField(std::move(f));
}

int Window::AddText(int row, int col, TextOptions options, Binding memo) {
  auto f = std::make_unique<Field>();
  f->kind = FieldKind::kText;
  f->row = row;
  f->col = col;
  f->width = std::max(options.width, 1);
  f->var = memo;
  f->help = options.help;
  f->attr = options.attr.value_or(color_);
  f->editor = std::make_unique<TextEditor>(options.lines, options.width, options.box_rows);
  return AddField(std::move(f));
}

// ---- Menu and list contents --------------------------------------------------

void Window::SetMenuItems(int field, std::vector<std::u32string> items) {
  Field* f = At(field);
  if (f == nullptr || f->kind != FieldKind::kMenu) return;
  const int old_width = MenuWidth(*f);
  for (std::size_t i = 0; i < f->items.size(); ++i) {
    const int w = f->menu.own_widths ? static_cast<int>(f->items[i].size()) : old_width;
    Write(MenuItemRow(*f, i), MenuItemCol(*f, i, old_width), std::u32string(static_cast<std::size_t>(w), U' '),
          f->attr);
  }
  f->items = std::move(items);
  f->bar = std::clamp(f->bar, 1, std::max<int>(1, static_cast<int>(f->items.size())));
  Draw(*f, false);
}

void Window::SetListRow(int field, int row, std::u32string_view text) {
  Field* f = At(field);
  if (f == nullptr || f->kind != FieldKind::kList || row < 1 || row > f->list.rows) return;
  if (static_cast<int>(f->rows.size()) < row) f->rows.resize(static_cast<std::size_t>(row));
  f->rows[row - 1] = Fit(text, static_cast<std::size_t>(f->list.width));
  f->filled = std::max(f->filled, row);
  Draw(*f, false);
}

void Window::SetListRows(int field, const std::vector<std::u32string>& rows) {
  Field* f = At(field);
  if (f == nullptr || f->kind != FieldKind::kList) return;
  f->rows.clear();
  for (const auto& text : rows) {
    if (static_cast<int>(f->rows.size()) == f->list.rows) break;
    f->rows.push_back(Fit(text, static_cast<std::size_t>(f->list.width)));
  }
  f->filled = static_cast<int>(f->rows.size());
  Draw(*f, false);
}

void Window::ClearList(int field) { SetListRows(field, {}); }

void Window::ScrollList(int field, int lines) {
  Field* f = At(field);
  if (f == nullptr || f->kind != FieldKind::kList || lines == 0) return;
  const std::u32string blank(static_cast<std::size_t>(f->list.width), U' ');
  f->rows.resize(static_cast<std::size_t>(f->filled), blank);
  if (lines > 0) {
    const int n = std::min(lines, f->filled);
    f->rows.erase(f->rows.begin(), f->rows.begin() + n);
  } else {
    const int n = std::min(-lines, f->list.rows);
    f->rows.insert(f->rows.begin(), static_cast<std::size_t>(n), blank);
    if (static_cast<int>(f->rows.size()) > f->list.rows) f->rows.resize(static_cast<std::size_t>(f->list.rows));
  }
  f->filled = static_cast<int>(f->rows.size());
  Draw(*f, false);
}

int Window::list_filled(int field) const {
  const Field* f = At(field);
  return f != nullptr && f->kind == FieldKind::kList ? f->filled : 0;
}

// ---- Variables and the screen --------------------------------------------------

Window::Field* Window::At(int field) {
  const int f = Resolve(field);
  return f >= 1 && f <= field_count() ? fields_[f - 1].get() : nullptr;
}

const Window::Field* Window::At(int field) const {
  const int f = Resolve(field);
  return f >= 1 && f <= field_count() ? fields_[f - 1].get() : nullptr;
}

int Window::Resolve(int field) const {
  const int current = field_ >= 1 ? field_ : next_;
  if (field == kCurrentField) return current;
  if (field == kPreviousField) return current - 1;
  if (field == kNextField) return current + 1;
  return field;
}

int Window::Step(int from, int direction) const {
  for (int f = from + direction; f >= 1 && f <= field_count(); f += direction)
    if (fields_[f - 1]->kind != FieldKind::kDisplay) return f;
  return 0;
}

void Window::Load(Field& f) {
  switch (f.kind) {
    case FieldKind::kEntry:
      f.buffer = f.picture.numeric() ? f.picture.FormatNumber(f.var.GetNumber())
                                     : f.picture.FormatText(f.var.GetText());
      if (f.picture.kind() == Picture::Kind::kPattern && TrimRight(f.buffer).empty()) {
        // A blank pattern shows its literals while it is edited.
        f.buffer = f.picture.pattern();
        for (char32_t& c : f.buffer)
          if (c == U'#') c = U' ';
      }
      f.dirty = false;
      f.offset = 0;
      f.year.clear();
      break;
    case FieldKind::kMenu: {
      if (f.var.empty()) break;
      const std::u32string value = f.var.GetText();
      for (std::size_t i = 0; i < f.items.size(); ++i)
        if (SameText(f.items[i], value)) f.bar = static_cast<int>(i) + 1;
      break;
    }
    case FieldKind::kList:
      if (!f.var.empty()) f.bar = static_cast<int>(f.var.GetNumber());
      f.bar = std::clamp(f.bar, 1, std::max(f.filled, 1));
      break;
    case FieldKind::kText:
      f.editor->Load(f.var.GetText());
      f.editor_dirty = false;
      break;
    default: break;
  }
}

bool Window::YearShown(const Field& f) {
  const std::size_t w = f.buffer.size();
  const std::size_t n = f.year.size();
  return n >= 2 && w >= 2 && f.buffer[w - 2] == f.year[n - 2] && f.buffer[w - 1] == f.year[n - 1];
}

bool Window::Store(Field& f) {
  switch (f.kind) {
    case FieldKind::kEntry: {
      if (!f.dirty) return true;
      f.why.clear();
      bool ok;
      if (f.picture.kind() == Picture::Kind::kDate && f.year.size() > 2 && YearShown(f)) {
        // A four-digit year counts as typed; one the field cannot show (its
        // two digits would read back as another year) is refused, not cut.
        const int current = screen_.CurrentYear();
        const int year = std::stoi(ToUtf8(f.year));
        if (f.year.size() != 4) {
          f.why = U"Not a date: type the year with two or four digits";
          return false;
        }
        if (year < dates::FirstTwoDigitYear(current) || year > dates::LastTwoDigitYear(current)) {
          f.why = FromUtf8("Year " + ToUtf8(f.year) + " cannot be shown here: the field holds " +
                           std::to_string(dates::FirstTwoDigitYear(current)) + " to " +
                           std::to_string(dates::LastTwoDigitYear(current)));
          return false;
        }
        const auto value = f.picture.ParseNumber(f.buffer, current);
        ok = value && f.var.SetNumber(*value);
      } else if (f.picture.numeric()) {
        const auto value = f.picture.ParseNumber(f.buffer, screen_.CurrentYear());
        ok = value && f.var.SetNumber(*value);
      } else {
        ok = f.var.SetText(f.picture.ParseText(f.buffer));
      }
      if (!ok) return false;
      Load(f);  // shows the value as stored: "1/5/26" becomes "01/05/26"
      Draw(f, false);
      return true;
    }
    case FieldKind::kMenu:
      if (!f.items.empty()) f.var.SetText(f.items[static_cast<std::size_t>(f.bar - 1)]);
      return true;
    case FieldKind::kList:
      f.var.SetNumber(f.bar);
      return true;
    case FieldKind::kText:
      if (f.editor_dirty) f.var.SetText(f.editor->Store());
      f.editor_dirty = false;
      return true;
    default: return true;
  }
}

void Window::Draw(Field& f, bool focused) {
  switch (f.kind) {
    case FieldKind::kHidden: break;
    case FieldKind::kEntry:
      if (f.view == 0) {
        Write(f.row, f.col, f.buffer, f.attr);
        break;
      }
      // A scrolling entry in focus shows the part of its text around the
      // cursor; out of focus, the start of its text.
      if (focused) {
        if (f.cursor < f.offset) f.offset = f.cursor;
        if (f.cursor >= f.offset + f.view) f.offset = f.cursor - f.view + 1;
      }
      Write(f.row, f.col,
            Fit(std::u32string_view(f.buffer).substr(static_cast<std::size_t>(focused ? f.offset : 0)),
                static_cast<std::size_t>(f.view)),
            f.attr);
      break;
    case FieldKind::kDisplay:
      Write(f.row, f.col,
            f.picture.numeric() ? f.picture.FormatNumber(f.var.GetNumber()) : f.picture.FormatText(f.var.GetText()),
            f.attr);
      break;
    case FieldKind::kMenu: {
      // Only the menu with the focus shows the bar, so that the user sees
      // which one Left and Right will change; any other shows its choice in
      // the field colour and the rest of its items dimmed.
      const int w = MenuWidth(f);
      for (std::size_t i = 0; i < f.items.size(); ++i) {
        const bool chosen = static_cast<int>(i) + 1 == f.bar;
        const uint8_t attr =
            chosen ? (focused ? f.menu.bar_attr : ChoiceUnfocused(f.attr)) : (focused ? f.attr : Dimmed(f.attr));
        const std::size_t item_width = f.menu.own_widths ? f.items[i].size() : static_cast<std::size_t>(w);
        Write(MenuItemRow(f, i), MenuItemCol(f, i, w), Fit(f.items[i], item_width), attr);
      }
      break;
    }
    case FieldKind::kList: {
      const std::u32string blank(static_cast<std::size_t>(f.list.width), U' ');
      for (int r = 1; r <= f.list.rows; ++r) {
        const std::u32string& text = r <= static_cast<int>(f.rows.size()) ? f.rows[r - 1] : blank;
        Write(f.row + r - 1, f.col, text, f.filled > 0 && r == f.bar ? f.list.bar_attr : f.attr);
      }
      break;
    }
    case FieldKind::kPause: Write(f.row, f.col, f.prompt, f.attr); break;
    case FieldKind::kText:
      f.editor->Draw(screen_.grid_, row_ + f.row - 1, col_ + f.col - 1, f.attr);
      break;
  }
}

void Window::Display(int first, int last) {
  int from = first == 0 ? 1 : Resolve(first);
  int to = first == 0 ? field_count() : (last == 0 ? from : Resolve(last));
  from = std::max(from, 1);
  to = std::min(to, field_count());
  for (int i = from; i <= to; ++i) {
    Load(*fields_[i - 1]);
    Draw(*fields_[i - 1], false);
  }
  screen_.Refresh();
}

bool Window::Update(int first, int last) {
  int from = first == 0 ? 1 : Resolve(first);
  int to = first == 0 ? field_count() : (last == 0 ? from : Resolve(last));
  from = std::max(from, 1);
  to = std::min(to, field_count());
  bool ok = true;
  for (int i = from; i <= to; ++i) ok = Store(*fields_[i - 1]) && ok;
  return ok;
}

int Window::choice(int field) const {
  const Field* f = At(field);
  if (f == nullptr) return 0;
  if (f->kind == FieldKind::kMenu) return f->items.empty() ? 0 : f->bar;
  if (f->kind == FieldKind::kList) return f->filled > 0 ? f->bar : 0;
  return 0;
}

int Window::FieldRow(int field) const {
  const Field* f = At(field);
  return f == nullptr ? 0 : row_ + f->row - 1;
}

int Window::FieldCol(int field) const {
  const Field* f = At(field);
  return f == nullptr ? 0 : col_ + f->col - 1;
}

void Window::AlertRange(KeyCode first, KeyCode last) {
  for (KeyCode k = first; k <= last; ++k) alerts_.insert(k);
}

// ---- The edit loop -----------------------------------------------------------

void Window::Select(int field) {
  const int target = std::clamp(Resolve(field), 1, std::max(field_count(), 1));
  if (pass_ && target <= field_) pass_ = false;
  next_ = target;
  entry_ = pass_ ? Entry::kForward : Entry::kSelected;
}

void Window::CompleteRemaining() {
  pass_ = field_count() > 0;
  next_ = std::clamp(field_ >= 1 ? field_ : next_, 1, std::max(field_count(), 1));
}

void Window::Report(int field, KeyCode key, bool edited) {
  field_ = field;
  key_ = key;
  edited_ = edited;
}

bool Window::EditKey(Field& f, KeyCode k) {
  const int w = f.width;
  std::u32string& b = f.buffer;
  const Picture& pic = f.picture;
  const bool slotted = pic.slotted();
  auto slot_after = [&](int pos) {
    for (int p = std::max(pos, 0); p < w; ++p)
      if (pic.IsSlot(p)) return p;
    return w;
  };
  auto slot_before = [&](int pos) {
    for (int p = pos - 1; p >= 0; --p)
      if (pic.IsSlot(p)) return p;
    return -1;
  };
  // A field just entered is taken whole by the first character typed, as a
  // selected field is; any editing key first means editing it in place.
  auto replace_all = [&] {
    for (int i = 0; i < w; ++i)
      if (!slotted || pic.IsSlot(i)) b[static_cast<std::size_t>(i)] = U' ';
    f.cursor = slotted ? slot_after(0) : 0;
    f.year.clear();
  };
  const std::u32string before = b;

  if (IsPrintable(k)) {
    char32_t c = CharOfKey(k);
    if (pic.upper()) c = UpperChar(c);
    if (slotted && c != 0 && c == pic.separator()) {
      // The separator typed where the display has one already passes over
      // it; typed after a part's first digit it closes the part early, so
      // that 1/5/27 reads 01/05/27.
      const int p = f.cursor;
      if (f.fresh || p <= 0 || p >= w) {
        screen_.Beep();
        return false;
      }
      if (!pic.IsSlot(p - 1)) return false;
      const bool second = p + 1 >= w || !pic.IsSlot(p + 1);
      const char32_t first = b[static_cast<std::size_t>(p - 1)];
      if (!second || first < U'0' || first > U'9') {
        screen_.Beep();
        return false;
      }
      b[static_cast<std::size_t>(p)] = first;
      b[static_cast<std::size_t>(p - 1)] = U'0';
      f.year.clear();
      f.cursor = slot_after(p + 1);
      return true;
    }
    const int at = slotted ? slot_after(f.fresh ? 0 : f.cursor) : (f.fresh ? 0 : f.cursor);
    if (pic.kind() == Picture::Kind::kDate && at >= w && !f.fresh && c >= U'0' && c <= U'9' &&
        f.year.size() >= 2 && f.year.size() < 4 && YearShown(f)) {
      // The year goes on past the two digits shown: 01102027 is 01/10/27
      // typed with its century, the field showing the year's last two.
      f.year += c;
      b[static_cast<std::size_t>(w - 2)] = f.year[f.year.size() - 2];
      b[static_cast<std::size_t>(w - 1)] = c;
      return true;
    }
    if (at >= w || !pic.Accepts(c, at)) {
      screen_.Beep();
      return false;
    }
    if (f.fresh) replace_all();
    f.fresh = false;
    if (slotted) {
      b[static_cast<std::size_t>(at)] = c;
      f.cursor = slot_after(at + 1);
      if (pic.kind() == Picture::Kind::kDate) {
        // The year's digits in the order typed, from its first slot on.
        if (at == w - 2) f.year = std::u32string(1, c);
        else if (at == w - 1 && f.year.size() == 1) f.year += c;
        else f.year.clear();
      }
    } else {
      if (screen_.insert_) {
        if (b.back() != U' ') {  // a full field: nothing may be pushed out
          screen_.Beep();
          return false;
        }
        b.insert(b.begin() + f.cursor, c);
        b.pop_back();
      } else {
        b[static_cast<std::size_t>(f.cursor)] = c;
      }
      ++f.cursor;
    }
    return b != before;
  }

  switch (k) {
    case kBackspace:
    case kDel:
    case kLeft:
    case kRight:
    case kHome:
    case kEnd:
    case CtrlKey('Y'): f.fresh = false; break;
    default: break;
  }
  switch (k) {
    case kBackspace:
      if (slotted) {
        const int p = slot_before(f.cursor);
        if (p < 0) break;
        b[static_cast<std::size_t>(p)] = U' ';
        f.cursor = p;
      } else if (f.cursor > 0) {
        b.erase(b.begin() + f.cursor - 1);
        b.push_back(U' ');
        --f.cursor;
      }
      break;
    case kDel:
      if (pic.kind() == Picture::Kind::kPattern) {
        if (pic.IsSlot(f.cursor)) b[static_cast<std::size_t>(f.cursor)] = U' ';
      } else if (slotted) {
        // The digits after the cursor close up, so repeated Del empties a
        // date or a time as it empties a text.
        int to = slot_after(f.cursor);
        for (int from = slot_after(to + 1); to < w; to = from, from = slot_after(from + 1))
          b[static_cast<std::size_t>(to)] = from < w ? b[static_cast<std::size_t>(from)] : U' ';
      } else if (f.cursor < w) {
        b.erase(b.begin() + f.cursor);
        b.push_back(U' ');
      }
      break;
    case kLeft:
      if (slotted) {
        const int p = slot_before(f.cursor);
        if (p >= 0) f.cursor = p;
      } else if (f.cursor > 0) {
        --f.cursor;
      }
      break;
    case kRight:
      if (slotted) {
        f.cursor = slot_after(std::min(f.cursor + 1, w));
      } else if (f.cursor < w - 1) {
        ++f.cursor;
      }
      break;
    case kHome: f.cursor = slotted ? slot_after(0) : 0; break;
    case kEnd: {
      int end = static_cast<int>(TrimRight(b).size());
      f.cursor = slotted ? slot_after(end) : std::min(end, w - 1 + (end == w ? 1 : 0));
      break;
    }
    case kIns:
      // Dates, times and patterns keep their shape: they are always typed over.
      if (!slotted) screen_.insert_ = !screen_.insert_;
      break;
    case CtrlKey('Y'):
      // Clears from the cursor to the end of the field: with Home first,
      // the way to replace the end of an entry.
      for (int i = f.cursor; i < w; ++i) {
        if (!slotted || pic.IsSlot(i)) b[static_cast<std::size_t>(i)] = U' ';
      }
      break;
    default: break;
  }
  return b != before;
}

// Why an entry's text was refused, for the status line.
std::u32string Window::Refusal(const Field& f) const {
  std::u32string shown = TrimRight(f.buffer);
  shown.erase(0, std::min(shown.find_first_not_of(U' '), shown.size()));
  if (!f.why.empty()) return f.why;
  switch (f.picture.kind()) {
    case Picture::Kind::kDate: return U"Not a date: " + shown;
    case Picture::Kind::kTime: return U"Not a time (0:00 to 23:59): " + shown;
    default: break;
  }
  if (f.picture.numeric() || f.var.is_number()) {
    std::u32string digits = shown;
    if (!digits.empty() && digits[0] == U'-') digits.erase(0, 1);
    const bool number = !digits.empty() && digits.find_first_not_of(U"0123456789") == std::u32string::npos;
    return (number ? U"Number out of range: " : U"Not a number: ") + shown;
  }
  return U"Not accepted: " + shown;
}

void Window::Accept() {
  const bool had_cursor = screen_.cursor_visible_;
  const int had_row = screen_.cursor_row_;
  const int had_col = screen_.cursor_col_;
  const CursorShape had_shape = screen_.cursor_shape_;
  auto restore_cursor = [&] {
    screen_.cursor_visible_ = had_cursor;
    screen_.cursor_row_ = had_row;
    screen_.cursor_col_ = had_col;
    screen_.cursor_shape_ = had_shape;
  };
  changed_ = false;
  edited_ = false;
  const int n = field_count();

  if (n == 0) {
    Report(0, screen_.WaitKey(), false);
    return;
  }

  int cur = std::clamp(next_, 1, n);
  Entry how = entry_;
  if (fields_[cur - 1]->kind == FieldKind::kDisplay) {
    const int f = Step(cur, +1) ? Step(cur, +1) : Step(cur, -1);
    if (f == 0) {  // nothing but display fields: a key ends the edit
      Report(cur, screen_.WaitKey(), false);
      return;
    }
    cur = f;
  }

  // An edit that ended on an alerted key goes on where it was in that field
  // (the same text selected or not, the cursor where it was).
  const int resume = resume_;
  resume_ = 0;
  // Why a value was refused: shown on the status line until the next key.
  std::u32string refusal;

  if (pass_) {
    Field& f = *fields_[cur - 1];
    if (Store(f)) {
      const int after = Step(cur, +1);
      Report(cur, kNoKey, true);
      if (after) {
        next_ = after;
      } else {
        next_ = cur;
        pass_ = false;
      }
      entry_ = Entry::kForward;
      return;
    }
    // A field that does not read stops the pass: the user corrects it.
    screen_.Beep();
    refusal = Refusal(f);
    pass_ = false;
    how = Entry::kSelected;
  }

  KeyCode arrival = kNoKey;  // the key that backed the cursor into cur
  bool entering = true;
  for (;;) {
    Field& f = *fields_[cur - 1];
    field_ = cur;
    // An entry the user did not change shows its value as stored again: a
    // number typed from the left goes back to the right.
    auto leave = [&] {
      if (f.kind == FieldKind::kEntry && !f.dirty) Load(f);
      Draw(f, false);
    };
    auto finish = [&](KeyCode k, bool edited, int next, Entry entry) {
      leave();
      Report(cur, k, edited);
      next_ = next;
      entry_ = entry;
      restore_cursor();
    };
    auto after = [&] {
      const int a = Step(cur, +1);
      return a ? a : cur;
    };

    if (f.kind == FieldKind::kHidden) {
      if (how == Entry::kForward) {
        finish(kNoKey, true, after(), Entry::kForward);
      } else if (how == Entry::kBackward) {
        finish(arrival, false, after(), Entry::kForward);
      } else {
        finish(key_, !IsBackKey(key_), after(), Entry::kForward);
      }
      return;
    }
    if (entering) {
      const bool resumed = cur == resume && how == Entry::kSelected;
      entering = false;
      if (f.kind == FieldKind::kEntry) {
        const Picture& pic = f.picture;
        if (!resumed) {
          f.fresh = true;
          f.cursor = 0;
        }
        f.cursor = std::clamp(f.cursor, 0, f.width);
        if (pic.slotted()) {
          // A blank date or time shows its slashes or colon while it is edited.
          for (int i = 0; i < f.width; ++i)
            if (!pic.IsSlot(i)) f.buffer[static_cast<std::size_t>(i)] = pic.pattern()[static_cast<std::size_t>(i)];
          while (f.cursor < f.width && !pic.IsSlot(f.cursor)) ++f.cursor;
        } else if (pic.kind() == Picture::Kind::kNumber) {
          // A number is shown right-aligned but typed from the left.
          const auto first = f.buffer.find_first_not_of(U' ');
          const std::u32string digits =
              first == std::u32string::npos ? std::u32string() : TrimRight(f.buffer.substr(first));
          f.buffer = Fit(digits, static_cast<std::size_t>(f.width));
          f.cursor = std::min(f.cursor, static_cast<int>(digits.size()));
        }
        // A value the procedure replaced meanwhile (a date from the date
        // finder) is new to the user: taken whole by typing again.
        if (resumed && f.buffer != resume_text_) {
          f.fresh = true;
          f.cursor = 0;
          while (pic.slotted() && f.cursor < f.width && !pic.IsSlot(f.cursor)) ++f.cursor;
        }
      }
      if (f.kind == FieldKind::kList) {
        Load(f);
        if (f.filled == 0) {  // nothing to choose: the procedure decides at once
          finish(kNoKey, false, cur, Entry::kSelected);
          return;
        }
      }
    }
    Draw(f, true);
    if (f.kind == FieldKind::kEntry) {
      // The cursor's shape tells whether typing inserts or goes over.
      const bool inserting = screen_.insert_ && !f.picture.slotted();
      screen_.ShowCursor(row_ + f.row - 1, col_ + f.col - 1 + f.cursor - f.offset,
                         inserting ? CursorShape::kInsert : CursorShape::kOverwrite);
    } else if (f.kind == FieldKind::kText) {
      screen_.ShowCursor(row_ + f.row - 1 + f.editor->cursor_row() - 1,
                         col_ + f.col - 1 + f.editor->cursor_col() - 1,
                         f.editor->insert_mode() ? CursorShape::kInsert : CursorShape::kOverwrite);
    }

    // A menu shows where it stands by its bar; a cursor left elsewhere would
    // only mislead.
    if (f.kind == FieldKind::kMenu) screen_.HideCursor();
    KeyCode k;
    if (refusal.empty()) {
      k = screen_.WaitKey();
    } else {
      // The reason stands in the status line until the next key.
      std::array<Cell, kCols> under = screen_.grid_[kRows - 1];
      screen_.WriteAt(kRows, 1, ::brinmore::Center(refusal, kCols), kBlackOnGrey);
      try {
        k = screen_.WaitKey();
      } catch (...) {
        screen_.grid_[kRows - 1] = under;
        throw;
      }
      screen_.grid_[kRows - 1] = under;
      refusal.clear();
    }
    if (watch_) watch_(cur, k);
    if (alerted(k)) {
      resume_text_ = f.buffer;
      finish(k, false, cur, Entry::kSelected);
      resume_ = cur;
      return;
    }

    enum class Move { kStay, kForward, kBack, kHandBack } move = Move::kStay;
    switch (f.kind) {
      case FieldKind::kEntry:
        if (IsForwardKey(k)) {
          move = Move::kForward;
        } else if (IsBackKey(k)) {
          move = Move::kBack;
        } else if (EditKey(f, k)) {
          f.dirty = true;
          changed_ = true;
        }
        break;
      case FieldKind::kMenu: {
        const int count = static_cast<int>(f.items.size());
        const bool h = f.menu.horizontal;
        const KeyCode prev = h ? kLeft : kUp;
        const KeyCode next = h ? kRight : kDown;
        const int old = f.bar;
        if (k == kEnter || k == kTab || (h && k == kDown)) {
          move = Move::kForward;
        } else if (k == kEsc || k == kShiftTab || (h && k == kUp)) {
          move = Move::kBack;
        } else if (count > 0 && k == prev) {
          f.bar = f.bar > 1 ? f.bar - 1 : count;
        } else if (count > 0 && k == next) {
          f.bar = f.bar < count ? f.bar + 1 : 1;
        } else if (count > 0 && k == kHome) {
          f.bar = 1;
        } else if (count > 0 && k == kEnd) {
          f.bar = count;
        } else if (count > 0 && IsPrintable(k)) {
          // A letter moves the bar to the next item that starts with it.
          const char32_t c = UpperChar(CharOfKey(k));
          bool found = false;
          for (int i = 1; i <= count && !found; ++i) {
            const int item = (f.bar - 1 + i) % count + 1;
            const std::u32string& text = f.items[static_cast<std::size_t>(item - 1)];
            const auto first = text.find_first_not_of(U' ');
            if (first != std::u32string::npos && UpperChar(text[first]) == c) {
              f.bar = item;
              found = true;
            }
          }
          if (!found) screen_.Beep();
        }
        if (f.bar != old) changed_ = true;
        break;
      }
      case FieldKind::kList:
        if (k == kUp) {
          if (f.bar > 1) --f.bar;
          else move = Move::kHandBack;
        } else if (k == kDown) {
          if (f.bar < f.filled) ++f.bar;
          else move = Move::kHandBack;
        } else if (k == kHome) {
          f.bar = 1;
        } else if (k == kEnd) {
          f.bar = f.filled;
        } else if (k == kTab) {
          move = Move::kForward;
        } else if (k == kEsc || k == kShiftTab) {
          move = Move::kBack;
        } else if (k == kPgUp || k == kPgDn || k == kCtrlPgUp || k == kCtrlPgDn || k == kEnter ||
                   k == kIns || k == kDel || k == kBackspace || IsPrintable(k)) {
          move = Move::kHandBack;
        }
        f.var.SetNumber(f.bar);
        break;
      case FieldKind::kPause: move = Move::kHandBack; break;
      case FieldKind::kText: {
        if (k == kTab) {
          move = Move::kForward;
        } else if (k == kEsc || k == kShiftTab) {
          move = Move::kBack;
        } else {
          const std::u32string before = f.editor->Store();
          const TextEditor::KeyResult r = f.editor->HandleKey(k);
          if (r == TextEditor::KeyResult::kBeep) {
            screen_.Beep();
          } else if (r == TextEditor::KeyResult::kNotMine) {
            if (k == kUp) move = Move::kBack;
            else if (k == kDown) move = Move::kForward;
          } else if (f.editor->Store() != before) {
            f.editor_dirty = true;
            changed_ = true;
          }
        }
        break;
      }
      default: break;
    }

    switch (move) {
      case Move::kStay: break;
      case Move::kForward:
        if (!Store(f)) {
          // Refused: a beep and the reason; the cursor goes back to the
          // field's start and the next character typed starts it afresh,
          // as on entering it (Ctrl-Y there clears it, an editing key edits
          // the refused text in place).
          screen_.Beep();
          refusal = Refusal(f);
          f.fresh = true;
          f.cursor = 0;
          while (f.picture.slotted() && f.cursor < f.width && !f.picture.IsSlot(f.cursor)) ++f.cursor;
          break;
        }
        finish(k, true, after(), Entry::kForward);
        return;
      case Move::kHandBack:
        if (f.kind == FieldKind::kList) Store(f);
        finish(k, k == kEnter, cur, Entry::kSelected);
        return;
      case Move::kBack: {
        const int prev = Step(cur, -1);
        if (prev == 0) {
          if (k == kEsc) {
            finish(k, false, cur, Entry::kSelected);
            return;
          }
          break;  // Up or Shift-Tab in the first field goes nowhere
        }
        leave();
        cur = prev;
        how = Entry::kBackward;
        arrival = k;
        entering = true;
        break;
      }
    }
  }
}

}  // namespace brinmore::screen
