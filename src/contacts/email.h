// The e-mail address on the contact form and the other contact's form: a
// scrolling entry whose rule refuses what is not an address, and F4, which
// opens the user's mail program on it.
#pragma once

#include <string>

#include "machinery/form/form.h"
#include "record/record.h"

namespace brinmore::contacts {

// The entry of `address` at row, col: `cells` wide over its 254
// characters, with its label. Blank is allowed; anything else must be a
// plausible address, else the reason shows on row 25 and the cursor stays.
form::FormField EmailField(int row, int col, int cells, record::StrField& address, std::string help,
                           std::u32string label);

// The F4 key of a form over `address`: the mail program of $MAILER (a
// command and its words, no shell), else xdg-email, gets the address as
// its last argument; the screen comes back after it. Row 25 says why when
// there is no address, none is a plausible one, or no mail program is set.
form::FormKey MailProgramKey(record::StrField& address);

}  // namespace brinmore::contacts
