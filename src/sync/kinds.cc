// The kinds of collection that sync, in the order they run.
#include "sync/calendar_kind.h"
#include "sync/contacts.h"
#include "sync/sync.h"

namespace brinmore::sync {

std::vector<std::unique_ptr<CollectionSync>> CollectionSyncs() {
  std::vector<std::unique_ptr<CollectionSync>> kinds;
  kinds.push_back(std::make_unique<ContactSync>());
  kinds.push_back(std::make_unique<CalendarSync>());
  return kinds;
}

}  // namespace brinmore::sync
