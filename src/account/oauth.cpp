/*
 * Runs the browser half of a PKCE sign-in over a loopback HTTP socket. begin_oauth binds the
 * listener first, because its port goes into the redirect address, then makes a verifier and puts
 * only its challenge into the authorize URL. finish_sign_in passes the flow's listener to
 * serve_callback, a single-threaded poll loop that reads several connections until one brings a
 * code or an error. A code goes through the exchange callback before the browser gets its page, so
 * the page shows the real outcome. The verifier has to stay with the flow until then, since the
 * backend checks it against the challenge.
 */
#include "account/oauth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "account/client.hpp"
#include "account/encode.hpp"

namespace account::oauth {
namespace {

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string os_error(int err) { return std::strerror(err); }

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the browser has closed would raise SIGPIPE,
    // which by default ends the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away: nothing to do about it
    // send may take only part of the data: if 200 of 500 bytes went out, the loop goes on with the
    // remaining 300.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

constexpr std::size_t kMaxRequestLine = 8192;
constexpr std::chrono::seconds kRequestLineLimit{2};
// Connections read at the same time; a further one pushes the oldest out.
constexpr std::size_t kMaxConnections = 64;
// The longest wait without looking at the cancel flag and the clock.
constexpr int kPollMs = 100;

// The first of several equal names wins. None means the name is absent; a name that is present
// with an empty value still counts as found.
std::optional<std::string> first_param(const std::vector<std::pair<std::string, std::string>>& params,
                                       std::string_view name) {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return std::nullopt;
}

}  // namespace

std::string_view provider_name(Provider provider) {
  return provider == Provider::Google ? "google" : "github";
}

// The source is left with -1, so its destructor closes nothing; otherwise one descriptor would be
// closed twice, perhaps after the system had given the number to something else.
Listener::Listener(Listener&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }
Listener& Listener::operator=(Listener&& o) noexcept {
  // On self-assignment, close() would throw away the very socket that is to be kept.
  if (this != &o) {
    close();
    fd_ = o.fd_;
    port_ = o.port_;
    o.fd_ = -1;
  }
  return *this;
}
Listener::~Listener() { close(); }
// May be called repeatedly: after the first call fd_ is -1. finish_sign_in relies on this, as it
// closes explicitly and the destructor closes again later.
void Listener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

base::Result<Listener> Listener::bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(base::ErrorKind::Io, "Couldn't start sign-in: " + os_error(errno));
  // The listener owns the socket from here on, so the error returns below close it too.
  Listener l(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
    return base::fail(base::ErrorKind::Io, "Couldn't start sign-in: " + os_error(errno));
  socklen_t len = sizeof addr;
  // Port 0 left the choice to the kernel, so the real port has to be read back; begin_oauth needs
  // it for the redirect address.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return base::fail(base::ErrorKind::Io, os_error(errno));
  l.port_ = ntohs(addr.sin_port);
  return l;
}

base::Result<std::string> make_verifier() {
  // 48 is a multiple of 3, so base64url turns it into 16 groups of 4 characters, 64 in all, with
  // no padding.
  std::uint8_t bytes[48];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or give fewer bytes than asked, so each round fills only what
    // is left after `got`.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return base::fail(base::ErrorKind::Unavailable,
                        "Couldn't start sign-in: this computer's random source isn't available.");
    got += static_cast<std::size_t>(n);
  }
  std::string verifier = encode::base64url(bytes);
  // Wipes the raw bytes from the stack; a plain memset before the return could be optimized away.
  // The returned string still holds the secret.
  explicit_bzero(bytes, sizeof bytes);
  return verifier;
}

std::string challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  // The hash covers the verifier's text, not the 48 bytes behind it, because the text is what the
  // exchange later sends.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return encode::base64url(digest);
}

namespace {
// Works character by character on the input, so the "&" of an entity it has just written is not
// escaped again: "a<b" becomes "a&lt;b". callback_page needs this because the detail can be an
// exchange's error message.
std::string html_text(std::string_view s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}
}  // namespace

std::string callback_page(std::string_view title, std::string_view detail) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>quillmesh</title>"
      "<body style=\"background:#171413;color:#f3efec;font:15px -apple-system,system-ui,sans-serif;"
      "display:grid;place-items:center;height:100vh;margin:0\"><div style=\"text-align:center\">"
      "<div style=\"font-size:20px;font-weight:600;margin-bottom:8px\">";
  page += html_text(title);
  page += "</div><div style=\"color:#a8a09b\">";
  page += html_text(detail);
  page += "</div></div>";
  // The length is taken after escaping and counts bytes, not characters; a wrong number would make
  // the browser cut the page or wait for more.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

std::optional<std::vector<std::pair<std::string, std::string>>> callback_request(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  constexpr std::string_view kMethod = "GET ", kPath = "/callback?";
  if (!line.starts_with(kMethod)) return std::nullopt;
  line.remove_prefix(kMethod.size());
  // The target ends at the first space and all that follows must be the version, so "GET
  // /callback?code=a b HTTP/1.1" is refused: its version would read "b HTTP/1.1".
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view target = line.substr(0, space), version = line.substr(space + 1);
  if (!target.starts_with(kPath) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return std::nullopt;
  return encode::query_params(target);
}

namespace {

// One browser connection being read: what came so far and until when it may
// take to send its request line.
struct Pending {
  // Not closed by Pending itself; serve_callback closes it through drop or CloseAll.
  int fd = -1;
  std::chrono::steady_clock::time_point until;
  std::string buffer;
};

// More: the line may still come. Done: `line` holds it. Refused: it never
// can be one (too long, closed, broken).
enum class LineState { More, Done, Refused };
// Reads until a line feed, an empty socket or a refusal. Bytes stay in p.buffer between calls, so
// a request line that arrives in several pieces is put together over several poll rounds.
LineState take_line(Pending& p, std::string& line) {
  char chunk[1024];
  for (;;) {
    ssize_t n = ::recv(p.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? LineState::More : LineState::Refused;
    }
    if (n == 0) return LineState::Refused;
    p.buffer.append(chunk, static_cast<std::size_t>(n));
    if (auto lf = p.buffer.find('\n'); lf != std::string::npos) {
      // One chunk can carry the buffer past the limit together with its line feed, so the limit is
      // checked here as well as below. The CR counts: a line feed at index 8192 passes, at 8193 it
      // does not.
      if (lf > kMaxRequestLine) return LineState::Refused;
      line = encode::utf8_lossy(std::string_view(p.buffer).substr(0, lf));
      return LineState::Done;
    }
    if (p.buffer.size() > kMaxRequestLine) return LineState::Refused;
  }
}

}  // namespace

base::Result<model::Session> serve_callback(Listener& listener, std::chrono::system_clock::time_point deadline,
                                            const std::atomic<bool>& cancel, const Exchange& exchange) {
  int fd = listener.fd();
  // The accept loop below runs until nothing is waiting, so a blocking listener would hang there.
  // F_SETFL replaces the whole flag set, hence the old flags are read first and kept.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return base::fail(base::ErrorKind::Io, os_error(errno));
  // Every connection is read at once, each with its own 2 s: a slow or idle
  // one never holds up the browser's real return.
  std::vector<Pending> open;
  // Closes what is still open on every return path. Declared after `open`, it is destroyed before
  // the vector it refers to.
  struct CloseAll {
    std::vector<Pending>& v;
    ~CloseAll() {
      for (const Pending& p : v) ::close(p.fd);
    }
  } close_all{open};
  // Later entries move down by one, so a loop that drops entry i must look at i again instead of
  // advancing.
  auto drop = [&](std::size_t i) {
    ::close(open[i].fd);
    open.erase(open.begin() + std::ptrdiff_t(i));
  };
  for (;;) {
    if (cancel.load()) return base::fail(base::ErrorKind::Cancelled, "Sign-in was cancelled.");
    if (std::chrono::system_clock::now() > deadline)
      return base::fail(base::ErrorKind::TimedOut, "Sign-in timed out. Try again.");
    // Rebuilt each round because `open` changes. The results are not inspected: poll only ends the
    // wait, and then every connection is tried without blocking.
    std::vector<pollfd> fds;
    fds.push_back({fd, POLLIN, 0});
    for (const Pending& p : open) fds.push_back({p.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), kPollMs) < 0 && errno != EINTR)
      return base::fail(base::ErrorKind::Io, os_error(errno));
    // New connections, as many as are waiting; past the bound the oldest goes.
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) {
        // Nothing left to accept, a signal, or a client that gave up while queued: none of these
        // is a listener failure, so the wait goes on.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
        return base::fail(base::ErrorKind::Io, os_error(errno));
      }
      // Entries are appended and erasing keeps their order, so index 0 is the oldest. It is closed
      // without an answer.
      if (open.size() == kMaxConnections) drop(0);
      open.push_back({c, std::chrono::steady_clock::now() + kRequestLineLimit, {}});
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < open.size();) {
      std::string line;
      const LineState st = take_line(open[i], line);
      // The time limit applies only to an unfinished line; one that is complete by now is served
      // even if its 2 s have just passed.
      if (st == LineState::More && now <= open[i].until) {
        ++i;
        continue;
      }
      const int c = open[i].fd;
      std::optional<std::vector<std::pair<std::string, std::string>>> params;
      if (st == LineState::Done) params = callback_request(line);
      auto code = params ? first_param(*params, "code") : std::nullopt;
      auto error = params ? first_param(*params, "error") : std::nullopt;
      if (!code && !error) {
        // Anything but the browser's return: answered, and the wait goes on.
        write_all(c, kNotFound);
        drop(i);
        continue;
      }
      if (code) {
        // The browser waits while the code is exchanged, so that it is told
        // the real outcome: a refused exchange is no sign-in.
        auto session = exchange(*code);
        if (session)
          write_all(c, callback_page("You're signed in", "You can close this tab and go back to quillmesh."));
        else
          write_all(c, callback_page("Sign-in didn't finish", session.error().message));
        // The first code ends the wait whether its exchange worked or not; there is no second try
        // on this listener.
        return session;
      }
      // A missing error_code compares unequal and so falls through to the general message.
      if (first_param(*params, "error_code") == std::optional<std::string>("user_banned")) {
        write_all(c, callback_page("This account has been suspended", "You can close this tab."));
        return base::fail(base::ErrorKind::Denied, std::string(error::kSuspended));
      }
      write_all(c, callback_page("Sign-in didn't finish", "Go back to quillmesh and try again."));
      return base::fail(base::ErrorKind::Other, std::string(error::kSignInIncomplete));
    }
  }
}

base::Result<std::string> wait_for_code(Listener& listener, std::chrono::system_clock::time_point deadline,
                                        const std::atomic<bool>& cancel) {
  std::string code;
  // Stands in for the exchange: it keeps the code and reports success with an empty session, which
  // is then discarded.
  auto got = serve_callback(listener, deadline, cancel, [&](const std::string& c) -> base::Result<model::Session> {
    code = c;
    return model::Session{};
  });
  if (!got) return std::unexpected(got.error());
  return code;
}

// The flow is taken by value, so its verifier and listener live as long as the callback that uses
// them.
base::Result<model::Session> finish_sign_in(const client::Client& client, OAuthFlow flow,
                                            const std::atomic<bool>& cancel, std::chrono::seconds limit) {
  auto session = serve_callback(flow.listener, std::chrono::system_clock::now() + limit, cancel,
                                [&](const std::string& code) { return client.exchange_code(code, flow.verifier); });
  flow.listener.close();
  return session;
}

}  // namespace account::oauth

namespace account::client {

base::Result<oauth::OAuthFlow> Client::begin_oauth(oauth::Provider provider) const {
  if (!configured()) return base::fail(base::ErrorKind::Unavailable, std::string(error::kNoBackend));
  auto listener = oauth::Listener::bind_loopback();
  if (!listener) return std::unexpected(listener.error());
  auto verifier = oauth::make_verifier();
  if (!verifier) return std::unexpected(verifier.error());
  // The address is spelled in numbers because the listener is IPv4 only, while "localhost" may
  // resolve to ::1. The path has to match the one callback_request accepts.
  std::string redirect = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
  oauth::OAuthFlow flow;
  flow.url = base() + "/auth/v1/authorize?provider=" + std::string(oauth::provider_name(provider)) +
             "&redirect_to=" + encode::percent_encode(redirect) +
             "&code_challenge=" + oauth::challenge(*verifier) + "&code_challenge_method=s256";
  // Moved only now, since the challenge above still had to read it.
  flow.verifier = std::move(*verifier);
  flow.listener = std::move(*listener);
  return flow;
}

}  // namespace account::client
