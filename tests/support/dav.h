// The test run's CardDAV/CalDAV servers (tests/support/dav_servers.sh):
// Radicale and Xandikos on 127.0.0.1, one user with a password each, and a
// fresh collection of a test's own on either.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace brinmore::testing {

struct DavServer {
  std::string name;  // "radicale", "xandikos"
  std::string url;   // the server's root, "http://127.0.0.1:PORT/"
  std::string user, password;
  // The user's home of collections on it.
  std::string Home() const { return url + user + (name == "xandikos" ? "/contacts/" : "/"); }
  std::string CalendarHome() const { return url + user + (name == "xandikos" ? "/calendars/" : "/"); }
};

// The servers of this test run; empty when they are not running (the caller
// skips; with BRINMORE_REQUIRE_TEST_DAV set, that fails instead).
inline std::vector<DavServer> TestDavServers() {
  std::vector<DavServer> out;
#ifdef BRINMORE_TEST_DAV_FILE
  std::ifstream state(BRINMORE_TEST_DAV_FILE);
  std::string line;
  while (std::getline(state, line)) {
    std::istringstream in(line);
    DavServer s;
    std::string dir;
    if (in >> s.name >> s.url >> s.user >> s.password >> dir) out.push_back(s);
  }
#endif
  if (out.empty() && std::getenv("BRINMORE_REQUIRE_TEST_DAV") != nullptr)
    ADD_FAILURE() << "the test run's CardDAV servers are not running";
  return out;
}

inline constexpr const char* kNoDavServers =
    "no CardDAV servers for the tests: install radicale and xandikos (the test run starts its own)";

// A collection name no other test of the run uses.
inline std::string FreshName(const std::string& what) {
  static std::atomic<int> n{0};
  std::random_device r;
  return what + "-" + std::to_string(getpid()) + "-" + std::to_string(++n) + "-" + std::to_string(r() % 100000);
}

}  // namespace brinmore::testing
