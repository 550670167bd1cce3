// The COMPANY file in two more ways.
//
// COMPANY: the contact list in company-name order ("Contact by Company
//   Name"), with a 7-character locator on the company name; everything else
//   as the last-name list (CLIENT).
// COMPANIES: the pick list of the letter, label and report forms ("Select
//   Contact for Report/Letter"), in last-name order. Called with ACTION 4:
//   Enter returns ACTION 0 with the chosen contact in the COMPANY buffer, Esc
//   returns ACTION 4. It cannot add, change or delete: Ins is refused, and
//   Ctrl-Enter, Del and Enter outside a pick only load the highlighted contact.
#pragma once

namespace brinmore {

class Program;

void COMPANY(Program& p);
void COMPANIES(Program& p);

}  // namespace brinmore
