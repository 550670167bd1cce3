/*
 * Formats the status line of a print run and puts a "+" before a device name or takes it off
 * again.
 */
#include "output/report/print_run.h"

#include "text/text.h"

namespace brinmore::output {

std::string PrintRunStatusText(long total, long processed, long printed) {
  std::string text = std::to_string(total) + " Records, " + std::to_string(processed) + " Processed, " +
                     std::to_string(printed) + " Printed,  [Ctrl-Esc] to Abort";
  return Center(text, 80);
}

bool AddAppendPrefix(std::string& device) {
  if (!device.empty() && device.front() == '+') return false;
  device.insert(device.begin(), '+');
  return true;
}

// "PRN" becomes "+PRN" and then "PRN" again; "+PRN" made Add return false, so its own "+" stays.
void StripAppendPrefix(std::string& device, bool added) {
  if (added && !device.empty() && device.front() == '+') device.erase(device.begin());
}

}  // namespace brinmore::output
