// The words of a text as the search sees them: runs of letters and digits,
// each folded so that case, accents and width do not count (Müller, MÜLLER
// and muller are one word; a full-width Ａ is A), with where it stands in
// the text, so that what matched can be shown in place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinmore::text {

struct Word {
  size_t begin = 0;  // in code points of the text
  size_t end = 0;
  std::u32string folded;
};

// The text folded: compatibility forms to their plain ones (NFKC), case
// folded, accents and other combining marks removed.
std::u32string Fold(std::u32string_view text);

std::vector<Word> WordsOf(std::u32string_view text);

}  // namespace brinmore::text
