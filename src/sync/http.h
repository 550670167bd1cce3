// HTTP for the sync: one connection kept open to a server, over libcurl.
// TLS is verified as curl verifies it (the system's certificate store, or
// the file BRINMORE_SYNC_CA_FILE names for a server with a certificate of
// its own); there is no way to turn verification off. A password goes only
// over TLS, or to this machine (127.0.0.1, ::1, localhost).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinmore::sync {

struct Credentials {
  std::string user;
  std::string password;
};

struct HttpRequest {
  std::string method;  // GET, PUT, DELETE, PROPFIND, REPORT, MKCOL, ...
  std::string url;     // absolute
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;  // 0: no answer (error says why)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string error;  // what failed before an answer came: unreachable, timed out, TLS
  bool timed_out = false;
  // A header's value, "" when absent.
  std::string Header(std::string_view name) const;
  // No answer, or one a retry may mend (5xx, 429).
  bool Transient() const { return status == 0 || status >= 500 || status == 429; }
};

struct HttpOptions {
  std::chrono::seconds timeout{60};          // a whole request
  std::chrono::seconds connect_timeout{15};
  std::string ca_file;                       // else the system's store
};

class HttpClient {
 public:
  HttpClient(Credentials credentials, HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse Send(const HttpRequest& request);
  // Requests sent so far (for the summary and the tests).
  int requests() const { return requests_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  Credentials credentials_;
  HttpOptions options_;
  int requests_ = 0;
};

// The options from the environment (BRINMORE_SYNC_CA_FILE,
// BRINMORE_SYNC_TIMEOUT in seconds).
HttpOptions OptionsFromEnvironment();

// href (absolute, absolute path or relative) against the URL it came from.
std::string ResolveUrl(std::string_view base, std::string_view href);
// The scheme, host and port of a URL ("https://dav.example.com:8443"), and
// its path ("/dav/"; "/" when it has none).
std::string Origin(std::string_view url);
std::string PathOf(std::string_view url);
std::string HostOf(std::string_view url);
// Whether a password may go to that URL: https, or a plain http URL of this
// machine.
bool SafeForPassword(std::string_view url);

}  // namespace brinmore::sync
