// Contacts and other contacts with a CardDAV address book, both ways.
#pragma once

#include "sync/sync.h"

namespace brinmore::sync {

// The side entries of COMPANY and CONTACT that hold their sync state.
inline constexpr std::string_view kContactState = "carddav";

class ContactSync : public CollectionSync {
 public:
  std::string_view key() const override { return "contacts"; }
  const CollectionKind& kind() const override { return kAddressBooks; }
  Outcome Run(files::DataFiles& files, Dav& dav, const std::string& url, const SyncOptions& options, Summary& summary,
              std::string& why) override;
  // As every kind chooses; and where the account has no address book at
  // all, the data set's own is made in its addressbook-home-set (named as
  // the data set), as a phone's account would make its first.
  std::string Choose(files::DataFiles& files, Dav& dav, const std::string& url, const std::vector<Collection>& found,
                     const std::string& before, const std::string& wanted, std::string& why) override;
};

}  // namespace brinmore::sync
