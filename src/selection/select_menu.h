// SELECT_MENU: the Selection Menu, "View Last Selection" and the four ways
// to make a new selection. Opening it makes every run started from here end
// in the list of the selection.
#pragma once

namespace brinmore {

class Program;

void SELECT_MENU(Program& p);

}  // namespace brinmore
