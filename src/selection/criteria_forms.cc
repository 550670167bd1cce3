#include "selection/criteria_forms.h"

#include <string>
#include <utility>
#include <vector>

#include "machinery/action.h"
#include "common/criteria/criteria.h"
#include "machinery/form/form.h"
#include "selection/run.h"
#include "shell/program.h"

namespace brinmore {


namespace {

constexpr uint8_t kWhiteOnBlue = screen::Attr(screen::kWhite, screen::kBlue);
const std::u32string kContinueOrAbort = U"\"Enter\" to Continue \"Esc\" to Abort";
const std::u32string kCorrectOrBack = U"\"ENTER\" if Correct - \"ESC\" to Back up";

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
  criteria::AddDescriptions(p, m, 4);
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
  criteria::AddRanges(p, m, {});
  RunCriteria(p, m, LAST_CSZP);
}

void ONE_INPUT(Program& p) {
  form::FormMember m{
      .window = {.row = 16, .col = 1, .rows = 10, .cols = 63, .border = screen::Border::kDouble,
                 .help = "ONE_INPUT"},
      .labels = {{2, 11, U"City-State-ZIP-Phone and Description String"}},
      .pause = {9, 18},
      .pause_prompt = kContinueOrAbort,
      .pause_confirms = true,
  };
  criteria::AddRanges(p, m, {});
  // The text starts blank too, like the ranges.
  p.SEL_DESC_STRING.clear();
  criteria::AddDescriptionString(p, m, 8);
  RunCriteria(p, m, LAST_CSZPD);
}

}  // namespace brinmore
