#pragma once
// A small HTTP client over libcurl, which lives in a plug-in library opened
// at the first request. TLS certificates are always verified, redirects are
// never followed, and only https URLs are accepted, except for plain http to
// this machine's loopback address (test servers, the sign-in callback).
// Every call blocks: run it on a worker thread, never the GUI's.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// Open connections, DNS answers and TLS sessions kept between requests, so
// that a series of calls to one server pays for one connection instead of
// one each. Safe to use from several threads at once; it must outlive the
// requests that use it (requests hold it through a shared pointer).
class ConnectionCache {
 public:
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;
  // The engine's cache, made at the first request that uses it (so that
  // making one loads no library); null when none could be made.
  void* handle() const;

 private:
  mutable std::once_flag made_;
  mutable void* share_ = nullptr;
};

struct Header {
  std::string name, value;
};

struct Request {
  std::string method = "GET";  // GET, POST, PATCH, DELETE, PUT, HEAD
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent as is when non-empty or the method is not GET
  std::chrono::milliseconds timeout{30000};  // the whole transfer
  std::chrono::milliseconds connect_timeout{10000};
  std::size_t max_body = 16u << 20;  // a larger answer fails with FailKind::TooLarge
  std::string ca_file;               // trust this certificate file (tests)
  std::string user_agent;            // empty: no User-Agent header
  std::shared_ptr<ConnectionCache> connections;  // none: a connection of its own
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // names lower-cased
  std::string body;
  std::optional<std::string> header(std::string_view lower_name) const;
};

enum class FailKind { Connect, Timeout, TooLarge, Tls, Cancelled, BadUrl, Io, Other };

// `detail` is a short technical reason; it never holds a header value or a body.
struct Failure {
  FailKind kind = FailKind::Other;
  std::string detail;
};

std::expected<Response, Failure> perform(const Request& request,
                                         const std::atomic<bool>* cancel = nullptr);

struct Progress {
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> total{0};  // 0 while unknown
};

// Streams a 2xx body into `dest` (written beside it as dest + ".part", then
// renamed over it), failing past max_body. The returned response has an
// empty body. A non-2xx answer's body (at most 64 KiB) is kept in
// Response::body instead and `dest` is left untouched.
std::expected<Response, Failure> download(const Request& request, const std::filesystem::path& dest,
                                          Progress* progress = nullptr,
                                          const std::atomic<bool>* cancel = nullptr);

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~
std::string url_encode(std::string_view text);

// True for https URLs and for http URLs whose host is 127.0.0.1, localhost or [::1].
bool url_allowed(std::string_view url);

}  // namespace platform::http
