// The test run's mail server (tests/support/mail_server.sh) and a real MIME
// parser (Python's email package) to read what it received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux.h"

namespace brinmore::testing {

struct MailServer {
  std::string sendmail;  // the test run's sendmail program (msmtp with its own configuration)
  std::filesystem::path inbox;
  int port = 0;

  // The messages received for recipients at domain, oldest first, waiting
  // up to a few seconds for `at_least` of them.
  std::vector<std::filesystem::path> Received(const std::string& domain, std::size_t at_least = 0) const {
    std::vector<std::filesystem::path> files;
    for (int tries = 0; tries < 100; ++tries) {
      files.clear();
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(inbox / domain, ec))
        if (e.path().extension() == ".eml") files.push_back(e.path());
      if (files.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

// The server of this test run, else nullopt (the caller skips; with
// BRINMORE_REQUIRE_TEST_MAIL set, a missing server fails instead).
inline std::optional<MailServer> TestMailServer() {
#ifdef BRINMORE_TEST_MAIL_FILE
  std::ifstream state(BRINMORE_TEST_MAIL_FILE);
  std::string dir;
  int port = 0;
  if (state >> dir >> port) return MailServer{dir + "/sendmail", std::filesystem::path(dir) / "inbox", port};
#endif
  if (std::getenv("BRINMORE_REQUIRE_TEST_MAIL") != nullptr) ADD_FAILURE() << "the test run's mail server is not running";
  return std::nullopt;
}

// What Python's email parser (the default policy) made of a message file:
// one entry per line the script printed, "key" -> repr(value).
inline std::map<std::string, std::string> ParseMessage(const std::filesystem::path& file) {
  const std::string script = R"(
import sys, email, email.policy
# Line ends as the server received them (CR LF) are the message's own.
raw = open(sys.argv[1], 'rb').read().replace(b'\r\n', b'\n')
m = email.message_from_bytes(raw, policy=email.policy.default)
def out(k, v): print(k + '=' + repr(v))
out('headers', ','.join(m.keys()))
out('defects', len(m.defects) + sum(len(m[h].defects) for h in m.keys()))
to = m['To'].addresses
out('to.count', len(to))
out('to.name', to[0].display_name)
out('to.address', to[0].addr_spec)
out('from.name', m['From'].addresses[0].display_name)
out('from.address', m['From'].addresses[0].addr_spec)
out('subject', str(m['Subject']))
out('message-id', str(m['Message-ID']))
out('type', m.get_content_type())
out('charset', m.get_content_charset())
out('cte', m['Content-Transfer-Encoding'])
out('body', m.get_content())
out('longest', max(len(l) for l in raw.split(b'\n')))
)";
  std::string printed;
  const int rc = RunCommand({"/usr/bin/python3", "-c", script, file.string()}, &printed);
  EXPECT_EQ(rc, 0) << printed;
  std::map<std::string, std::string> values;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

}  // namespace brinmore::testing
