// The four criteria forms of the Selection Menu. Each fills the selection
// criteria and, confirmed, starts its run:
//
//   INPUTDESOR    four descriptions, any one of them    LAST_OR
//   INPUTDESAND   four descriptions, every one of them  LAST_ALL
//   DEFINE_INPT   city, state, ZIP and phone ranges     LAST_CSZP
//   ONE_INPUT     the same ranges and a description text, F10 to pick one
//                                                        LAST_CSZPD
//
// The range forms start from blank criteria each time; a blank upper bound
// becomes the value above every real one when it is left. The description
// forms offer the descriptions of the last time, and take only a
// description of the list (picked there when the typed one is not in it).
#pragma once

namespace brinmore {

class Program;

void INPUTDESOR(Program& p);
void INPUTDESAND(Program& p);
void DEFINE_INPT(Program& p);
void ONE_INPUT(Program& p);

}  // namespace brinmore
