#include "selection/criteria_forms.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/files.h"
#include "machinery/action.h"
#include "machinery/expect.h"
#include "machinery/form/form.h"
#include "selection/run.h"
#include "shell/program.h"

namespace brinmore {

using screen::Binding;
using screen::Picture;

namespace {

constexpr uint8_t kWhiteOnBlue = screen::Attr(screen::kWhite, screen::kBlue);
const std::u32string kContinueOrAbort = U"\"Enter\" to Continue \"Esc\" to Abort";
const std::u32string kCorrectOrBack = U"\"ENTER\" if Correct - \"ESC\" to Back up";

bool IsBlank(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; });
}

// A blank upper bound becomes the value above every real one.
form::Rule FillWhenBlank(std::u32string& bound, std::u32string high) {
  return [&bound, high](form::Form& f) {
    if (!IsBlank(bound)) return;
    bound = high;
    f.Redisplay();
  };
}

// The phone picture keeps an entry with no digit typed blank; zeros typed
// into every place are the same empty number.
form::Rule FillPhoneWhenEmpty(std::u32string& bound) {
  return [&bound](form::Form& f) {
    if (!IsBlank(bound) && bound != U"000-000-0000") return;
    bound = U"999-999-9999";
    f.Redisplay();
  };
}

// The text must be one of DESCRIP (whose key ignores case); otherwise the
// description list opens near it, and a description picked there replaces
// the text. Cancelled: the cursor stays in the field.
form::Rule LookUpDescription(std::u32string& description) {
  return [&description](form::Form& f) {
    Program& p = f.p();
    p.DSC.Clear();
    p.DSC.DESCRIPTION.set(description);
    p.DSC.Get(p.DSC.DESCKEY);
    if (!machinery::Expect(p, {record::kRecordNotFound})) return;
    // The list opens at the first description at or after the typed text,
    // which the failed look-up left in the buffer.
    bool chosen = false;
    {
      const machinery::KeepAction keep(p, action::kLookup);
      p.Call("DESLOOKUP");
      chosen = p.ACTION == action::kDone;
    }
    if (chosen) {
      description = std::u32string(p.DSC.DESCRIPTION.view());
      f.Redisplay();
    } else {
      f.Stay();
    }
  };
}

// Runs the criteria form and, when its prompt was confirmed, the run; the
// form then ends with ACTION 0.
void RunCriteria(Program& p, const form::FormMember& m, void (*run)(Program&)) {
  bool confirmed = false;
  {
    // Any request but "done" while the form runs: a confirmed form returns
    // ACTION 0, a form left returns it as it was.
    const machinery::KeepAction keep(p, action::kChange);
    form::RunForm(p, m);
    confirmed = p.ACTION == action::kDone;
  }
  if (!confirmed) return;
  run(p);
  p.ACTION = action::kDone;
}

// Rows 4 to 7 of both range forms: the lower bound at column 12, the upper
// one at column 40, a blank upper bound filled with the highest value.
void AddRanges(Program& p, form::FormMember& m) {
  struct Range {
    int row;
    std::u32string label;
    int arrow_col;
    std::u32string* from;
    std::u32string* to;
    int width;
    std::u32string high;  // empty: the phone
    const char* help_from;
    const char* help_to;
  };
  const std::vector<Range> ranges = {
      {4, U"City", 9, &p.SEL_CITY_FROM, &p.SEL_CITY_TO, 20, std::u32string(20, U'z'), "M5", "M6"},
      {5, U"State", 8, &p.SEL_STATE_FROM, &p.SEL_STATE_TO, 2, U"ZZ", "M7", "M8"},
      {6, U"ZIP", 8, &p.SEL_ZIP_FROM, &p.SEL_ZIP_TO, 5, U"zzzzz", "M9", "M10"},
      {7, U"Phone", 8, &p.SEL_PHONE_FROM, &p.SEL_PHONE_TO, 12, U"", "M11", "M12"},
  };
  for (const Range& r : ranges) {
    m.labels.push_back({r.row, 3, r.label});
    m.labels.push_back({r.row, r.arrow_col, U"=>"});
    m.labels.push_back({r.row, 33, U"and"});
    m.labels.push_back({r.row, 36, U"=<"});
    const bool phone = r.high.empty();
    const Picture picture = phone ? Picture::Phone() : Picture::String(r.width);
    const std::size_t width = static_cast<std::size_t>(r.width);
    // The range forms start from blanks every time.
    r.from->clear();
    r.to->clear();
    m.fields.push_back({.row = r.row, .col = 12, .picture = picture, .var = Binding(*r.from, width),
                        .help = r.help_from});
    m.fields.push_back({.row = r.row, .col = 40, .picture = picture, .var = Binding(*r.to, width),
                        .help = r.help_to,
                        .rule = phone ? FillPhoneWhenEmpty(*r.to) : FillWhenBlank(*r.to, r.high)});
  }
}

// The description forms: four descriptions, each one of the list, offered
// as they were left the last time.
form::FormMember DescriptionForm(Program& p, std::u32string title, std::string help) {
  form::FormMember m{
      .window = {.row = 17, .col = 1, .rows = 9, .cols = 58, .attr = kWhiteOnBlue,
                 .border = screen::Border::kDouble, .help = std::move(help)},
      .pause = {8, 12},
      .pause_prompt = kCorrectOrBack,
      .pause_confirms = true,
  };
  m.labels.push_back({2, 2 + (56 - static_cast<int>(title.size())) / 2, title});
  const std::vector<std::pair<std::u32string, std::u32string*>> descriptions = {
      {U"First Description  :", &p.SEL_DESC1},
      {U"Second Description :", &p.SEL_DESC2},
      {U"Third Description  :", &p.SEL_DESC3},
      {U"Fourth Description :", &p.SEL_DESC4},
  };
  int row = 4;
  for (const auto& [label, var] : descriptions) {
    m.labels.push_back({row, 4, label});
    m.fields.push_back({.row = row, .col = 24, .picture = Picture::String(30), .var = Binding(*var, 30),
                        .help = "M3", .rule = LookUpDescription(*var)});
    ++row;
  }
  return m;
}

}  // namespace

void INPUTDESOR(Program& p) {
  RunCriteria(p, DescriptionForm(p, U"Search Matching ONE Description", "INPUTDESOR"), LAST_OR);
}

void INPUTDESAND(Program& p) {
  RunCriteria(p, DescriptionForm(p, U"Search Matching ALL Descriptions", "INPUTDESAND"), LAST_ALL);
}

void DEFINE_INPT(Program& p) {
  form::FormMember m{
      .window = {.row = 17, .col = 1, .rows = 9, .cols = 63, .border = screen::Border::kDouble,
                 .help = "DEFINE_INPT"},
      .labels = {{2, 18, U"City-State-ZIP-Phone Selection"}},
      .pause = {8, 16},
      .pause_prompt = kContinueOrAbort,
      .pause_confirms = true,
  };
  AddRanges(p, m);
  RunCriteria(p, m, LAST_CSZP);
}

void ONE_INPUT(Program& p) {
  form::FormMember m{
      .window = {.row = 16, .col = 1, .rows = 10, .cols = 63, .border = screen::Border::kDouble,
                 .help = "ONE_INPUT"},
      .labels = {{2, 11, U"City-State-ZIP-Phone and Description String"},
                 {8, 3, U"Description String :"},
                 {8, 54, U"(F10)"}},
      .pause = {9, 18},
      .pause_prompt = kContinueOrAbort,
      .pause_confirms = true,
      // F10 anywhere: pick the description text from the list, which
      // opens near what is typed; a cancelled pick leaves the text as it
      // was. The form keeps ACTION around the call.
      .keys = {{.key = screen::kF10, .run = [](form::Form& f) {
                  Program& p = f.p();
                  p.DSC.Clear();
                  p.DSC.DESCRIPTION.set(p.SEL_DESC_STRING);
                  p.DSC.Get(0);  // no description current: the list opens at the text
                  p.engine.ClearError();
                  p.ACTION = action::kLookup;
                  p.Call("DESC_LOOK");
                  if (p.ACTION == action::kDone) p.SEL_DESC_STRING = std::u32string(p.DSC.DESCRIPTION.view());
                }}},
  };
  AddRanges(p, m);
  p.SEL_DESC_STRING.clear();
  m.fields.push_back({.row = 8, .col = 24, .picture = Picture::String(30), .var = Binding(p.SEL_DESC_STRING, 30),
                      .help = "M13", .rule = [&p](form::Form& f) {
                        if (!IsBlank(p.SEL_DESC_STRING)) return;
                        p.screen.Beep();
                        f.Stay();
                      }});
  RunCriteria(p, m, LAST_CSZPD);
}

}  // namespace brinmore
