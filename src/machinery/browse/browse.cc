#include "machinery/browse/browse.h"

#include <algorithm>
#include <utility>

#include "files/files.h"
#include "files/joined_write.h"
#include "text/text.h"
#include "machinery/expect.h"
#include "shell/prompts.h"

namespace brinmore::browse {

using machinery::Expect;
using record::Field;
using screen::KeyCode;

namespace {

constexpr int kTitleRow = 2;
// How far back from a record the page built around it starts (a SKIP back
// after reading it: 3 puts the record on the page's third row).
constexpr int kBackUp = 3;

bool IsText(const Field& f) {
  return f.kind() == Field::Kind::kString || f.kind() == Field::Kind::kGroup ||
         f.kind() == Field::Kind::kMemo;
}

// Key components are declared const on the key, but they are fields of the
// member's own (non-const) file buffer, which the browse positions with.
record::StrField& AsStr(const Field* f) {
  return *const_cast<record::StrField*>(static_cast<const record::StrField*>(f));
}
record::LongField& AsLong(const Field* f) {
  return *const_cast<record::LongField*>(static_cast<const record::LongField*>(f));
}

}  // namespace

Column ColumnOf(const record::StrField& field, int col, int width) {
  return {.col = col, .width = width, .text = [&field](Program&) { return std::u32string(field.view()); }};
}

void AddFindKey(BrowseMember& m) {
  m.on_key = [own = std::move(m.on_key)](Program& p, Browse& b, screen::KeyCode k) {
    if (own) k = own(p, b, k);
    if (k != screen::kF3 || b.lookup()) return k;
    {
      const machinery::KeepAction keep(p);
      p.Call(proc::FIND);
    }
    b.SamePage();
    return screen::kNoKey;
  };
}

// ---- Range limits ------------------------------------------------------------

RangeLimit RangeEquals(record::LongField& field, const record::LongField& value) {
  const int32_t v = value.get();
  return {.field = &field, .low = [v](Program&) { return v; }};
}

RangeLimit RangeEquals(record::LongField& field, int32_t value) {
  return {.field = &field, .low = [value](Program&) { return value; }};
}

RangeLimit RangeEquals(record::StrField& field, std::u32string value) {
  return {.field = &field, .text = [value = std::move(value)](Program&) { return value; }};
}

RangeLimit DateRange(record::LongField& field) {
  return {.field = &field,
          .low = [](Program& p) { return p.RANGE_FROM; },
          .high = [](Program& p) { return p.RANGE_TO; }};
}

// ---- The engine --------------------------------------------------------------

Browse::Browse(Program& p, const BrowseMember& member)
    : p_(p), m_(member), file_(*member.file), key_(*member.key) {}

Browse::~Browse() = default;

// The range is over the list order's first component, which m_.range.field
// names.
void Browse::ReloadRange() {
  if (!m_.range) return;
  if (m_.range.text) {
    range_ = record::KeyRange(key_, m_.range.text(p_));
  } else {
    const int32_t low = m_.range.low ? m_.range.low(p_) : 0;
    range_ = record::KeyRange(key_, low, m_.range.high ? m_.range.high(p_) : low);
  }
}

int Browse::RangeSide() const { return range_.Side(); }

void Browse::PutRange(bool highest) { range_.Put(highest); }

void Browse::SetToStart() {
  ++file_calls_;
  if (range_) range_.SetToStart();
  else file_.Set(key_);
  CHKERR(p_, BRINMORE_HERE);
}

void Browse::SetToEnd() {
  ++file_calls_;
  if (range_) range_.SetToEnd();
  else file_.Set(key_);
  CHKERR(p_, BRINMORE_HERE);
}

// One record in the list order. Past the end, or at the first record beyond
// the range, false with the range value back in the buffer. Records on the
// near side of the range (met after skipping back over its start) are
// passed over, so a page built around the range's first record still fills.
bool Browse::Step(int direction) {
  for (;;) {
    ++file_calls_;
    if (direction > 0) file_.Next();
    else file_.Previous();
    if (AtEnd()) return false;
    const int side = RangeSide();
    if (side == 0) return true;
    if (side == direction) {
      PutRange(false);
      return false;
    }
  }
}

Entry Browse::MakeEntry() {
  Entry e;
  e.record = file_.Pointer();
  e.text.assign(static_cast<std::size_t>(m_.list.width), U' ');
  for (const Column& c : m_.columns) {
    const int offset = c.col - m_.list.col;
    if (offset < 0 || offset >= m_.list.width || !c.text) continue;
    const std::u32string text = Fit(c.text(p_), static_cast<std::size_t>(c.width));
    const std::size_t n = std::min(text.size(), e.text.size() - static_cast<std::size_t>(offset));
    e.text.replace(static_cast<std::size_t>(offset), n, text.substr(0, n));
  }
  for (const Field* f : key_.components()) {
    if (IsText(*f)) e.strings.emplace_back(AsStr(f).view());
    else e.longs.push_back(AsLong(f).get());
  }
  return e;
}

void Browse::RestoreKey(const Entry& e) {
  std::size_t s = 0, l = 0;
  for (const Field* f : key_.components()) {
    if (IsText(*f)) AsStr(f).set(e.strings[s++]);
    else AsLong(f).set(e.longs[l++]);
  }
}

bool Browse::ReadForward() {
  if (!Step(+1)) return false;
  table_.push_back(MakeEntry());
  if (static_cast<int>(table_.size()) > m_.list.rows) table_.erase(table_.begin());
  return true;
}

bool Browse::ReadBackward() {
  if (!Step(-1)) return false;
  table_.insert(table_.begin(), MakeEntry());
  if (static_cast<int>(table_.size()) > m_.list.rows) table_.pop_back();
  return true;
}

bool Browse::AtEnd(std::source_location where) {
  return Expect(p_, {record::kRecordNotAvailable}, where) != 0;
}

bool Browse::IsLocateKey(KeyCode k) const { return screen::IsPrintable(k) || k == screen::kBackspace; }

// Fast typing in the locator is not slowed by filling and painting pages
// that the next keystroke replaces anyway.
bool Browse::GiveWay() {
  if (!typing_ || !p_.screen.KeyWaiting() || !IsLocateKey(p_.screen.PeekKey())) return false;
  cut_short_ = true;
  return true;
}

void Browse::FirstPage() {
  table_.clear();
  SetToStart();
  for (int i = 0; i < m_.list.rows && !GiveWay(); ++i)
    if (!ReadForward()) break;
  row_ = 1;
  Redraw();
}

void Browse::LastPage() {
  table_.clear();
  SetToEnd();
  for (int i = 0; i < m_.list.rows && !GiveWay(); ++i)
    if (!ReadBackward()) break;
  Redraw();
}

void Browse::LastPageOnLastEntry() {
  LastPage();
  row_ = std::max<int32_t>(1, static_cast<int32_t>(table_.size()));
  window_->Display(list_);
}

void Browse::FillForward() {
  const std::size_t before = table_.size();
  bool end = false;
  for (int i = 0; i < m_.list.rows; ++i) {
    if (GiveWay()) break;
    if (!ReadForward()) {
      end = true;
      break;
    }
  }
  if (end) {
    if (before == 0) {
      LastPage();
      return;
    }
    row_ = static_cast<int32_t>(std::min<std::size_t>(table_.size(), static_cast<std::size_t>(m_.list.rows)));
  }
  Redraw();
}

void Browse::PreviousPage() {
  for (int i = 0; i < m_.list.rows; ++i) {
    if (GiveWay()) break;
    if (!ReadBackward()) {
      row_ = 1;
      break;
    }
  }
  Redraw();
}

void Browse::Redraw() {
  std::vector<std::u32string> rows;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (GiveWay()) break;
    rows.push_back(table_[i].text);
    if (remembered_ != 0 && table_[i].record == remembered_) row_ = static_cast<int32_t>(i + 1);
  }
  for (std::size_t i = rows.size(); i < table_.size(); ++i)
    if (remembered_ != 0 && table_[i].record == remembered_) row_ = static_cast<int32_t>(i + 1);
  row_ = std::clamp<int32_t>(row_, 1, std::max<int32_t>(1, static_cast<int32_t>(table_.size())));
  window_->SetListRows(list_, rows);
  window_->Display(list_);
  remembered_ = 0;
  file_.Clear();
  typing_ = false;
}

void Browse::PageAround(int64_t record) {
  remembered_ = record;
  ++file_calls_;
  file_.SetAt(key_, record);
  CHKERR(p_, BRINMORE_HERE);
  ++file_calls_;
  file_.Next();
  if (AtEnd()) {
    LastPage();
    return;
  }
  if (remembered_ == 0) remembered_ = file_.Pointer();
  ++file_calls_;
  file_.Skip(-kBackUp);
  CHKERR(p_, BRINMORE_HERE);
  table_.clear();
  FillForward();
}

void Browse::SamePage() {
  if (table_.empty()) {
    FirstPage();
    return;
  }
  const Entry first = table_.front();
  RestoreKey(first);
  ++file_calls_;
  file_.SetAt(key_, first.record);
  CHKERR(p_, BRINMORE_HERE);
  table_.clear();
  FillForward();
}

// The cursor after the page's last entry. An entry whose record another
// station removed meanwhile leaves the cursor where it would sort; the
// record read there is then the next one, and is not skipped.
void Browse::PositionAfterPage() {
  const Entry last = table_.back();
  RestoreKey(last);
  ++file_calls_;
  file_.SetAt(key_, last.record);
  CHKERR(p_, BRINMORE_HERE);
  ++file_calls_;
  file_.Next();
  if (AtEnd()) return;  // nothing at or after it: the read that follows meets the end
  if (file_.Pointer() != last.record) file_.Skip(-1);
}

void Browse::PositionBeforePage() {
  const Entry first = table_.front();
  RestoreKey(first);
  ++file_calls_;
  file_.SetAt(key_, first.record);
  CHKERR(p_, BRINMORE_HERE);
  ++file_calls_;
  file_.Previous();
  if (AtEnd()) return;
  if (file_.Pointer() != first.record) file_.Skip(1);
}

bool Browse::LoadCurrent() {
  if (table_.empty()) return false;
  SettleUnfinishedWrites();
  const std::size_t i = static_cast<std::size_t>(std::clamp<int32_t>(row_, 1, static_cast<int32_t>(table_.size())) - 1);
  ++file_calls_;
  file_.Get(table_[i].record);
  return Expect(p_, {record::kRecordNotFound}) == 0;
}

// What an import killed meanwhile on another station left half written is
// undone (unless its importer still runs) before the list is shown and
// before a record of it is opened, so that the list never opens a form on
// the half.
void Browse::SettleUnfinishedWrites() {
  if (!p_.files.COM.is_open()) return;  // (a screen tried on a file of its own)
  if (!files::FinishJoinedWrites(p_.files)) CHKERR(p_, BRINMORE_HERE);
}

void Browse::RecordWasDeleted() {
  PAUSEMSG_(p_, U"Record Was Deleted!", 1);
  FirstPage();
}

void Browse::LineDown() {
  PositionAfterPage();
  const std::size_t before = table_.size();
  if (!ReadForward()) return;
  if (before == static_cast<std::size_t>(m_.list.rows)) {
    window_->ScrollList(list_, 1);
    window_->SetListRow(list_, m_.list.rows, table_.back().text);
  } else {
    window_->SetListRow(list_, static_cast<int>(table_.size()), table_.back().text);
  }
  row_ = static_cast<int32_t>(table_.size());
  window_->Display(list_);
  file_.Clear();
}

void Browse::LineUp() {
  PositionBeforePage();
  if (!ReadBackward()) return;
  window_->ScrollList(list_, -1);
  window_->SetListRow(list_, 1, table_.front().text);
  row_ = 1;
  window_->Display(list_);
  file_.Clear();
}

// ---- The locator -------------------------------------------------------------

void Browse::ShowLocator() {
  const Locator& l = m_.locator;
  window_->Write(l.row, l.col, Fit(locator_text_, static_cast<std::size_t>(l.width)), l.attr);
  window_->ShowCursor(l.row, l.col + std::min<int>(static_cast<int>(locator_text_.size()), l.width - 1));
}

void Browse::ForgetLocator() {
  if (locator_text_.empty()) return;
  locator_text_.clear();
  ShowLocator();
}

KeyCode Browse::Locate(KeyCode k) {
  const Locator& l = m_.locator;
  if (l.width <= 0 || l.field == nullptr) return k;
  for (;;) {
    if (typing_) k = p_.screen.WaitKey();
    typing_ = true;
    if (screen::IsPrintable(k)) {
      if (static_cast<int>(locator_text_.size()) < l.width) locator_text_ += screen::CharOfKey(k);
    } else if (k == screen::kBackspace) {
      if (!locator_text_.empty()) locator_text_.pop_back();
    } else {
      locator_text_.clear();
    }
    ShowLocator();
    l.field->set(locator_text_);
    // A burst of typing is searched once, after its last key.
    if (IsLocateKey(k) && p_.screen.KeyWaiting() && IsLocateKey(p_.screen.PeekKey())) continue;
    break;
  }
  if (!locator_text_.empty() || k == screen::kBackspace) Search();
  typing_ = false;
  return IsLocateKey(k) ? screen::kNoKey : k;
}

bool Browse::BufferHoldsCurrentRecord() {
  const record::Image kept = file_.Snapshot();
  ++file_calls_;
  file_.Get(remembered_);
  const int code = machinery::Expect(p_, {record::kRecordNotFound});
  const bool same = code == 0 && file_.Snapshot() == kept;
  file_.Restore(kept);
  return same;
}

void Browse::Search() {
  ++searches_;
  cut_short_ = false;
  file_.Clear(-1);
  PutRange(false);
  m_.locator.field->set(locator_text_);
  ++file_calls_;
  file_.SetByValue(key_);
  CHKERR(p_, BRINMORE_HERE);
  bool found = Step(+1);
  if (!found) {
    // Past the last entry: the last one is shown.
    SetToEnd();
    found = Step(-1);
  }
  if (!found) {
    FirstPage();
    return;
  }
  remembered_ = file_.Pointer();
  window_->SetListRow(list_, 1, MakeEntry().text);
  ++file_calls_;
  file_.Skip(-kBackUp);
  CHKERR(p_, BRINMORE_HERE);
  table_.clear();
  FillForward();
}

// ---- Actions -----------------------------------------------------------------

void Browse::ClearForms() {
  for (record::File* f : m_.clear_before_form) f->Clear();
}

void Browse::Insert(Template t, bool from_empty) {
  file_.Clear();
  p_.ACTION = action::kAdd;
  file_.Get(0);  // no record current
  p_.engine.ClearError();
  if (t == Template::kCopy && copy_valid_) {
    file_.Restore(copy_);
    if (m_.on_copy) m_.on_copy(p_);
  }
  pre_added_ = 0;
  // The range value goes into the record before it is added, so that the
  // pre-added record on file is the one the form starts from; otherwise the
  // form's check at completion would take the difference for another
  // station's change.
  PutRange(false);
  int32_t number = 0;
  // Ended while the form is open (a hangup, a kill request), the station
  // removes the pre-added record as abandoning the form would.
  int undo = 0;
  if (m_.numbering) {
    if (!m_.numbering->add_pre_added(p_)) CHKERR(p_, BRINMORE_HERE);
    number = m_.numbering->number(p_).get();
    pre_added_ = file_.Pointer();
    p_.ACTION = action::kCompleteAdded;
    undo = p_.OnAbandon([this, number] {
      if (pre_added_ != 0) DeletePreAdded(number);
    });
  }
  ClearForms();
  const Hook& form = m_.insert_form ? m_.insert_form : m_.form;
  if (form) form(p_);
  if (undo != 0) p_.Forget(undo);
  if (p_.ACTION == action::kDone) {
    if (pre_added_ != 0) file_.Disown(pre_added_);
    pre_added_ = 0;
    const int64_t saved = file_.Pointer();
    copy_ = file_.Snapshot();
    copy_valid_ = true;
    if (from_empty) {
      FirstPage();
    } else {
      PageAround(saved);
    }
    return;
  }
  if (pre_added_ != 0) DeletePreAdded(number);
  if (from_empty) FirstPage();
  else SamePage();
}

// The form was abandoned: the record added for it goes again, and so does
// whatever the form's own menus filed under its number meanwhile (notes,
// history, other contacts ...), or the next new record, which gets the same
// number, would inherit them.
void Browse::DeletePreAdded(int32_t number) {
  const int64_t record = pre_added_;
  pre_added_ = 0;
  file_.Hold();
  ++file_calls_;
  file_.Get(record);
  if (Expect(p_, {record::kRecordNotFound})) {
    file_.Release();  // another station removed it already
  } else if (!file_.StillPreAdded(record)) {
    // Another station filled it in meanwhile: it is that user's contact
    // now, with whatever this form filed under it, and nothing goes.
    file_.Release();
    file_.Disown(record);
    return;
  } else {
    file_.DeleteNoting(number);
    CHKERR(p_, BRINMORE_HERE);
    // Never completed, never shown anywhere: its number may be given again.
    if (!files::ReturnNumberGiven(file_, number)) CHKERR(p_, BRINMORE_HERE);
  }
  m_.numbering->number(p_).set(number);
  if (m_.after_delete) m_.after_delete(p_);
  file_.RemovalDone(number);
  CHKERR(p_, BRINMORE_HERE);
}

void Browse::Change() {
  const bool changing = m_.can_change;
  p_.ACTION = changing ? action::kChange : action::kView;
  ClearForms();
  m_.form(p_);
  if (changing && p_.ACTION == action::kDone) PageAround(file_.Pointer());
}

void Browse::Delete() {
  p_.ACTION = action::kDelete;
  ClearForms();
  m_.delete_form(p_);
  if (p_.ACTION != action::kDone) return;
  const int32_t number = m_.numbering ? m_.numbering->number(p_).get() : 0;
  if (m_.after_delete) m_.after_delete(p_);
  if (number != 0) {
    // The dependents are gone: the delete needs no finishing after a crash.
    file_.RemovalDone(number);
    CHKERR(p_, BRINMORE_HERE);
  }
  const int32_t keep = row_;
  SamePage();
  row_ = std::clamp<int32_t>(keep, 1, std::max<int32_t>(1, static_cast<int32_t>(table_.size())));
  window_->Display(list_);
}

void Browse::ActOn(KeyCode k) {
  if (m_.on_key) {
    k = m_.on_key(p_, *this, k);
    if (k == screen::kNoKey) return;
  }
  auto not_allowed = [&](const char32_t* message) {
    p_.MESSAGE = message;
    p_.screen.Beep();
  };
  if (m_.copy_key1 != 0 && k == m_.copy_key1) {
    if (!m_.can_add) return not_allowed(U"You may not add records!");
    if (!LoadCurrent()) return RecordWasDeleted();
    copy_ = file_.Snapshot();
    copy_valid_ = true;
    return Insert(Template::kCopy, false);
  }
  if (m_.copy_key2 != 0 && k == m_.copy_key2) {
    if (!m_.can_add) return not_allowed(U"You may not add records!");
    return Insert(copy_valid_ ? Template::kCopy : Template::kBlank, false);
  }
  switch (k) {
    case screen::kIns:
      if (!m_.can_add) return not_allowed(U"You may not add records!");
      return Insert(Template::kBlank, false);
    case screen::kEnter:
    case screen::kCtrlEnter:
      if (!LoadCurrent()) return RecordWasDeleted();
      if (lookup() && k == screen::kEnter) {
        p_.ACTION = action::kDone;
        chosen_ = true;
        open_ = false;
        return;
      }
      if (m_.form) Change();
      return;
    case screen::kDel:
      if (!m_.can_delete) return not_allowed(U"You may not delete records!");
      if (!LoadCurrent()) return RecordWasDeleted();
      if (m_.delete_form) Delete();
      return;
    case screen::kDown: return LineDown();
    case screen::kUp: return LineUp();
    case screen::kPgDn:
      PositionAfterPage();
      return FillForward();
    case screen::kPgUp:
      PositionBeforePage();
      return PreviousPage();
    case screen::kCtrlPgDn: return LastPageOnLastEntry();
    case screen::kCtrlPgUp: return FirstPage();
    default: return;
  }
}

// ---- The main loop -----------------------------------------------------------

void Browse::Run() {
  entry_action_ = p_.ACTION;
  window_ = std::make_unique<screen::Window>(p_.screen, m_.window);
  screen::Window& win = *window_;
  win.HideCursor();
  if (!m_.title.empty()) win.Center(kTitleRow, m_.title);
  for (int r : m_.separators) win.Separator(r);
  for (const Text& t : m_.texts) win.Write(t.row, t.col, std::u32string_view(t.text));
  first_ = win.AddHidden(m_.hidden_row, m_.hidden_col);
  second_ = win.AddHidden(m_.hidden_row, m_.hidden_col);
  if (m_.own_fields) m_.own_fields(p_, win);
  const int own_count = win.field_count() - second_;
  list_ = win.AddList(m_.list.row, m_.list.col,
                      {.rows = m_.list.rows, .width = m_.list.width, .bar_attr = m_.list.bar_attr},
                      row_);
  if (own_count > 0) win.Display(second_ + 1, list_ - 1);
  // Any key but a character or Backspace empties the locator, the keys the
  // list handles itself (the bar moving inside the page) included.
  if (m_.locator.width > 0) {
    win.WatchKeys([this](int field, KeyCode k) {
      if (field == list_ && !IsLocateKey(k)) ForgetLocator();
    });
  }
  SettleUnfinishedWrites();
  ReloadRange();
  if (m_.locator.width > 0) {
    win.Write(m_.locator.row, m_.locator.col, std::u32string(static_cast<std::size_t>(m_.locator.width), U' '),
              m_.locator.attr);
  }
  // Keeping the key in memory never loads it whole: the cache fills as the
  // pages are read.
  file_.Cache(key_);
  CHKERR(p_, BRINMORE_HERE);

  if (lookup()) {
    remembered_ = file_.Pointer();
    if (remembered_ != 0 && !BufferHoldsCurrentRecord()) {
      // The caller blanked or refilled the buffer after an earlier read: the
      // list opens by what the buffer holds, at the first of equal keys,
      // not among them after the record read last.
      const record::Image kept = file_.Snapshot();
      ++file_calls_;
      file_.Get(0);
      p_.engine.ClearError();
      file_.Restore(kept);
      remembered_ = 0;
    }
    if (remembered_ == 0) {
      ++file_calls_;
      file_.SetByValue(key_);
      CHKERR(p_, BRINMORE_HERE);
      ++file_calls_;
      file_.Next();
      if (!AtEnd()) remembered_ = file_.Pointer();
    }
    if (remembered_ != 0) PageAround(remembered_);
    else LastPageOnLastEntry();  // past every entry: the nearest is the last
  } else {
    FirstPage();
  }

  while (open_) {
    p_.ACTION = entry_action_;
    p_.MESSAGE = Center(p_.MESSAGE, 30);
    if (m_.message_row > 0) win.Write(m_.message_row, m_.message_col, Fit(p_.MESSAGE, 30));
    win.ClearAlerts();
    win.Alert({screen::kCtrlEsc, screen::kCtrlEnter});
    win.Alert({screen::kTab, screen::kShiftTab});
    for (KeyCode c : {m_.copy_key1, m_.copy_key2})
      if (c != 0 && !screen::IsPrintable(c)) win.Alert(c);
    for (KeyCode c : m_.own_keys) win.Alert(c);
    if (m_.f2) win.Alert(screen::kF2);
    win.Accept();
    const KeyCode k = win.key();
    const int field = win.field();

    if (k == screen::kF2 && m_.f2) {
      // The calendar opens on the highlighted record; one another station
      // removed meanwhile leaves the buffer blank, which the calendar takes.
      if (field == list_) (void)LoadCurrent();
      {
        const machinery::KeepAction keep(p_);
        p_.Call(proc::POPCAL);
      }
      SamePage();
      if (field == list_ && m_.locator.width > 0) ShowLocator();
      continue;
    }
    if (k == screen::kCtrlEsc) break;
    if (k == screen::kTab) win.Update(screen::kCurrentField);
    if (k == screen::kShiftTab && field != first_) {
      win.Update(screen::kCurrentField);
      win.Select(screen::kPreviousField);
      continue;
    }
    if (k == screen::kCtrlEnter && field != list_) {
      win.Update();
      win.CompleteRemaining();
      continue;
    }

    if (field == first_) {
      if (k == screen::kEsc || !has_records_) break;
      if (m_.on_enter) m_.on_enter(p_, *this);
      continue;
    }
    if (field == second_) {
      locator_text_.clear();
      if (k == screen::kEsc) {
        win.Select(first_);
        if (m_.locator.width > 0) ShowLocator();
        win.HideCursor();
      } else {
        win.Select(second_ + 1);  // the member's own fields, or the list
        if (m_.locator.width > 0) ShowLocator();
        else win.HideCursor();
      }
      continue;
    }
    if (field > second_ && field < list_) {
      if (m_.on_field) m_.on_field(p_, *this, field - second_, k);
      continue;
    }
    if (field != list_) continue;

    // A page a search left unfilled for the keys typed meanwhile is not an
    // empty list: those keys (which an empty list does not wait for) run
    // the search that fills it.
    if (table_.empty() && cut_short_) {
      typing_ = true;
      const KeyCode rest = Locate(screen::kNoKey);
      if (rest != screen::kNoKey) ActOn(rest);
      continue;
    }
    if (table_.empty()) {
      if (m_.can_add) Insert(Template::kBlank, true);
      else NORECS(p_);
      if (table_.empty()) {
        has_records_ = false;
        win.Select(first_);
      }
      continue;
    }
    const KeyCode rest = Locate(k);
    if (rest != screen::kNoKey) ActOn(rest);
  }

  table_.clear();
  file_.FreeMemory();
  if (!chosen_) p_.ACTION = entry_action_;
}

void RunBrowse(Program& p, const BrowseMember& member) { RunBrowse(p, member, nullptr); }

void RunBrowse(Program& p, const BrowseMember& member, const BrowseObserver& on_close) {
  Browse b(p, member);
  b.Run();
  if (on_close) on_close(b);
}

}  // namespace brinmore::browse
