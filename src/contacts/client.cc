/*
 * Runs the shared contact list just as ContactList builds it, with nothing overridden.
 */
#include "contacts/client.h"

#include "machinery/browse/browse.h"
#include "machinery/contact.h"
#include "shell/program.h"

namespace brinmore {

void CLIENT(Program& p) { browse::RunBrowse(p, machinery::ContactList(p)); }

}  // namespace brinmore
