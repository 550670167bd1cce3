/*
 * Opens the device under its "+" name, writes the notice record by record, and returns the first
 * error met, or else the result of closing.
 */
#include "output/report/showcancel.h"

#include <string>

#include "text/text.h"

namespace brinmore::output {

Status SHOWCANCEL_(Destinations& destinations, std::string_view device) {
  std::string name = Trim(device);
  // "OUT" becomes "+OUT", "+OUT" stays as it is, and an empty name becomes "+".
  if (name.empty() || name.front() != '+') name.insert(name.begin(), '+');
  Output out;
  if (Status s = destinations.Open(name, &out); !s.ok()) return s;
  const std::string stars(22, '*');
  for (std::string_view record : {std::string_view(stars), std::string_view("*  REPORT CANCELLED  *"),
                                  std::string_view(stars), std::string_view("\f")}) {
    if (Status s = out.Write(Fit(record, 30) + "\r\n"); !s.ok()) return s;
  }
  return out.Close();
}

}  // namespace brinmore::output
