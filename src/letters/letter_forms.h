// The forms that print a letter or labels:
//
//   LTR_INPUT    "F o r m   L e t t e r": a letter to a contact picked in it
//   LTR_INPTC    "Letter for this Contact": a letter to the contact on screen
//   MANY_MENU    "Many Letters": the four mass forms
//   LTR_DES_ONE  contacts with any one of four descriptions     LAST_OR
//   LTR_DES_ALL  contacts with all four descriptions            LAST_ALL
//   LTR_CSZP     contacts within city, state, ZIP, phone ranges  LAST_CSZP
//   LTR_CSZPD    the same ranges and a description text          LAST_CSZPD
//
// Each starts with the switch "Just Print Label(s)" at "N" and a blank
// letter; reaching the letter field always opens the letter list (leaving it
// without a pick goes back a field). Enter at the prompt prints: one contact
// through PRT1LTR or PRINTLBL, a selection through its run, which marks the
// contacts and hands them to PRT_MASS or PRT_LABEL1. A cancelled destination
// comes back to the prompt; a run carried out closes the form.
#pragma once

namespace brinmore {

class Program;

void LTR_INPUT(Program& p);
void LTR_INPTC(Program& p);
void MANY_MENU(Program& p);
void LTR_DES_ONE(Program& p);
void LTR_DES_ALL(Program& p);
void LTR_CSZP(Program& p);
void LTR_CSZPD(Program& p);

}  // namespace brinmore
