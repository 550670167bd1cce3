// The sync account, kept in the data set (a mark of COMPANY, so every
// station sees the one account) without its secret: the password comes from
// ~/.netrc (the machine's entry for the server's host and the user) or from
// the output of the command BRINMORE_SYNC_PASSWORD_COMMAND names, never the
// command line or a file of ours.
#pragma once

#include <map>
#include <string>

#include "files/files.h"

namespace brinmore::sync {

struct Account {
  std::string url;   // what --sync-setup was given
  std::string user;
  // The collections synced, by kind ("contacts": the address book URL;
  // the calendar's kind adds its own).
  std::map<std::string, std::string> collections;
  bool empty() const { return user.empty() || collections.empty(); }
};

inline constexpr std::string_view kAccountMark = "sync-account";

// The account of the data set (COMPANY open); an empty one when none was
// set up. False with the engine's code set when the file cannot be read.
bool LoadAccount(files::DataFiles& files, Account& account);
bool SaveAccount(files::DataFiles& files, const Account& account);
// The text kept (lines "key value"), and back.
std::string AccountText(const Account& account);
Account AccountFromText(std::string_view text);

// The password for user at the URL's host: the password command's first
// line, else the matching entry of the netrc file (BRINMORE_NETRC, else
// $HOME/.netrc). False with the reason when there is none.
bool FindPassword(const std::string& url, const std::string& user, std::string& password, std::string& why);
// The password of a netrc text for host and user ("default" as the last
// resort), empty when none matches.
std::string NetrcPassword(std::string_view netrc, std::string_view host, std::string_view user);

}  // namespace brinmore::sync
