// The notice that ends the output of a cancelled print run.
#pragma once

#include <string_view>

#include "output/report/destinations.h"
#include "output/report/status.h"

namespace brinmore::output {

// Appends the four 30-character records of the cancel notice to device,
// whether or not its name starts with "+": they always follow what was
// printed. Each record ends with CR LF:
//
//   record  text (blank-padded to 30)
//   1       22 asterisks
//   2       "*  REPORT CANCELLED  *"
//   3       22 asterisks
//   4       a form feed
//
// A write error is returned for the caller's common error check.
Status SHOWCANCEL_(Destinations& destinations, std::string_view device);

}  // namespace brinmore::output
