/*
 * Runs setup and sync over the kinds that CollectionSyncs returns. SyncSetup checks the URL, finds
 * the password, asks the server for the collections of each kind and saves the chosen ones in the
 * account. RunSync needs that account: it runs each kind that has a collection there and adds
 * their counts into one summary. Both report failures to `out` and return the exit code;
 * SyncSetupCommand and SyncCommand open the data set first and then call them.
 */
#include "sync/sync.h"

#include <filesystem>

#include "exchange/cards.h"
#include "sync/account.h"
#include "sync/http.h"
#include "text/text.h"

namespace brinmore::sync {
namespace {

std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

namespace {

template <typename Body>
int OnDataSet(const record::Store& store, std::FILE* out, Body body) {
  // The engine is declared before the files built on it, so it is destroyed after them.
  record::Engine engine(store);
  files::DataFiles files(engine);
  if (std::string why = exchange::OpenShared(files); !why.empty()) {
    std::fprintf(out, "brinmore: %s\n", why.c_str());
    return 2;
  }
  return body(files);
}

}  // namespace

int SyncSetupCommand(const record::Store& store, const std::string& url, const std::string& user, std::FILE* out,
                     const std::map<std::string, std::string>& wanted) {
  return OnDataSet(store, out, [&](files::DataFiles& files) { return SyncSetup(files, url, user, out, wanted); });
}

int SyncCommand(const record::Store& store, const SyncOptions& options, std::FILE* out) {
  return OnDataSet(store, out, [&](files::DataFiles& files) { return RunSync(files, options, out); });
}

std::string SummaryLine(const Summary& s) {
  std::string line = "sent " + std::to_string(s.sent) + ", received " + std::to_string(s.received) + ", deleted " +
                     std::to_string(s.deleted_here) + " here and " + std::to_string(s.deleted_there) + " there, " +
                     Plural(s.conflicts, "conflict", "conflicts") + ", " + std::to_string(s.refused) + " refused";
  if (s.later > 0) line += ", " + std::to_string(s.later) + " left for the next sync";
  return line;
}

bool DataSetNameOf(files::DataFiles& files, DataSetName& out, std::string& why) {
  const record::Store& store = files.COM.engine().store();
  out.id = files.COM.DataSetId();
  if (out.id.empty()) {
    why = files.COM.engine().Error();
    return false;
  }
  const std::filesystem::path dir = std::filesystem::absolute(store.directory).lexically_normal();
  // A path that ends in a slash has no filename: "/data/shop/." is normalized to "/data/shop/",
  // and the name "shop" then comes from its parent path.
  out.name = store.is_database() ? store.schema_name()
                                 : (dir.has_filename() ? dir.filename() : dir.parent_path().filename()).string();
  return true;
}

std::string OwnCollectionName(const DataSetName& data_set) {
  // An identifier shorter than 8 characters is taken whole.
  return CollectionSlug(data_set.name) + "-" + data_set.id.substr(0, 8);
}

std::string CollectionSync::Choose(files::DataFiles&, Dav&, const std::string& url, const std::vector<Collection>& found,
                                   const std::string& before, const std::string& wanted, std::string& why) {
  // `wanted` is tried as a name and, resolved against `url`, as a path or a full URL. When nothing
  // matches, the search ends below without falling back to the earlier or the first collection, so
  // a mistyped name does not settle on another one.
  for (const Collection& c : found)
    if (!wanted.empty() && (c.name == wanted || DecodedPath(c.url) == DecodedPath(ResolveUrl(url, wanted))))
      return c.url;
  if (!wanted.empty()) {
    why = "none is named " + wanted;
    return {};
  }
  for (const Collection& c : found)
    if (DecodedPath(c.url) == DecodedPath(before)) return c.url;
  if (found.empty()) {
    why = "the server shows none for this user";
    return {};
  }
  return found.front().url;
}

int SyncSetup(files::DataFiles& files, const std::string& url, const std::string& user, std::FILE* out,
              const std::map<std::string, std::string>& wanted) {
  if (url.find("://") == std::string::npos || (!url.starts_with("https://") && !url.starts_with("http://"))) {
    std::fprintf(out, "brinmore: %s is no http or https URL\n", url.c_str());
    return 2;
  }
  // Asked before FindPassword, so that no password is looked up for a URL it may not go to.
  if (!SafeForPassword(url)) {
    std::fprintf(out, "brinmore: %s is plain http: the password goes only over https (or to this machine)\n",
                 url.c_str());
    return 2;
  }
  std::string password, why;
  if (!FindPassword(url, user, password, why)) {
    std::fprintf(out, "brinmore: %s\n", why.c_str());
    return 2;
  }
  HttpClient http(Credentials{user, password}, OptionsFromEnvironment());
  Dav dav(http);
  Account old;
  if (!LoadAccount(files, old)) {
    std::fprintf(out, "brinmore: %s\n", files.COM.engine().Error().c_str());
    return 2;
  }
  // Starts without collections; `old` only tells Choose what was kept before. A kind for which
  // nothing is chosen this time therefore drops out of the account. Every return before
  // SaveAccount leaves the stored account as it was.
  Account account{.url = url, .user = user};
  for (const auto& k : CollectionSyncs()) {
    std::vector<Collection> found;
    if (!dav.Discover(url, k->kind(), found)) {
      // A refused login or a passing failure says nothing about what the server holds, so setup
      // stops. Any other failure counts as finding none of this kind, and the other kinds still
      // get their turn.
      if (dav.error().auth || dav.error().transient) {
        std::fprintf(out, "brinmore: %s: %s\n", url.c_str(), dav.error().text.c_str());
        return 2;
      }
      found.clear();  // none of the kind: a kind may make one
    }
    const std::string key(k->key());
    const auto before = old.collections.find(key);
    const auto asked = wanted.find(key);
    std::string why;
    const std::string chosen = k->Choose(files, dav, url, found, before == old.collections.end() ? "" : before->second,
                                         asked == wanted.end() ? "" : asked->second, why);
    bool listed = false;
    for (const Collection& c : found) {
      const bool mine = DecodedPath(c.url) == DecodedPath(chosen);
      listed = listed || mine;
      std::fprintf(out, "%s %s: %s  %s\n", mine ? "*" : " ", std::string(k->kind().what).c_str(), c.name.c_str(),
                   c.url.c_str());
    }
    if (chosen.empty()) {
      std::fprintf(out, "no %s: %s\n", std::string(k->kind().what).c_str(), why.c_str());
      // A kind asked for by name must be there; one that was not asked for is skipped.
      if (asked != wanted.end()) return 2;
      continue;
    }
    // A chosen URL that is not among those found is reported as a collection newly made.
    if (!listed) std::fprintf(out, "* %s: made  %s\n", std::string(k->kind().what).c_str(), chosen.c_str());
    account.collections[key] = chosen;
  }
  if (account.collections.empty()) {
    std::fprintf(out, "brinmore: %s holds nothing to sync with for %s\n", url.c_str(), user.c_str());
    return 2;
  }
  if (!SaveAccount(files, account)) {
    std::fprintf(out, "brinmore: %s\n", files.COM.engine().Error().c_str());
    return 2;
  }
  std::fprintf(out, "the account is kept in the data set; brinmore --sync syncs (* marks what)\n");
  return 0;
}

int RunSync(files::DataFiles& files, const SyncOptions& options, std::FILE* out) {
  Account account;
  if (!LoadAccount(files, account)) {
    std::fprintf(out, "brinmore: %s\n", files.COM.engine().Error().c_str());
    return 2;
  }
  if (account.empty()) {
    std::fprintf(out, "brinmore: no sync account in this data set: set one up with brinmore --sync-setup URL USER\n");
    return 2;
  }
  std::string password, why;
  if (!FindPassword(account.url, account.user, password, why)) {
    std::fprintf(out, "brinmore: %s\n", why.c_str());
    return 2;
  }
  // One client serves all the kinds, so they share its connection and its request count.
  HttpClient http(Credentials{account.user, password}, OptionsFromEnvironment());
  Dav dav(http);
  Summary summary;
  int code = 0;
  std::vector<std::string> each;  // a line per kind, when more than one syncs
  for (const auto& k : CollectionSyncs()) {
    const auto it = account.collections.find(std::string(k->key()));
    if (it == account.collections.end()) continue;
    std::string reason;
    Summary kind;
    const CollectionSync::Outcome o = k->Run(files, dav, it->second, options, kind, reason);
    // The counts are taken before the outcome is looked at: what a kind did before it failed is
    // still reported, and the loop goes on to the next kind.
    each.push_back(std::string(k->key()) + ": " + SummaryLine(kind));
    summary.sent += kind.sent;
    summary.received += kind.received;
    summary.deleted_there += kind.deleted_there;
    summary.deleted_here += kind.deleted_here;
    summary.conflicts += kind.conflicts;
    summary.refused += kind.refused;
    summary.later += kind.later;
    summary.lines.insert(summary.lines.end(), kind.lines.begin(), kind.lines.end());
    if (o != CollectionSync::Outcome::kDone) {
      std::fprintf(out, "brinmore: %s: %s\n", std::string(k->kind().what).c_str(), reason.c_str());
      code = 2;
    }
  }
  // With a single kind, its line would only repeat the total printed at the end.
  if (each.size() > 1)
    for (const std::string& line : each) std::fprintf(out, "  %s\n", line.c_str());
  for (const std::string& line : summary.lines) std::fprintf(out, "  %s\n", line.c_str());
  std::fprintf(out, "%s\n", SummaryLine(summary).c_str());
  // 2 outranks 1: when contacts keep one conflict and the calendar fails, the exit code is 2.
  // Refused cards and those left for later do not change the code by themselves.
  if (code == 0 && summary.conflicts > 0) code = 1;
  return code;
}

}  // namespace brinmore::sync
