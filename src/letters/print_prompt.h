// The last step of every form that ends in "Enter to Print": the job the
// confirmed prompt starts, with ACTION 2 as the print procedures expect.
// The job's destination dialog cancelled (ACTION not 0 afterwards), the
// form goes on at its prompt; a job carried out closes the form with
// ACTION 0.
#pragma once

#include <functional>
#include <utility>

#include "machinery/action.h"
#include "machinery/form/form.h"
#include "shell/program.h"

namespace brinmore::letters {

inline form::Rule PrintFromPrompt(std::function<void(Program&)> job) {
  return [job = std::move(job)](form::Form& f) {
    Program& p = f.p();
    p.ACTION = action::kChange;
    job(p);
    if (p.ACTION != action::kDone) f.GoOnAt(f.pause_field());
  };
}

}  // namespace brinmore::letters
