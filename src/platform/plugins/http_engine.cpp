// The HTTP engine plug-in: every transfer through libcurl.
#include "platform/plugins/http_api.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::http {
namespace {

// Each entry point that may be the first to use libcurl calls this, and the flag makes threads
// arriving together wait until the set-up is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Owns a string handed out by curl_url_get, which has to be freed with curl_free.
struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

// Where the body of the answer goes.
struct Sink {
  Response* response = nullptr;
  std::size_t max_body = 0;
  // A callback can only stop a transfer, not say why. This flag and write_failed carry the reason
  // to failure_from.
  bool too_large = false;
  // Streaming to a file (download): 2xx bodies go to fd, others to the response.
  int fd = -1;
  bool write_failed = false;
  // Set by run before the transfer starts, as the callbacks ask it for the status code.
  CURL* curl = nullptr;
  Progress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t written = 0;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Called by libcurl with one whole header line at a time, not zero-terminated. Returning anything
// other than the line's size aborts the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue): start over.
    sink->response->headers.clear();
    return size * n;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over here.
  if (colon == std::string_view::npos) return size * n;
  // "Content-Type: text/html\r\n" is stored as "content-type" and "text/html"; lower-case names
  // are what Response::header compares with.
  Header h{lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
  if (h.name == "content-length") {
    // Refuse an announced oversize body before reading it.
    std::uint64_t len = 0;
    bool ok = !h.value.empty();
    for (char c : h.value) {
      // Up to (UINT64_MAX - 9) / 10 one more digit fits without wrapping. A length that is
      // malformed or too long is ignored, which leaves the limit to the counting in on_body.
      if (c < '0' || c > '9' || len > (UINT64_MAX - 9) / 10) { ok = false; break; }
      len = len * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok && sink->progress) sink->progress->total = len;
    if (ok && len > sink->max_body) {
      long status = 0;
      curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
      // A download lets an oversize error answer through, because on_body keeps only its
      // beginning. In memory mode the limit holds for every status.
      if (sink->fd < 0 || (status >= 200 && status < 300)) {
        sink->too_large = true;
        return 0;
      }
    }
  }
  sink->response->headers.push_back(std::move(h));
  return size * n;
}

constexpr std::size_t kErrorBodyCap = 64 * 1024;

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t len = size * n;
  if (sink->fd >= 0) {
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
      auto& body = sink->response->body;
      // Keeps what still fits under the cap: with 65000 bytes held and 2000 arriving, 536 are
      // added. The full length is returned even so, because a smaller count would turn the
      // server's error answer into a failed transfer.
      body.append(data, std::min(len, kErrorBodyCap - std::min(kErrorBodyCap, body.size())));
      return len;
    }
    // Checked before writing, so the file never grows past the limit: with max_body 100 and 90
    // written, a block of 20 is refused whole.
    if (sink->written + len > sink->max_body) {
      sink->too_large = true;
      return 0;
    }
    const char* p = data;
    std::size_t left = len;
    while (left > 0) {
      // A write may take only part of the block, so the loop goes on from where it stopped; an
      // interrupted call is simply repeated.
      ssize_t w = ::write(sink->fd, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        sink->write_failed = true;
        return 0;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    sink->written += len;
    if (sink->progress) sink->progress->received = sink->written;
    return len;
  }
  auto& body = sink->response->body;
  if (body.size() + len > sink->max_body) {
    sink->too_large = true;
    return 0;
  }
  body.append(data, len);
  return len;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which failure_from reports
// as Cancelled. Cancelling therefore takes effect at libcurl's next call here, not at once.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  return (sink->cancel && sink->cancel->load()) ? 1 : 0;
}

Failure failure_from(CURLcode code, const Sink& sink, const char* errbuf) {
  std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(code);
  // The sink's flags come before the code, since libcurl reports a stop by our own callbacks only
  // as a general write error.
  if (sink.too_large) return {FailKind::TooLarge, "answer too large"};
  if (sink.write_failed) return {FailKind::Io, "couldn't write the download"};
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {FailKind::Timeout, detail};
    case CURLE_ABORTED_BY_CALLBACK:
      return {FailKind::Cancelled, "cancelled"};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {FailKind::BadUrl, detail};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      return {FailKind::Connect, detail};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {FailKind::Tls, detail};
    default:
      return {FailKind::Other, detail};
  }
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// Uses libcurl's own URL parser, so the host judged is the parsed one: "localhost" in the user
// part of an http URL doesn't count. A URL without a scheme fails to parse and is refused.
bool allowed(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return false;
  std::string s(url);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return false;
  CurlString scheme, host;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK) return false;
  std::string sch = lower(scheme.p);
  if (sch == "https") return true;
  if (sch != "http") return false;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK) return false;
  return is_loopback_host(lower(host.p));
}

// A cache shared between transfers: one mutex per kind of shared data, as
// libcurl asks.
struct Share {
  // Indexed by curl_lock_data, so that work on one kind of data doesn't hold up another.
  std::mutex mu[CURL_LOCK_DATA_LAST];
  CURLSH* sh = nullptr;
};

// Runs one transfer with the sink prepared by the caller.
std::expected<Response, Failure> run(const Request& request, void* share, Sink& sink) {
  global_init();
  if (!allowed(request.url)) return std::unexpected(Failure{FailKind::BadUrl, "only https URLs are allowed"});
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(Failure{FailKind::Other, "couldn't start a transfer"});
  CURL* c = curl.get();
  sink.curl = c;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  if (share) curl_easy_setopt(c, CURLOPT_SHARE, static_cast<Share*>(share)->sh);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A redirect comes back as an ordinary 3xx answer, so the URL checked above is the only one
  // contacted.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Loopback requests go direct even when the environment names a proxy.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());

  if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    // libcurl keeps only the pointer, so the request's body must stay unchanged until the transfer
    // ends. The explicit size lets zero bytes through and allows an empty body.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Setting the body fields makes the request a POST, so this puts the wanted verb back, also
    // for a GET that carries a body.
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_slist* list = nullptr;
  for (const auto& h : request.headers) {
    std::string line = h.name + ": " + h.value;
    // The list copies the text, so the temporary line may go.
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Progress calls are off by default, and without this on_progress would not run and cancelling
  // would do nothing.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);

  CURLcode code = curl_easy_perform(c);
  // Only a failed transfer is an error here; an answer such as 404 is returned as a Response with
  // its status.
  if (code != CURLE_OK) return std::unexpected(failure_from(code, sink, errbuf));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &sink.response->status);
  return std::move(*sink.response);
}

// Shared and exclusive access are treated alike: each takes the mutex for that kind of data.
void lock_data(CURL*, curl_lock_data data, curl_lock_access, void* user) { static_cast<Share*>(user)->mu[data].lock(); }
void unlock_data(CURL*, curl_lock_data data, void* user) { static_cast<Share*>(user)->mu[data].unlock(); }

void* share_open() {
  global_init();
  auto share = std::make_unique<Share>();
  share->sh = curl_share_init();
  if (!share->sh) return nullptr;  // requests then simply connect on their own
  curl_share_setopt(share->sh, CURLSHOPT_LOCKFUNC, lock_data);
  curl_share_setopt(share->sh, CURLSHOPT_UNLOCKFUNC, unlock_data);
  // The lock callbacks get this address back, so the Share lives on the heap and stays put until
  // share_close.
  curl_share_setopt(share->sh, CURLSHOPT_USERDATA, share.get());
  curl_share_setopt(share->sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share->sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share->sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return share.release();
}

void share_close(void* p) {
  auto* share = static_cast<Share*>(p);
  if (!share) return;
  // Cleaning up still calls the lock callbacks, so the mutexes must outlive it. No transfer may be
  // using the share by then.
  curl_share_cleanup(share->sh);
  delete share;
}

std::expected<Response, Failure> fetch(const Request& request, void* share, const std::atomic<bool>* cancel) {
  Response response;
  Sink sink;
  // With fd left at -1, on_body gathers the body in memory for every status.
  sink.response = &response;
  sink.max_body = request.max_body;
  sink.cancel = cancel;
  return run(request, share, sink);
}

std::expected<Response, Failure> fetch_to(const Request& request, void* share, const std::filesystem::path& dest,
                                          Progress* progress, const std::atomic<bool>* cancel) {
  // The partial file sits beside dest so that the final rename stays in one folder and replaces
  // dest in a single step.
  std::filesystem::path part = dest;
  part += ".part";
  ::unlink(part.c_str());
  // O_NOFOLLOW makes the open fail if a symbolic link stands at the partial name.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(Failure{FailKind::Io, std::string("couldn't create the download: ") + std::strerror(errno)});
  Response response;
  Sink sink;
  sink.response = &response;
  sink.max_body = request.max_body;
  sink.cancel = cancel;
  sink.fd = fd;
  sink.progress = progress;
  // Clears the counts of an earlier download when the same Progress is used again.
  if (progress) {
    progress->received = 0;
    progress->total = 0;
  }
  auto result = run(request, share, sink);
  // Data is flushed before the rename, so that dest doesn't come to name a file whose contents
  // haven't reached the disk. The descriptor is closed whatever the outcome.
  bool sync_ok = ::fsync(fd) == 0;
  bool close_ok = ::close(fd) == 0;
  if (!result) {
    ::unlink(part.c_str());
    return result;
  }
  if (result->status < 200 || result->status >= 300) {
    ::unlink(part.c_str());
    // The server's refusal is a result, not a Failure: the caller gets its status and the kept
    // body.
    return result;
  }
  if (!sync_ok || !close_ok || ::rename(part.c_str(), dest.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    int err = errno;
    ::unlink(part.c_str());
    return std::unexpected(Failure{FailKind::Io, std::string("couldn't save the download: ") + std::strerror(err)});
  }
  return result;
}

// Filled by position, so the order must follow the fields of Api.
const engine::Api kApi{engine::kApiVersion, &share_open, &share_close, &allowed, &fetch, &fetch_to};

}  // namespace

}  // namespace platform::http

// C linkage keeps the name equal to kApiSymbol, by which the program looks it up. The table is
// static, so the pointer holds as long as the library stays loaded.
extern "C" __attribute__((visibility("default"))) const platform::http::engine::Api* qm_http_api() {
  return &platform::http::kApi;
}
