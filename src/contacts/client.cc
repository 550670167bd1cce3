/*
 * Runs the shared contact list as it comes, with just the find key added.
 */
#include "contacts/client.h"

#include "machinery/browse/browse.h"
#include "common/contact.h"
#include "shell/program.h"

namespace brinmore {

void CLIENT(Program& p) {
  browse::BrowseMember m = common::ContactList(p);
  browse::AddFindKey(m);
  browse::RunBrowse(p, m);
}

}  // namespace brinmore
