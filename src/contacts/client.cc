#include "contacts/client.h"

#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "shell/program.h"

namespace brinmore {

void CLIENT(Program& p) { browse::RunBrowse(p, common::ContactList(p)); }

}  // namespace brinmore
