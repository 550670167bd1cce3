// brinmore --query TEXT: the address book as mail programs ask it, in the
// form mutt and neomutt read from their query_command:
//
//   brinmore: 2 addresses for "smi"          a line of status first
//   ann.smith@example.com<TAB>Ann Smith<TAB>Hill Office Supply
//   bob@smithco.example<TAB>Bob Jones<TAB>Smith & Co
//
// Every contact and other contact that has an e-mail address and whose
// name, company or address has words starting with the words of TEXT, as
// --find matches them (case, accents and width aside; a word with a
// separator in it, "smith@h", is a phrase). The data set is read beside
// running stations, on either store.
#pragma once

#include <cstdio>
#include <string_view>

#include "record/record.h"

namespace brinmore::find {

// Prints the answer to out. Exit code: 0 when something matched, 1 when
// nothing did (the status line says so), 2 when the data set could not be
// read (the reason on standard error).
int RunQuery(const record::Store& store, std::string_view text, std::FILE* out);

}  // namespace brinmore::find
