/*
 * Runs a form whose entries write into program variables and whose confirmation prompt starts the
 * member's run. The constructor builds the window in a fixed order, and the field numbers that
 * result steer everything afterwards. Run then loops: it shows the window, waits for a key, and
 * decides from the key and the field whether to store, check, move, call a hook of the member or
 * leave. The functions at the end build checks that hold references to the caller's strings, so
 * those strings must outlive the checks.
 */
#include "selection/criteria_form.h"

#include <algorithm>

#include "data/files.h"
#include "data/text.h"
#include "machinery/action.h"
#include "machinery/expect.h"
#include "shell/program.h"

namespace brinmore::selection {

using screen::KeyCode;

namespace {

constexpr int kMessageWidth = 30;

bool IsBlank(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; });
}

}  // namespace

void RunCriteriaForm(Program& p, const CriteriaMember& member) {
  CriteriaForm form(p, member);
  form.Run();
}

CriteriaForm::CriteriaForm(Program& p, const CriteriaMember& member)
    : p_(p), member_(member), window_(p.screen, member.window) {
  for (const Label& l : member_.labels) window_.Write(l.row, l.col, l.text);
  // The order of the Add calls fixes the field numbers, and Described relies on it. With three
  // entries the hidden field is 1, the entries are 2 to 4 and the prompt is 5.
  window_.AddHidden(member_.prompt.row, member_.prompt.col);
  for (const CriteriaField& f : member_.fields)
    window_.AddEntry(f.row, f.col, f.picture, f.var, {.help = f.help});
  prompt_ = window_.AddPause(member_.prompt.row, member_.prompt.col, member_.prompt.text);
  const int inside = window_.cols() - 2;
  // Centres the 30 columns between the borders. In a window of 60 columns the inside is 58, so the
  // message starts at column (58 - 30) / 2 + 2 = 16 and ends at 45, with 14 columns free on either
  // side.
  message_ = window_.AddDisplay(3, (inside - kMessageWidth) / 2 + 2, screen::Picture::String(kMessageWidth),
                                screen::Binding(p_.MESSAGE, kMessageWidth));
}

void CriteriaForm::Redisplay() {
  window_.Display();
  p_.screen.Refresh();
}

const CriteriaField* CriteriaForm::Described(int field) const {
  // Field 2 gives index 0. The hidden field gives -1 and the prompt gives the number of entries,
  // so both fall outside the range and yield null, which CheckPasses takes as passed.
  const int i = field - first_data_;
  if (i < 0 || i >= static_cast<int>(member_.fields.size())) return nullptr;
  return &member_.fields[static_cast<std::size_t>(i)];
}

bool CriteriaForm::CheckPasses(int field) {
  const CriteriaField* f = Described(field);
  return f == nullptr || !f->check || f->check(*this);
}

void CriteriaForm::Run() {
  window_.Select(first_data_);
  for (;;) {
    p_.MESSAGE = Center(TrimRight(p_.MESSAGE), kMessageWidth);
    window_.Display();
    window_.ClearAlerts();
    window_.Alert({screen::kCtrlEsc, screen::kCtrlEnter, screen::kTab, screen::kShiftTab, screen::kUp});
    for (const CriteriaKey& k : member_.keys) window_.Alert(k.key);
    window_.Accept();
    const int field = window_.field();
    const KeyCode key = window_.key();
    // A message lasts until a key is really pressed; fields that a Ctrl-Enter pass completes leave
    // it standing.
    if (!window_.passing_through()) p_.MESSAGE.clear();

    if (key == screen::kCtrlEsc) return;
    if (key == screen::kCtrlEnter) {
      // Every field as typed; then each remaining check and the prompt in
      // turn, as though completed without a key.
      window_.Update();
      if (field == prompt_) {
        member_.run(p_);
        p_.ACTION = action::kDone;
        return;
      }
      window_.CompleteRemaining();
      continue;
    }
    if ((key == screen::kUp || key == screen::kShiftTab) && field != 1) {
      window_.Update(field, field);
      // From the first entry the cursor stays where it is, because one step back would land on the
      // hidden field.
      window_.Select(field == first_data_ ? field : screen::kPreviousField);
      continue;
    }
    bool own = false;
    for (const CriteriaKey& k : member_.keys) {
      if (key != k.key) continue;
      own = true;
      // The hook works on the program variables, so the text typed so far has to be stored before
      // it runs. The prompt holds nothing to store.
      if (field != prompt_) window_.Update(field, field);
      machinery::KeepAction keep(p_);
      k.run(*this);
      window_.Select(field);
    }
    if (own) continue;

    if (field == 1) {
      // Esc backed out of the first entry; Up there goes nowhere.
      if (key == screen::kEsc) return;
      window_.Select(first_data_);
      continue;
    }
    if (field == prompt_) {
      // No key means a Ctrl-Enter pass got this far, so every check before the prompt has let it
      // through.
      if (key == screen::kEnter || key == screen::kNoKey) {
        member_.run(p_);
        p_.ACTION = action::kDone;
        return;
      }
      if (key == screen::kEsc) {
        window_.Select(screen::kPreviousField);
        continue;
      }
      // Tab included: only Enter confirms.
      p_.screen.Beep();
      window_.Select(prompt_);
      continue;
    }
    // An entry left forward (Enter, Down, a pass-through) or by Tab.
    if (key == screen::kTab && !window_.Update(field, field)) {
      p_.screen.Beep();
      window_.Select(field);
      continue;
    }
    // Selecting the same field again is what stops a Ctrl-Enter pass at an entry whose check
    // fails.
    if (!CheckPasses(field)) {
      window_.Select(field);
      continue;
    }
    if (key == screen::kTab) window_.Select(screen::kNextField);
  }
}

Check FillWhenBlank(std::u32string& bound, std::u32string high) {
  return [&bound, high](CriteriaForm& f) {
    // Only a blank bound is filled, so a typed one is kept; the check passes either way.
    if (IsBlank(bound)) {
      bound = high;
      f.Redisplay();
    }
    return true;
  };
}

Check FillPhoneWhenEmpty(std::u32string& bound) {
  return [&bound](CriteriaForm& f) {
    // The phone picture keeps an entry with no digit typed blank; zeros
    // typed into every place are the same empty number.
    if (IsBlank(bound) || bound == U"000-000-0000") {
      bound = U"999-999-9999";
      f.Redisplay();
    }
    return true;
  };
}

Check LookUpDescription(std::u32string& description) {
  return [&description](CriteriaForm& f) {
    Program& p = f.p();
    p.DSC.Clear();
    p.DSC.DESCRIPTION.set(description);
    p.DSC.Get(p.DSC.DESCKEY);
    if (!machinery::Expect(p, {record::kRecordNotFound})) return true;
    // The list opens at the first description at or after the typed text,
    // which stays in the buffer after the failed look-up.
    p.DSC.DESCRIPTION.set(description);
    bool chosen = false;
    {
      machinery::KeepAction keep(p, action::kLookup);
      p.Call("DESLOOKUP");
      // ACTION must be read inside this block, before the KeepAction goes out of scope and puts
      // the earlier value back.
      chosen = p.ACTION == action::kDone;
    }
    if (chosen) {
      description = std::u32string(p.DSC.DESCRIPTION.view());
      f.Redisplay();
    }
    // A cancelled lookup returns false, leaving the typed text unchanged and the cursor in the
    // field.
    return chosen;
  };
}

Check NotBlank(const std::u32string& text) {
  return [&text](CriteriaForm& f) {
    if (!IsBlank(text)) return true;
    f.p().screen.Beep();
    return false;
  };
}

}  // namespace brinmore::selection
