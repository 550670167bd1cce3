// Form letters and address labels, each a print run:
//
//   PRT1LTR     the chosen letter (every LETTERS record with its
//               description) to the contact in the COMPANY buffer
//   PRT_MASS    the letter in the LETTERS buffer to each marked contact that
//               takes letters, one letter a page
//   PRINTLBL    the label of the contact in the COMPANY buffer, one for each
//               LETTERS record with the chosen description
//   PRT_LABEL1  a label for each marked contact that takes letters
//
// A letter page (47 body lines between 7 header and 6 footer lines):
//
//   part      lines  content (column 9)
//   date      1      today, written out
//   name      3      two empty lines, the name line        } each only
//   company   1      COM:COMPANY                           } when not
//   suite     1      COM:SUITE                             } blank
//   street    1      COM:STREET                            }
//   city      1      the city line                         }
//   greeting  6      three empty lines, "Dear" and the greeting (column 14),
//                    an empty line, the letter's first line
//   text      1      each of lines 2 .. the last one not blank
//   end       1      an empty line (PRT1LTR)
//
// A label is 10 lines: the name, company, suite, street and city lines that
// are not blank, five empty lines, and empty lines to fill it.
//
// Every letter printed leaves a "Letter" record in HISTORY, written just
// before the letter; labels leave none.
#pragma once

#include <string>

namespace brinmore {

class Program;

void PRT1LTR(Program& p);
void PRT_MASS(Program& p);
void PRINTLBL(Program& p);
void PRT_LABEL1(Program& p);

namespace letters {

// The merge values of the contact in the COMPANY buffer (UTF-8, without
// the blanks a part's field adds).
std::string NameLine(Program& p);
std::string SingleCityLine(Program& p);  // "City ST  ZIP"
std::string MassCityLine(Program& p);    // "City, ST ZIP"
std::string Greeting(Program& p);        // "John," / "Mr. Smith:" / "Sir/Madam:"

}  // namespace letters
}  // namespace brinmore
