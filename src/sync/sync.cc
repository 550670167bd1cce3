#include "sync/sync.h"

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
  record::Engine engine(store);
  files::DataFiles files(engine);
  if (std::string why = exchange::OpenShared(files); !why.empty()) {
    std::fprintf(out, "brinmore: %s\n", why.c_str());
    return 2;
  }
  return body(files);
}

}  // namespace

int SyncSetupCommand(const record::Store& store, const std::string& url, const std::string& user, std::FILE* out) {
  return OnDataSet(store, out, [&](files::DataFiles& files) { return SyncSetup(files, url, user, out); });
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

int SyncSetup(files::DataFiles& files, const std::string& url, const std::string& user, std::FILE* out) {
  if (url.find("://") == std::string::npos || (!url.starts_with("https://") && !url.starts_with("http://"))) {
    std::fprintf(out, "brinmore: %s is no http or https URL\n", url.c_str());
    return 2;
  }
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
  Account account{.url = url, .user = user};
  for (const auto& k : CollectionSyncs()) {
    std::vector<Collection> found;
    if (!dav.Discover(url, k->kind(), found)) {
      if (dav.error().auth || dav.error().status == 0) {
        std::fprintf(out, "brinmore: %s: %s\n", url.c_str(), dav.error().text.c_str());
        return 2;
      }
      std::fprintf(out, "no %s: %s\n", std::string(k->kind().what).c_str(), dav.error().text.c_str());
      continue;
    }
    // The one kept before, if it is still there; else the first.
    size_t chosen = 0;
    const auto before = old.collections.find(std::string(k->key()));
    for (size_t i = 0; i < found.size(); ++i)
      if (before != old.collections.end() && DecodedPath(found[i].url) == DecodedPath(before->second)) chosen = i;
    for (size_t i = 0; i < found.size(); ++i)
      std::fprintf(out, "%s %s: %s  %s\n", i == chosen ? "*" : " ", std::string(k->kind().what).c_str(),
                   found[i].name.c_str(), found[i].url.c_str());
    account.collections[std::string(k->key())] = found[chosen].url;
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
  HttpClient http(Credentials{account.user, password}, OptionsFromEnvironment());
  Dav dav(http);
  Summary summary;
  int code = 0;
  for (const auto& k : CollectionSyncs()) {
    const auto it = account.collections.find(std::string(k->key()));
    if (it == account.collections.end()) continue;
    std::string reason;
    const CollectionSync::Outcome o = k->Run(files, dav, it->second, options, summary, reason);
    if (o != CollectionSync::Outcome::kDone) {
      std::fprintf(out, "brinmore: %s: %s\n", std::string(k->kind().what).c_str(), reason.c_str());
      code = 2;
    }
  }
  for (const std::string& line : summary.lines) std::fprintf(out, "  %s\n", line.c_str());
  std::fprintf(out, "%s\n", SummaryLine(summary).c_str());
  if (code == 0 && summary.conflicts > 0) code = 1;
  return code;
}

}  // namespace brinmore::sync
