// brinmore --sync-setup and --sync: the driver over the kinds of collection
// that sync (contacts with an address book; each kind one CollectionSync),
// the account, the password, the one summary and the exit code.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "sync/dav.h"

namespace brinmore::sync {

struct SyncOptions {
  bool force = false;  // delete more than a tenth of either side
  int32_t today = 0;   // the date of notes written
};

// What one sync did, over every kind; `lines` names each conflict kept, each
// card refused and what was left for the next sync.
struct Summary {
  int sent = 0, received = 0, deleted_there = 0, deleted_here = 0, conflicts = 0, refused = 0, later = 0;
  std::vector<std::string> lines;
};

// One kind of collection synced with the data files.
class CollectionSync {
 public:
  enum class Outcome { kDone, kStopped, kFailed };
  virtual ~CollectionSync() = default;
  // The key of the account's collection for it ("contacts").
  virtual std::string_view key() const = 0;
  virtual const CollectionKind& kind() const = 0;
  // One sync of the collection at `url` (the files open, shared). kStopped:
  // the guard against deleting more than a tenth of a side stopped it before
  // anything was changed (`why` says what --force would delete); kFailed:
  // `why` says what failed; what was done before stays consistent on both
  // sides, and the next sync goes on from there.
  virtual Outcome Run(files::DataFiles& files, Dav& dav, const std::string& url, const SyncOptions& options,
                      Summary& summary, std::string& why) = 0;
  // The collection --sync-setup keeps among those found at `url` (`found`
  // may be empty): the one `wanted` names (by name or URL) when given, else
  // the one kept before (`before`, "" for none) when it is still there, else
  // the first. Empty, with `why`, when there is none to keep.
  virtual std::string Choose(files::DataFiles& files, Dav& dav, const std::string& url,
                             const std::vector<Collection>& found, const std::string& before,
                             const std::string& wanted, std::string& why);
};

// The data set a collection is made for: its name (the data directory's, or
// the schema's) and its identifier (record::File::DataSetId).
struct DataSetName {
  std::string name, id;
};
// The data set's; false, with `why`, when its identifier cannot be read.
bool DataSetNameOf(files::DataFiles& files, DataSetName& out, std::string& why);
// The last path segment of the data set's own collection: its name and the
// first digits of its identifier, so that two data sets of one name never
// share a collection.
std::string OwnCollectionName(const DataSetName& data_set);

// Every kind, in the order they sync (sync/kinds.cc).
std::vector<std::unique_ptr<CollectionSync>> CollectionSyncs();

// brinmore --sync-setup URL USER: checks the server with the password of
// ~/.netrc or the password command, lists the collections of each kind and
// keeps the account (the first collection of each kind found, or the URL
// itself when it is one) in the data set. Exit 0, or 2 with the reason.
// `wanted` names a collection to keep by the kind's key ("calendar": what
// --calendar NAME says).
int SyncSetup(files::DataFiles& files, const std::string& url, const std::string& user, std::FILE* out,
              const std::map<std::string, std::string>& wanted = {});
// brinmore --sync [--force]: every kind of the account, one summary line.
// Exit 0; 1 when it kept conflicts; 2 when it could not run (no account,
// server unreachable, wrong password: nothing changed) or stopped part-way.
int RunSync(files::DataFiles& files, const SyncOptions& options, std::FILE* out);

// The same on the data set of a store, opened beside running stations.
int SyncSetupCommand(const record::Store& store, const std::string& url, const std::string& user, std::FILE* out,
                     const std::map<std::string, std::string>& wanted = {});
int SyncCommand(const record::Store& store, const SyncOptions& options, std::FILE* out);

// "sent 2, received 1, deleted 0 here and 1 there, 1 conflict, 0 refused"
std::string SummaryLine(const Summary& summary);

}  // namespace brinmore::sync
