// The help texts built into the binary (help/*.hlp, joined as for ORV.HLP),
// for a binary copied or installed without its help file.
#pragma once

#include <string_view>

namespace brinmore::screen {

std::string_view BuiltInHelpText();

}  // namespace brinmore::screen
