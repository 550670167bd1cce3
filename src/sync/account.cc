/*
 * Turns the sync account into the lines kept as a mark of the COMPANY file and back, and finds its
 * password elsewhere, so the kept text has no password entry. A password comes from a command
 * named in the environment or, when none is set, from a netrc file; the two are not combined, and
 * a failing command ends the search. Failures come back as false, with a reason for the user or
 * with the engine's error code left to read.
 */
#include "sync/account.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "sync/http.h"

namespace brinmore::sync {

// One line an entry, so no value may hold a newline, and a collection's kind may hold no space,
// since the reader splits there.
std::string AccountText(const Account& a) {
  std::string out = "url " + a.url + "\nuser " + a.user + "\n";
  for (const auto& [kind, url] : a.collections) out += "collection " + kind + " " + url + "\n";
  return out;
}

Account AccountFromText(std::string_view text) {
  Account a;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    const size_t sp = line.find(' ');
    // Only the first space splits, so a value may hold spaces itself: "collection contacts /a b/"
    // gives the key "collection", then the kind "contacts" and the URL "/a b/". Lines without a
    // space and unknown keys are passed over.
    if (sp == std::string::npos) continue;
    const std::string key = line.substr(0, sp), value = line.substr(sp + 1);
    if (key == "url") a.url = value;
    else if (key == "user") a.user = value;
    else if (key == "collection") {
      const size_t sp2 = value.find(' ');
      if (sp2 != std::string::npos) a.collections[value.substr(0, sp2)] = value.substr(sp2 + 1);
    }
  }
  return a;
}

bool LoadAccount(files::DataFiles& files, Account& account) {
  const std::string text = files.COM.Mark(kAccountMark);
  // account is left as it was when the mark cannot be read.
  if (files.COM.engine().ErrorCode() != record::kOk) return false;
  account = AccountFromText(text);
  return true;
}

bool SaveAccount(files::DataFiles& files, const Account& account) {
  files.COM.SetMark(kAccountMark, AccountText(account));
  return files.COM.engine().ErrorCode() == record::kOk;
}

std::string NetrcPassword(std::string_view netrc, std::string_view host, std::string_view user) {
  std::vector<std::string> tokens;
  std::istringstream in{std::string(netrc)};
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') continue;
    std::istringstream words(line);
    for (std::string w; words >> w;) tokens.push_back(w);
  }
  std::string fallback;
  for (size_t i = 0; i < tokens.size();) {
    const bool is_default = tokens[i] == "default";
    if (tokens[i] != "machine" && !is_default) {
      ++i;
      continue;
    }
    std::string machine = is_default ? "" : (i + 1 < tokens.size() ? tokens[i + 1] : "");
    i += is_default ? 1 : 2;
    std::string login, password;
    // Words are taken in pairs, so a password that is itself the word machine is stepped over as a
    // value and does not begin a new entry.
    while (i < tokens.size() && tokens[i] != "machine" && tokens[i] != "default") {
      if (tokens[i] == "macdef") {  // a macro runs to the end of the file here: nothing more for us
        i = tokens.size();
        break;
      }
      if (i + 1 < tokens.size() && tokens[i] == "login") login = tokens[i + 1];
      if (i + 1 < tokens.size() && tokens[i] == "password") password = tokens[i + 1];
      i += 2;
    }
    // An entry for another login is skipped; one that names no login counts only under default.
    if (login != user && !login.empty()) continue;
    if (login.empty() && !is_default) continue;
    if (!is_default && machine == host) return password;
    // Kept rather than returned: a machine entry further down still wins over default.
    if (is_default && fallback.empty()) fallback = password;
  }
  return fallback;
}

bool FindPassword(const std::string& url, const std::string& user, std::string& password, std::string& why) {
  password.clear();
  if (const char* cmd = std::getenv("BRINMORE_SYNC_PASSWORD_COMMAND"); cmd != nullptr && *cmd != '\0') {
    // The user's own setting, run as the user's shell runs it.
    std::FILE* p = ::popen(cmd, "r");
    if (p == nullptr) {
      why = "the password command cannot be started";
      return false;
    }
    // All the output is read although only its first line is used: closing the pipe early could
    // make a command that is still writing fail.
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = ::pclose(p);
    if (status != 0) {
      why = "the password command failed (BRINMORE_SYNC_PASSWORD_COMMAND)";
      return false;
    }
    password = out.substr(0, out.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      why = "the password command printed no password";
      return false;
    }
    return true;
  }
  std::string path;
  if (const char* n = std::getenv("BRINMORE_NETRC"); n != nullptr && *n != '\0') path = n;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') path = std::string(home) + "/.netrc";
  std::ifstream in(path);
  if (path.empty() || !in) {
    why = "no password for " + user + " at " + HostOf(url) + ": no " + (path.empty() ? std::string("~/.netrc") : path) +
          " (or set BRINMORE_SYNC_PASSWORD_COMMAND)";
    return false;
  }
  struct stat st {};
  // Any permission bit for group or others refuses the file: 0644 & 077 leaves 044, 0600 leaves 0.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    why = path + " may be read by others: chmod 600 it first";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  password = NetrcPassword(text.str(), HostOf(url), user);
  if (password.empty()) {
    why = "no password for " + user + " at " + HostOf(url) + " in " + path +
          " (a line: machine " + HostOf(url) + " login " + user + " password ...)";
    return false;
  }
  return true;
}

}  // namespace brinmore::sync
