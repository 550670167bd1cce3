#include "selection/criteria_forms.h"

#include <string>
#include <vector>

#include "data/files.h"
#include "machinery/action.h"
#include "selection/criteria_form.h"
#include "selection/run.h"
#include "shell/program.h"

namespace brinmore {

using screen::Binding;
using screen::Picture;
using selection::CriteriaField;
using selection::CriteriaMember;
using selection::Label;

namespace {

constexpr uint8_t kWhiteOnBlue = screen::Attr(screen::kWhite, screen::kBlue);
const std::u32string kContinueOrAbort = U"\"Enter\" to Continue \"Esc\" to Abort";
const std::u32string kCorrectOrBack = U"\"ENTER\" if Correct - \"ESC\" to Back up";

// Rows 4 to 7 of both range forms: the lower bound at column 12, the upper
// one at column 40, blank upper bounds filled with the highest value.
void AddRanges(Program& p, CriteriaMember& m) {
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
                        .check = phone ? selection::FillPhoneWhenEmpty(*r.to)
                                       : selection::FillWhenBlank(*r.to, r.high)});
  }
}

// The description forms: four descriptions, each one of the list.
CriteriaMember DescriptionForm(Program& p, std::u32string title, std::string help) {
  CriteriaMember m{
      .window = {.row = 17, .col = 1, .rows = 9, .cols = 58, .attr = kWhiteOnBlue,
                 .border = screen::Border::kDouble, .help = std::move(help)},
      .prompt = {8, 12, kCorrectOrBack},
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
                        .help = "M3", .check = selection::LookUpDescription(*var)});
    ++row;
  }
  return m;
}

}  // namespace

void INPUTDESOR(Program& p) {
  CriteriaMember m = DescriptionForm(p, U"Search Matching ONE Description", "INPUTDESOR");
  m.run = LAST_OR;
  selection::RunCriteriaForm(p, m);
}

void INPUTDESAND(Program& p) {
  CriteriaMember m = DescriptionForm(p, U"Search Matching ALL Descriptions", "INPUTDESAND");
  m.run = LAST_ALL;
  selection::RunCriteriaForm(p, m);
}

void DEFINE_INPT(Program& p) {
  CriteriaMember m{
      .window = {.row = 17, .col = 1, .rows = 9, .cols = 63, .border = screen::Border::kDouble,
                 .help = "DEFINE_INPT"},
      .labels = {{2, 18, U"City-State-ZIP-Phone Selection"}},
      .prompt = {8, 16, kContinueOrAbort},
      .run = LAST_CSZP,
  };
  AddRanges(p, m);
  selection::RunCriteriaForm(p, m);
}

void ONE_INPUT(Program& p) {
  CriteriaMember m{
      .window = {.row = 16, .col = 1, .rows = 10, .cols = 63, .border = screen::Border::kDouble,
                 .help = "ONE_INPUT"},
      .labels = {{2, 11, U"City-State-ZIP-Phone and Description String"},
                 {8, 3, U"Description String :"},
                 {8, 54, U"(F10)"}},
      .prompt = {9, 18, kContinueOrAbort},
      .run = LAST_CSZPD,
  };
  AddRanges(p, m);
  p.SEL_DESC_STRING.clear();
  m.fields.push_back({.row = 8, .col = 24, .picture = Picture::String(30), .var = Binding(p.SEL_DESC_STRING, 30),
                      .help = "M13", .check = selection::NotBlank(p.SEL_DESC_STRING)});
  // F10 anywhere: pick the description text from the list, which opens
  // near what is typed; a cancelled pick leaves the text as it was.
  m.keys.push_back({.key = screen::kF10, .run = [](selection::CriteriaForm& f) {
                      Program& p = f.p();
                      p.DSC.Clear();
                      p.DSC.DESCRIPTION.set(p.SEL_DESC_STRING);
                      p.DSC.Get(0);  // no description current: it opens at the text
                      p.engine.ClearError();
                      p.ACTION = action::kLookup;  // the form puts ACTION back
                      p.Call("DESC_LOOK");
                      if (p.ACTION == action::kDone) {
                        p.SEL_DESC_STRING = std::u32string(p.DSC.DESCRIPTION.view());
                        f.Redisplay();
                      }
                    }});
  selection::RunCriteriaForm(p, m);
}

}  // namespace brinmore
