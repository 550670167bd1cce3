#include "machinery/form/form.h"

#include <cstdlib>
#include <string>

#include "files/files.h"
#include "text/text.h"
#include "machinery/expect.h"
#include "shell/prompts.h"

namespace brinmore::form {

using screen::KeyCode;

namespace {

constexpr int kMessageWidth = 30;
constexpr std::u32string_view kChangedElsewhere = U"Changed By Another Station!";

bool IsDateEntry(const FormField& f) {
  return f.kind == FieldKind::kEntry && f.picture.kind() == screen::Picture::Kind::kDate;
}

}  // namespace

screen::Binding Bind(record::StrField& field) {
  return screen::Binding(field.data(), static_cast<std::size_t>(field.width()));
}

screen::Binding Bind(record::LongField& field) { return screen::Binding(*field.data()); }

void RunForm(Program& p, const FormMember& member) {
  Form form(p, member);
  form.Run();
}

Form::Form(Program& p, const FormMember& member)
    : p_(p), member_(member), window_(p.screen, member.window),
      left_to_text_(member.left_to_text.begin(), member.left_to_text.end()) {
  for (const Label& label : member_.labels) {
    if (label.attr) window_.Write(label.row, label.col, label.text, *label.attr);
    else window_.Write(label.row, label.col, label.text);
  }
  for (const FormField& f : member_.fields) {
    if (!f.label.empty()) {
      const int col = f.label_col > 0 ? f.label_col : f.col - static_cast<int>(f.label.size()) - 1;
      window_.Write(f.row, col, f.label);
    }
    if (!f.before.empty()) window_.Write(f.row, f.col - static_cast<int>(f.before.size()), f.before);
    if (!f.after.empty())
      window_.Write(f.row, f.col + (f.cells > 0 ? std::min(f.cells, f.picture.width()) : f.picture.width()), f.after);
  }
  window_.AddHidden(1, 1);
  numbers_.assign(member_.fields.size(), 0);
  for (std::size_t i = 0; i < member_.fields.size(); ++i) {
    const FormField& f = member_.fields[i];
    switch (f.kind) {
      case FieldKind::kEntry:
        numbers_[i] = f.cells > 0 && f.cells < f.picture.width()
                          ? window_.AddScrollEntry(f.row, f.col, f.cells, f.picture, f.var, {.help = f.help})
                          : window_.AddEntry(f.row, f.col, f.picture, f.var, {.help = f.help});
        break;
      case FieldKind::kMenu: {
        screen::MenuOptions options = f.menu;
        options.help = f.help;
        numbers_[i] = window_.AddMenu(f.row, f.col, f.items, f.var, options);
        break;
      }
      case FieldKind::kText: {
        screen::TextOptions options = f.text;
        options.help = f.help;
        numbers_[i] = window_.AddText(f.row, f.col, options, f.var);
        break;
      }
      case FieldKind::kStop:
        numbers_[i] = window_.AddHidden(f.row, f.col, f.help);
        break;
      case FieldKind::kDisplay: break;  // after the pause, below
    }
  }
  completion_ = window_.AddHidden(1, 1);
  pause_ = window_.AddPause(member_.pause.row, member_.pause.col, member_.pause_prompt);
  // Display fields come last so that the numbers of the fields the cursor
  // visits stay 1 .. pause whatever a member shows besides them.
  for (std::size_t i = 0; i < member_.fields.size(); ++i) {
    const FormField& f = member_.fields[i];
    if (f.kind == FieldKind::kDisplay) numbers_[i] = window_.AddDisplay(f.row, f.col, f.picture, f.var);
  }
  if (member_.message.row > 0) {
    int col = member_.message.col;
    if (col == 0) {
      const int inside = window_.cols() - (member_.window.border == screen::Border::kNone ? 0 : 2);
      col = (inside - kMessageWidth) / 2 + 1 + (member_.window.border == screen::Border::kNone ? 0 : 1);
    }
    message_field_ = window_.AddDisplay(member_.message.row, col, screen::Picture::String(kMessageWidth),
                                        screen::Binding(p_.MESSAGE, kMessageWidth));
  }
}

void Form::Redisplay(int first, int last) {
  window_.Display(first, last);
  if (first == 0 && member_.paint) member_.paint(*this);
  p_.screen.Refresh();
}

void Form::SetMessage(std::u32string_view text) { p_.MESSAGE = std::u32string(text); }

int Form::number_of(const FieldRef& ref) const {
  for (std::size_t i = 0; i < member_.fields.size(); ++i) {
    const FormField& f = member_.fields[i];
    const bool named = ref.name().empty() ? ref.target() == f.var.target() : ref.name() == f.name;
    if (named && f.kind != FieldKind::kDisplay) return numbers_[i];
  }
  for (std::size_t i = 0; i < member_.fields.size(); ++i)
    if (ref.target() != nullptr && ref.target() == member_.fields[i].var.target()) return numbers_[i];
  // A member naming a field it does not declare is wired wrongly; going on
  // would send the cursor somewhere arbitrary.
  std::abort();
}

const FormField* Form::Described(int field) const {
  for (std::size_t i = 0; i < numbers_.size(); ++i)
    if (numbers_[i] == field) return &member_.fields[i];
  return nullptr;
}

// Where the user is sent back to put something right: the first data field,
// or the pause of a form that has none.
int Form::EditField() const { return completion_ > first_data_field() ? first_data_field() : pause_; }

// The pending action's text for the MESSAGE line; a variable form leaves
// MESSAGE to its rules.
void Form::NameAction() {
  if (!variables()) p_.MESSAGE = ACTIONMSG_(p_);
}

void Form::Run() {
  entry_action_ = p_.ACTION;
  if (variables()) {
    // Whatever request the caller holds, the form edits its variables; ACTION
    // stays as it was until the form is confirmed.
    caller_action_ = entry_action_;
    if (member_.on_start) member_.on_start(*this);
    window_.Select(EditField());
  } else if (!StartRecord()) {
    return;
  }
  Redisplay();
  Loop();
}

bool Form::StartRecord() {
  record::File& file = *member_.file;
  if (entry_action_ < action::kAdd || entry_action_ > action::kCompleteAdded) return false;  // no request
  saved_ = file.Snapshot();
  if (member_.numbering) saved_number_ = member_.numbering->number(p_).get();
  if (entry_action_ == action::kCompleteAdded) {
    operation_ = 2;
    p_.ACTION = action::kAdd;
  } else {
    operation_ = entry_action_;
  }
  record_number_ = operation_ == 1 ? 0 : file.Pointer();
  caller_action_ = p_.ACTION;
  // The caller's MESSAGE belongs to the caller's screen (a form opened from
  // another form would otherwise show "Record will be Changed" over an add);
  // the form names its own action from the start. on_start may still set a
  // message of its own.
  p_.MESSAGE = ACTIONMSG_(p_);

  if (member_.on_start) member_.on_start(*this);
  if (operation_ == 3 || operation_ == 4) {
    window_.Select(pause_);
  } else if (operation_ == 2 && entry_action_ == action::kChange && !member_.change_field.empty()) {
    window_.Select(number_of(member_.change_field));
  } else {
    window_.Select(EditField());
  }
  return true;
}

void Form::Loop() {
  for (;;) {
    p_.ACTION = caller_action_;
    if (!variables()) p_.MESSAGE = Center(p_.MESSAGE, kMessageWidth);
    if (!window_.passing_through()) {
      if (member_.before_key) member_.before_key(*this);
      if (message_field_ != 0) window_.Display(message_field_);
      p_.screen.Refresh();
    }
    AlertKeys();
    window_.Accept();
    if (!window_.passing_through()) notice_.reset();
    if (window_.changed()) changed_ = true;

    // Set before the keys are acted on, so that what a rule or a completion
    // puts into MESSAGE is what the user sees next.
    NameAction();
    bool handled = false;
    if (HandleKey(handled) == Outcome::kDone) return;
    if (!handled && HandleField() == Outcome::kDone) return;
  }
}

void Form::AlertKeys() {
  window_.ClearAlerts();
  window_.Alert({screen::kCtrlEnter, screen::kCtrlEsc});
  for (KeyCode k : {screen::kUp, screen::kTab, screen::kShiftTab})
    if (left_to_text_.count(k) == 0) window_.Alert(k);
  for (const FormKey& k : member_.keys) window_.Alert(k.key);
}

Form::Outcome Form::HandleKey(bool& handled) {
  const int field = window_.field();
  const KeyCode key = window_.key();
  handled = true;
  if (!window_.alerted(key)) {
    handled = false;
    return Outcome::kGoOn;
  }
  switch (key) {
    case screen::kCtrlEsc: return LeaveOrAsk();
    case screen::kCtrlEnter:
      completing_ = true;
      if (field == pause_) {
        window_.Select(completion_);
      } else {
        window_.Update();
        window_.CompleteRemaining();
      }
      return Outcome::kGoOn;
    case screen::kUp:
    case screen::kShiftTab:
      if (field == pause_) {
        if (!BackFromPause()) p_.screen.Beep();
      } else if (field > kFirstField) {
        window_.Update(field);
        window_.Select(field - 1);
        window_.ClearKey();
      }
      return Outcome::kGoOn;
    case screen::kTab:
      if (field == pause_) {
        p_.screen.Beep();
      } else {
        TabIn(field);
      }
      return Outcome::kGoOn;
    default: break;
  }
  for (const FormKey& k : member_.keys) {
    if (k.key == key) {
      CallKey(k);
      return Outcome::kGoOn;
    }
  }
  return Outcome::kGoOn;
}

void Form::TabIn(int field) {
  if (!window_.Update(field)) {  // a value that does not read: put it right first
    p_.screen.Beep();
    window_.Select(field);
    return;
  }
  const FormField* f = Described(field);
  if (f != nullptr && f->tab) {
    f->tab(*this);
  } else if (f != nullptr && IsDateEntry(*f)) {
    const int32_t given = static_cast<int32_t>(f->var.GetNumber());
    const int32_t chosen = p_.DATEFINDER(given);
    if (chosen != given && f->var.SetNumber(chosen)) changed_ = true;
    window_.Display(field);
    window_.Select(field);
  } else {
    // Tab leaves the field as Enter does, so its rule runs. The next field
    // must not see the Tab again: the hidden completion field would pass it
    // on to the pause instead of writing the record.
    window_.Select(field + 1);
    window_.ClearKey();
    RunRule(field);
  }
}

void Form::CallKey(const FormKey& k) {
  const int field = window_.field();
  window_.Update(field);
  {
    const machinery::KeepAction keep(p_);
    if (!k.procedure.empty()) p_.Call(k.procedure);
    if (k.run) k.run(*this);
  }
  // What the called procedure left in MESSAGE (a form it ran clears it on
  // return) is not this form's: the line names the pending action again.
  NameAction();
  Redisplay();
  window_.Select(field);
}

void Form::RunRule(int field) {
  const FormField* f = Described(field);
  if (f != nullptr && f->rule) f->rule(*this);
}

Form::Outcome Form::HandleField() {
  const int field = window_.field();
  const KeyCode key = window_.key();
  if (field == kFirstField) {
    if (key == screen::kEsc) return LeaveOrAsk();
    if (operation_ == 3 || operation_ == 4) window_.Select(pause_);
    return Outcome::kGoOn;
  }
  if (field == completion_) {
    if (member_.pause_confirms && !completing_) {
      window_.Select(pause_);
      return Outcome::kGoOn;
    }
    return Complete();
  }
  if (field == pause_) {
    if (key == screen::kEnter || key == screen::kNoKey) {
      completing_ = true;
      window_.Select(completion_);
    } else if (key == screen::kEsc) {
      // Esc backs out of the pause as out of the first field, unless the
      // pause backs up to the fields.
      if (member_.pause_esc_leaves || !BackFromPause()) return LeaveOrAsk();
    } else {
      p_.screen.Beep();
    }
    return Outcome::kGoOn;
  }
  // A field left by a key of the user's own ends a completion asked for
  // earlier that a refusing rule cut short.
  if (!window_.passing_through()) completing_ = false;
  RunRule(field);
  return Outcome::kGoOn;
}

bool Form::BackFromPause() {
  const int last = completion_ - 1;
  if (!member_.pause_confirms || last < first_data_field()) return false;
  window_.Select(last);
  return true;
}

Form::Outcome Form::LeaveOrAsk() {
  if (!changed_ || variables()) {
    Finish(false);
    return Outcome::kDone;
  }
  const std::string answer = ABORTEDITYN_(p_);
  if (answer == "Y") {
    Finish(false);
    return Outcome::kDone;
  }
  if (answer == "S") {
    completing_ = true;
    window_.Update();
    window_.CompleteRemaining();
    return Outcome::kGoOn;
  }
  // "N": on in the field the user was in; one backed out of goes on forward.
  window_.Select(window_.field() == kFirstField ? EditField() : window_.field());
  return Outcome::kGoOn;
}

Form::Outcome Form::Complete() {
  if (variables() || operation_ == 4) {
    // A view writes nothing, so there is no file error to look at: the
    // engine's code is whatever an earlier look-up left (a miss is no fault).
    if (variables() && member_.on_confirm) {
      member_.on_confirm(*this);
      if (go_on_at_ != 0) {
        // A Ctrl-Enter pass that led here ends: the user has the next key.
        window_.Select(kFirstField);
        window_.Select(go_on_at_);
        go_on_at_ = 0;
        completing_ = false;
        Redisplay();
        return Outcome::kGoOn;
      }
    }
    Finish(true);
    return Outcome::kDone;
  }
  record::File& file = *member_.file;
  bool add_again = false;
  if (operation_ == 2 || operation_ == 3) {
    const record::Image edited = file.Snapshot();
    file.Hold();
    CHKERR(p_, BRINMORE_HERE);
    file.Get(record_number_);
    int code = p_.engine.ErrorCode();
    if (code == 0 && member_.numbering && member_.numbering->number(p_).get() != saved_number_) {
      // The record number now names another record (the record was deleted
      // and its place taken): that one is not ours to compare, put or delete.
      code = record::kRecordNotFound;
    }
    if (code == record::kRecordNotFound) {
      // Deleted by another station: nothing to hold, nothing to delete.
      file.Release();
      file.Restore(edited);
      if (operation_ == 3) {
        Finish(true);
        return Outcome::kDone;
      }
      operation_ = 1;
      add_again = true;
    } else if (code == record::kRecordHeld) {
      // Another station is writing this very record: the user's edits stay
      // on the form and the next completion tries again.
      SetMessage(FromUtf8(p_.engine.Error()));
      file.Release();
      file.Restore(edited);
      p_.screen.Beep();
      window_.Select(EditField());
      return Outcome::kGoOn;
    } else {
      CHKERR(p_, BRINMORE_HERE);
      if (file.Snapshot() != saved_) {
        SetMessage(kChangedElsewhere);
        saved_ = file.Snapshot();
        if (member_.numbering) saved_number_ = member_.numbering->number(p_).get();
        file.Release();
        changed_ = false;
        p_.screen.Beep();
        Redisplay();
        if (message_field_ == 0) {
          notice_ = std::make_unique<screen::Window>(
              p_.screen, screen::WindowOptions{.row = 25, .col = 1, .rows = 1, .cols = 80, .attr = screen::kBlackOnGrey});
          notice_->Write(1, 1, Center(kChangedElsewhere, 80));
          p_.screen.Refresh();
        }
        // A delete confirmed what the warning showed, which is no longer on
        // file: the record as it now is goes back to the warning, to be
        // confirmed again or left.
        window_.Select(operation_ == 3 ? pause_ : first_data_field());
        return Outcome::kGoOn;
      }
      file.Restore(edited);
    }
  }

  switch (operation_) {
    case 1:
      if (add_again && member_.numbering) {
        if (!AddAgain()) return Outcome::kGoOn;
      } else {
        file.Add();
      }
      break;
    case 2: file.Put(); break;
    case 3:
      // A numbered record's dependents go after it (the list removes them):
      // the note left meanwhile lets a start-up finish that after a crash.
      if (!member_.numbering) file.Delete();
      else if (files::KeepNumberGiven(file, member_.numbering->number(p_).get()))
        file.DeleteNoting(member_.numbering->number(p_).get());
      break;
    default: break;
  }
  const int written = p_.engine.ErrorCode();
  if (written == record::kDuplicateKey || written == record::kFileLocked || written == record::kRecordHeld) {
    // A duplicate, or a wait for another station the user gave up: nothing
    // was written, and the edits stay on the form for another try.
    SetMessage(FromUtf8(p_.engine.Error()));
    if (operation_ == 2 || operation_ == 3) file.Release();
    if (add_again) operation_ = 2;  // the next try checks the file again
    if (written != record::kDuplicateKey) p_.screen.Beep();
    if (operation_ == 3) window_.Select(pause_);
    else if (written == record::kDuplicateKey && !member_.duplicate_field.empty()) window_.Select(number_of(member_.duplicate_field));
    else window_.Select(EditField());
    return Outcome::kGoOn;
  }
  CHKERR(p_, BRINMORE_HERE);
  changed_ = false;
  if (operation_ == 1) record_number_ = file.Pointer();
  Finish(true);
  return Outcome::kDone;
}

// The re-add of a numbered record another station deleted. Its old number
// may have been given out again meanwhile; adding it with that number would
// then fail as a duplicate on every try, and the user could never save.
// Returns false when the form goes on editing (the duplicate is already
// reported); true with the record added or the engine's code left for the
// caller's checks.
bool Form::AddAgain() {
  record::File& file = *member_.file;
  const machinery::Numbering& numbering = *member_.numbering;
  const record::Image edited = file.Snapshot();
  // A record whose pre-add failed (a full disk) never had a number: it is
  // numbered now, never added under 0.
  const bool had_number = numbering.number(p_).get() != 0;
  if (had_number) {
    file.Get(numbering.key(p_));
    const int code = machinery::Expect(p_, {record::kRecordNotFound});
    file.Restore(edited);
    if (code == record::kRecordNotFound) {
      file.Add();
      if (p_.engine.ErrorCode() != record::kDuplicateKey) return true;
      // Given out by another station since the look-up: a plain add would
      // fail the same way on every later try, so the record is numbered anew.
      file.Restore(edited);
    }
  }
  if (!numbering.add_numbered(p_)) return true;  // the caller reports the code
  const std::u32string number = FromUtf8(std::to_string(numbering.number(p_).get()));
  if (had_number) return_message_ = U"Added Again as Number " + number;
  return true;
}

void Form::Finish(bool written) {
  notice_.reset();
  p_.ACTION = written ? action::kDone : entry_action_;
  if (!variables()) p_.MESSAGE = return_message_;
  return_message_.clear();
  saved_ = {};
}

}  // namespace brinmore::form
