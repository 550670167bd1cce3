// The form machinery shared by every update and delete form.
//
// A form is a FormMember (a description filled with designated initialisers)
// handed to RunForm, which opens the window, lays out the fields and runs the
// edit loop until the record is written or the form is abandoned:
//
//   void ADD_DESC(Program& p) {
//     form::RunForm(p, {
//         .file = &p.DSC,
//         .window = {.row = 10, .col = 17, .rows = 7, .cols = 48,
//                    .border = screen::Border::kDouble, .title = U"Descriptions"},
//         .labels = {{5, 3, U"DESCRIPTION:"}},
//         .fields = {{.row = 5, .col = 16, .picture = screen::Picture::String(30),
//                     .var = form::Bind(p.DSC.DESCRIPTION), .help = "DSC1"}},
//         .pause = {5, 47},
//     });
//   }
//
// Field numbers, the order the cursor visits them:
//
//   1            hidden first field: Esc arrives here; view and delete jump to the pause
//   2 .. n+1     the data fields (entries, menus, text areas) in the order given
//   n+2          hidden completion field: reaching it writes the record
//   n+3          the pause field: Enter or Ctrl-Enter completes, Esc abandons,
//                any other key beeps
//   n+4 ..       display fields and the message line (the cursor never stops there)
//
// Entry by ACTION: 1 add (ADD), 5 complete a record the caller has already
// added (PUT, shown as an add), 2 change (PUT), 3 delete (DELETE; opens at the
// pause), 4 view (opens at the pause; Enter writes nothing). On return ACTION
// is 0 when the record was written (or a view confirmed), otherwise the value
// it had on entry; the record buffer holds the record as written.
//
// Keys every form has: Ctrl-Esc (and Esc in the first field) abandons at once
// when nothing changed and asks "Lose Changes?" when something did ("Y"
// abandons, "S" completes as Ctrl-Enter does, "N" goes on in the same field);
// Up and Shift-Tab go back a field; Tab takes the field and runs its rule
// (in a date entry it opens the date finder and stays); Ctrl-Enter takes all
// fields and passes through every remaining field rule to the completion.
// MESSAGE names the pending action from the moment the form opens (whatever
// the caller left in it) and again after every keystroke, a member key's
// call included.
//
// Completion, for a change or a delete: the record is held and read again by
// its record number. Changed by another station: "Changed By Another
// Station!" with a beep, the file's values shown, the lock released, nothing
// written, the cursor in field 2 for a change; a delete goes back to its
// pause showing the record as it now is, and deletes only once the user
// confirms that. Deleted by another station: a change is added
// again (a numbered record whose number was given out meanwhile gets a new
// number, said in MESSAGE on return); a delete completes without writing. A
// duplicate unique key shows the engine's text and returns to field 2 (or the
// member's duplicate_field). For a
// numbered file, a re-read record with another number than the saved copy's
// took the deleted record's place and counts as deleted. A record another
// station holds at that moment shows the engine's text and keeps the edits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "record/record.h"
#include "screen/screen.h"
#include "machinery/action.h"
#include "machinery/numbering.h"
#include "shell/program.h"

namespace brinmore::form {

class Form;

// A rule hook. It may move the cursor (Form::Select, Form::Stay), redisplay,
// set MESSAGE and mark the form changed.
using Rule = std::function<void(Form&)>;

// Where a field's value lives: a record buffer's string, LONG or memo.
screen::Binding Bind(record::StrField& field);
screen::Binding Bind(record::LongField& field);

// kStop: a place the cursor stops at without editing anything (a choice
// made in a list the rule opens). Reached from either side its rule runs at
// once; the value is shown by a display field at the same place.
enum class FieldKind { kEntry, kDisplay, kMenu, kText, kStop };

// A field of the form named by what it edits (a record field or a program
// variable, through its binding) or by the name given in its declaration,
// so that rules and settings never count fields.
class FieldRef {
 public:
  FieldRef() = default;
  FieldRef(const record::StrField& field) : target_(field.data()) {}   // NOLINT: implicit on purpose
  FieldRef(const record::LongField& field) : target_(field.data()) {}  // NOLINT
  FieldRef(const char* name) : name_(name) {}                          // NOLINT
  explicit FieldRef(const screen::Binding& var) : target_(var.target()) {}
  bool empty() const { return target_ == nullptr && name_.empty(); }
  const void* target() const { return target_; }
  const std::string& name() const { return name_; }

 private:
  const void* target_ = nullptr;
  std::string name_;
};

// One field of the form, in window coordinates. Designated initialisers
// must follow this order.
struct FormField {
  FieldKind kind = FieldKind::kEntry;
  int row = 1;
  int col = 1;
  screen::Picture picture = screen::Picture::String(1);  // entry, display
  screen::Binding var;
  std::string help;
  std::vector<std::u32string> items;  // menu choices
  screen::MenuOptions menu;           // menu layout (its help comes from .help)
  screen::TextOptions text;           // text area: lines, width, rows shown
  // The label on the field's row, ending one blank before the field, or
  // starting at label_col when that is set; text touching the field on
  // either side ("[" and "]" around a phone extension).
  std::u32string label;
  int label_col = 0;
  std::u32string before;
  std::u32string after;
  // A name to find the field by (Form::number_of, FormMember::change_field)
  // where its variable does not tell it apart.
  std::string name;
  // Runs when the field is left forward: Enter, Down, Tab, or a pass-through
  // of Ctrl-Enter. It sees the stored value.
  Rule rule;
  // Runs on Tab instead of the default: a date entry calls DATEFINDER with
  // its date, takes the returned date and stays; any other field is left as
  // with Enter.
  Rule tab;
  // An entry shown in fewer cells than its picture's text (an e-mail
  // address): the text scrolls within them (Window::AddScrollEntry).
  // 0: the picture's width.
  int cells = 0;
};

struct Label {
  int row = 1;
  int col = 1;
  std::u32string text;
  std::optional<uint8_t> attr;
};

// A key the member adds (F2, F10): the field's text is taken, ACTION is kept
// across the call, the fields are redisplayed and the cursor stays. Either a
// procedure called by name or a hook of the member's own.
struct FormKey {
  screen::KeyCode key = screen::kNoKey;
  ProcName procedure;
  Rule run;
};

struct Position {
  int row = 1;
  int col = 1;
};

struct FormMember {
  // The file whose buffer the form edits. Null: a form over program
  // variables (a date range, criteria): no saved copy, no change check, no
  // completion write; confirming it returns ACTION 0, leaving it returns
  // ACTION as it was, and MESSAGE is left to its rules.
  record::File* file = nullptr;
  screen::WindowOptions window;
  // The MESSAGE line, 30 wide; row 0: the form has none. Column 0: centred
  // in the window.
  Position message = {3, 0};
  std::vector<Label> labels;
  std::vector<FormField> fields;
  Position pause = {1, 1};
  std::u32string pause_prompt;
  // The pause is a prompt after the data fields ("ENTER" to Continue -
  // "ESC" to Backup): leaving the last data field goes on to it instead of
  // completing, Enter there completes, and Esc, Up and Shift-Tab go back to
  // the last data field instead of leaving (Esc) or beeping. Ctrl-Enter
  // still completes from any field.
  bool pause_confirms = false;
  // With pause_confirms: Esc at the prompt leaves the form as Esc in the
  // first field does ("ENTER to Process - ESCAPE to Exit"); Up and Shift-Tab
  // still go back to the fields.
  bool pause_esc_leaves = false;
  // Where a change starts editing; empty: the first data field.
  FieldRef change_field;
  // Where a duplicate unique key on saving sends the cursor, the field the
  // user changes to resolve it; empty: the first data field.
  FieldRef duplicate_field;
  std::vector<FormKey> keys;
  // Keys left to a text area rather than taken by the form (Up, Tab,
  // Shift-Tab); Form::LeaveToText adds to them at run time.
  std::vector<screen::KeyCode> left_to_text;
  // Files whose records carry a number of their own (COMPANY, CONTACT:
  // machinery::ContactNumbering() / OtherContactNumbering()). A change
  // re-added after another station deleted the record keeps its number
  // unless that number was given out again meanwhile; then it is numbered
  // anew as an insert would.
  std::optional<machinery::Numbering> numbering;
  // After the saved copy is taken and before the first display: the member's
  // entry rules (defaults for a new record, copies from another buffer).
  Rule on_start;
  // Before every keystroke (not while passing through fields): refreshes
  // such as day names or values shown from another file.
  Rule before_key;
  // Drawing that is not a field (boxes, bottom lines, a name line), after the
  // window opens and after every full redisplay.
  Rule paint;
  // A form over variables: the work the confirmed form starts, run with the
  // window still open (a pass that shows its progress in the message line).
  // It may call Form::GoOnAt to keep the form open (the job it started was
  // cancelled: back to the prompt).
  Rule on_confirm;
};

// Runs the form over member.file's record buffer with p.ACTION as above.
void RunForm(Program& p, const FormMember& member);

// The running form, as the member's hooks see it.
class Form {
 public:
  Program& p() { return p_; }
  screen::Window& window() { return window_; }
  const FormMember& member() const { return member_; }
  // REQUIRES: a record form (member().file set).
  record::File& file() { return *member_.file; }
  bool variables() const { return member_.file == nullptr; }

  // The field just left (or the one a key was pressed in) and how: the key
  // is kNoKey while Ctrl-Enter passes through the remaining fields.
  int field() const { return window_.field(); }
  screen::KeyCode key() const { return window_.key(); }
  bool passing_through() const { return window_.passing_through(); }

  // What completion will do: 1 add, 2 put, 3 delete, 4 nothing (0 in a
  // variable form, which only returns).
  int operation() const { return operation_; }
  // ACTION as the form shows it (5 is shown as 1).
  int16_t caller_action() const { return caller_action_; }
  int16_t entry_action() const { return entry_action_; }
  int64_t record_number() const { return record_number_; }

  static constexpr int kFirstField = 1;
  int first_data_field() const { return 2; }
  int completion_field() const { return completion_; }
  int pause_field() const { return pause_; }
  // The window field number of the field that edits `field` (the first
  // one the cursor visits, when a display shows the same variable too).
  // REQUIRES: the member declares such a field.
  int number_of(const FieldRef& field) const;

  // The field the next edit starts in. A rule that keeps the cursor where it
  // is calls Stay(); either ends a pass-through that would otherwise go on.
  void Select(int field) { window_.Select(field); }
  void Stay() { window_.Select(window_.field()); }
  // From on_confirm: the form is not done; editing goes on at `field`
  // (ACTION as the form shows it again).
  void GoOnAt(int field) { go_on_at_ = field; }
  // Variables to screen (all fields when first is 0), then the paint hook.
  void Redisplay(int first = 0, int last = 0);
  void SetMessage(std::u32string_view text);
  // A rule that changes the record (a value taken from a lookup or the date
  // finder) marks the form changed, so that leaving it asks first.
  void MarkChanged() { changed_ = true; }
  bool changed() const { return changed_; }
  // Up, Tab or Shift-Tab stay with the text area from now on.
  void LeaveToText(screen::KeyCode key) { left_to_text_.insert(key); }

 private:
  friend void RunForm(Program& p, const FormMember& member);
  Form(Program& p, const FormMember& member);
  enum class Outcome { kGoOn, kDone };
  void Run();
  bool StartRecord();
  void Loop();
  void NameAction();
  bool BackFromPause();
  void AlertKeys();
  Outcome HandleKey(bool& handled);
  Outcome HandleField();
  Outcome LeaveOrAsk();
  Outcome Complete();
  bool AddAgain();
  void RunRule(int field);
  void TabIn(int field);
  void CallKey(const FormKey& key);
  int EditField() const;
  const FormField* Described(int field) const;
  void Finish(bool written);

  Program& p_;
  const FormMember& member_;
  screen::Window window_;
  std::vector<int> numbers_;  // by index into member_.fields
  int completion_ = 0;
  int pause_ = 0;
  int message_field_ = 0;
  std::set<screen::KeyCode> left_to_text_;

  record::Image saved_;  // the record as read (the saved copy)
  int32_t saved_number_ = 0;  // its own number, for numbered files
  int operation_ = 0;
  int16_t entry_action_ = 0;
  int16_t caller_action_ = 0;
  int64_t record_number_ = 0;
  bool changed_ = false;
  bool completing_ = false;  // the completion was asked for (pause, Ctrl-Enter)
  int go_on_at_ = 0;         // on_confirm kept the form open: the field to go on in
  std::u32string return_message_;
  // A form without a message line says "Changed By Another Station!" on
  // row 25 until the user's next key (declared after window_, so it closes
  // first).
  std::unique_ptr<screen::Window> notice_;
};

}  // namespace brinmore::form
