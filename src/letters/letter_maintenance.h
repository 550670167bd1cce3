// The form letters of LETTERS: a description and a text of 84 lines of 65
// characters, printed below the heading the letter run composes.
//
//   LETTER_TBL  "Letter Maintenance": list, add (Ins), change (Enter),
//               delete (Del)
//   ADD_LTR     the letter form: the description and a 20-row editor over
//               the text
//   SELECT_LTR  "Select Letter": pick a letter (ACTION 4 in, 0 with the
//               choice in the LETTERS buffer)
#pragma once

namespace brinmore {

class Program;

void LETTER_TBL(Program& p);
void ADD_LTR(Program& p);
void SELECT_LTR(Program& p);

}  // namespace brinmore
