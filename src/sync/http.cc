/*
 * Sends one HTTP request at a time through a libcurl easy handle that lives as long as its client,
 * so a connection can be reused from one Send to the next. Send sets the handle up anew from the
 * request and the client's options, and two callbacks fill the response while the transfer runs.
 * The URL helpers work on text alone; Send asks SafeForPassword, which builds on HostOf and
 * Origin, before it hands over the credentials.
 */
#include "sync/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace brinmore::sync {
namespace {

std::once_flag curl_started;

// curl may call this many times for one body, each time with the next piece, so it appends.
// Returning anything but the size it was given makes curl break off the transfer.
size_t Collect(char* data, size_t size, size_t count, void* to) {
  static_cast<std::string*>(to)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* to) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(to);
  std::string_view line(data, size * count);
  // Each answer of a redirect or a 100 Continue starts a fresh set.
  if (line.starts_with("HTTP/")) headers->clear();
  // Split at the first colon, so a value may hold colons itself. The blank line after the headers
  // has none and is passed over. Of two headers with one name, the later value stays.
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    (*headers)[name] = std::string(value);
  }
  return size * count;
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

// Defined here so that the header needs no curl types. The client's destructor is defaulted in
// this file for the same reason: unique_ptr must see the whole type to delete it.
struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(Credentials credentials, HttpOptions options)
    : handle_(std::make_unique<Handle>()), credentials_(std::move(credentials)), options_(std::move(options)) {
  // curl's global start-up has to come before the first handle, and once for the process however
  // many clients there are.
  std::call_once(curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_->curl = curl_easy_init();
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Send(const HttpRequest& request) {
  HttpResponse response;
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    response.error = "cannot start the HTTP library";
    return response;
  }
  ++requests_;
  // Drops the options of the last request, with their pointers into strings that may be gone by
  // now, but keeps the open connections.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "PUT") {
    // curl does not copy the body; it reads it from the request during curl_easy_perform. The size
    // is given apart, so the body may hold zero bytes, and an empty PUT comes through here too, to
    // send a body of length 0.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // No "Expect: 100-continue" round trip before each body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // For any other URL the request still goes out, but without the credentials.
  if (!credentials_.user.empty() && SafeForPassword(request.url)) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options_.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "brinmore");
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  // A 404 or 500 is CURLE_OK too; an error here means that no complete answer came. Redirects are
  // not followed, curl's default, so a 3xx reaches the caller as its status.
  if (rc != CURLE_OK) {
    response.status = 0;
    response.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    response.error = error[0] != 0 ? std::string(error) : std::string(curl_easy_strerror(rc));
    response.body.clear();
    return response;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

HttpOptions OptionsFromEnvironment() {
  HttpOptions o;
  if (const char* ca = std::getenv("BRINMORE_SYNC_CA_FILE"); ca != nullptr && *ca != '\0') o.ca_file = ca;
  if (const char* t = std::getenv("BRINMORE_SYNC_TIMEOUT"); t != nullptr && *t != '\0') {
    // Text without a leading number reads as 0 and leaves the default of 60 seconds, as does 3600
    // or more; "90s" gives 90.
    const long s = std::strtol(t, nullptr, 10);
    if (s > 0 && s < 3600) o.timeout = std::chrono::seconds(s);
  }
  return o;
}

std::string Origin(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const size_t slash = url.find('/', scheme + 3);
  return std::string(url.substr(0, slash));
}

std::string PathOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t slash = url.find('/', scheme + 3);
  if (slash == std::string_view::npos) return "/";
  std::string_view path = url.substr(slash);
  const size_t cut = path.find_first_of("?#");
  return std::string(path.substr(0, cut));
}

std::string HostOf(std::string_view url) {
  std::string origin = Origin(url);
  const size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return {};
  std::string host = origin.substr(scheme + 3);
  // User info goes first, since it may hold a colon that would be taken for the one before the
  // port. An IPv6 host has colons of its own and stands in brackets: [::1]:8443 gives ::1.
  if (const size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.find(':'));
}

bool SafeForPassword(std::string_view url) {
  std::string scheme(url.substr(0, url.find("://")));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string host = HostOf(url);
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

std::string ResolveUrl(std::string_view base, std::string_view href) {
  if (href.find("://") != std::string_view::npos) return std::string(href);
  if (href.starts_with("/")) return Origin(base) + std::string(href);
  std::string path = PathOf(base);
  // Cuts the base back to its last slash: /dav/book/a.vcf with b.vcf gives /dav/book/b.vcf, while
  // /dav/book/ stays whole.
  path = path.substr(0, path.rfind('/') + 1);
  return Origin(base) + path + std::string(href);
}

}  // namespace brinmore::sync
