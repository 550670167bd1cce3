// The criteria forms' machinery: a form over program variables (the
// selection criteria), with no record behind it, ending in a confirmation
// prompt that starts a selection run.
//
// Field numbers, the order the cursor visits them:
//
//   1          hidden first field: Esc arrives here and leaves the form
//   2 .. n+1   the entries, in the order given
//   n+2        the confirmation prompt: Enter, Ctrl-Enter or Ctrl-Enter's
//              pass-through starts the run; any other key beeps
//
// Keys: Ctrl-Esc leaves at once; Up and Shift-Tab store the field and go
// back one; Enter, Down and Tab store it and run its check; Ctrl-Enter
// stores every field and passes through the remaining checks and the prompt
// without stopping, so it starts the run unless a check keeps the cursor;
// Esc goes back a field, and out of the form from the first one. A key of
// the member's own (F10) stores the field, runs its hook with ACTION kept
// around it, and stays. When the run returns the form ends with ACTION 0.
// MESSAGE, when something left one (a refused Ins in a lookup), is shown
// centred on window row 3 until the next key.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/screen/keys.h"
#include "data/screen/screen.h"
#include "shell/program.h"

namespace brinmore::selection {

class CriteriaForm;

// A field's check, run when the field is left forward: false keeps the
// cursor in the field (and ends a Ctrl-Enter pass there).
using Check = std::function<bool(CriteriaForm&)>;

struct CriteriaField {
  int row = 1;
  int col = 1;
  screen::Picture picture = screen::Picture::String(1);
  screen::Binding var;
  std::string help;
  Check check;
};

struct Label {
  int row = 1;
  int col = 1;
  std::u32string text;
};

struct CriteriaKey {
  screen::KeyCode key = screen::kNoKey;
  std::function<void(CriteriaForm&)> run;
};

struct CriteriaMember {
  screen::WindowOptions window;
  std::vector<Label> labels;
  std::vector<CriteriaField> fields;
  Label prompt;
  std::vector<CriteriaKey> keys;
  // The run the prompt starts.
  std::function<void(Program&)> run;
};

void RunCriteriaForm(Program& p, const CriteriaMember& member);

class CriteriaForm {
 public:
  Program& p() { return p_; }
  screen::Window& window() { return window_; }
  // The field just left or the one a key was pressed in.
  int field() const { return window_.field(); }
  // Variables to screen.
  void Redisplay();

 private:
  friend void RunCriteriaForm(Program& p, const CriteriaMember& member);
  CriteriaForm(Program& p, const CriteriaMember& member);
  void Run();
  const CriteriaField* Described(int field) const;
  bool CheckPasses(int field);

  Program& p_;
  const CriteriaMember& member_;
  screen::Window window_;
  int first_data_ = 2;
  int prompt_ = 0;
  int message_ = 0;
};

// Checks the forms share.
// A blank upper bound becomes the value above every real one ("zzzzz").
Check FillWhenBlank(std::u32string& bound, std::u32string high);
// A phone upper bound holding no number becomes "999-999-9999".
Check FillPhoneWhenEmpty(std::u32string& bound);
// The text must be in DESCRIP (the key ignores case); otherwise the
// description list opens as a lookup near it, and a description picked
// there replaces the text. Cancelled: the cursor stays.
Check LookUpDescription(std::u32string& description);
// Something must be typed.
Check NotBlank(const std::u32string& text);

}  // namespace brinmore::selection
