#include "account/oauth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "account/client.hpp"
#include "account/encode.hpp"

namespace account::oauth {
namespace {

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string os_error(int err) { return std::strerror(err); }

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away: nothing to do about it
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Conn {
  int fd;
  ~Conn() { ::close(fd); }
};

// Reads the request line: at most 2 s and 8192 bytes, 100 ms per receive so
// that the cancel flag is seen. Nothing when the line doesn't come.
std::optional<std::string> read_request_line(int fd, const std::atomic<bool>& cancel) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval tv{0, 100'000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string buffer;
  while (!cancel.load()) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    char chunk[1024];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (auto lf = buffer.find('\n'); lf != std::string::npos) {
      if (lf > 8192) return std::nullopt;
      return encode::utf8_lossy(std::string_view(buffer).substr(0, lf));
    }
    if (buffer.size() > 8192) return std::nullopt;
  }
  return std::nullopt;
}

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

Listener::Listener(Listener&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }
Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    port_ = o.port_;
    o.fd_ = -1;
  }
  return *this;
}
Listener::~Listener() { close(); }
void Listener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

base::Result<Listener> Listener::bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(base::ErrorKind::Io, "Couldn't start sign-in: " + os_error(errno));
  Listener l(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
    return base::fail(base::ErrorKind::Io, "Couldn't start sign-in: " + os_error(errno));
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return base::fail(base::ErrorKind::Io, os_error(errno));
  l.port_ = ntohs(addr.sin_port);
  return l;
}

base::Result<std::string> make_verifier() {
  std::uint8_t bytes[48];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return base::fail(base::ErrorKind::Unavailable,
                        "Couldn't start sign-in: this computer's random source isn't available.");
    got += static_cast<std::size_t>(n);
  }
  std::string verifier = encode::base64url(bytes);
  explicit_bzero(bytes, sizeof bytes);
  return verifier;
}

std::string challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return encode::base64url(digest);
}

namespace {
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
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

base::Result<model::Session> serve_callback(Listener& listener, std::chrono::system_clock::time_point deadline,
                                            const std::atomic<bool>& cancel, const Exchange& exchange) {
  int fd = listener.fd();
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return base::fail(base::ErrorKind::Io, os_error(errno));
  for (;;) {
    if (cancel.load()) return base::fail(base::ErrorKind::Cancelled, "Sign-in was cancelled.");
    if (std::chrono::system_clock::now() > deadline)
      return base::fail(base::ErrorKind::TimedOut, "Sign-in timed out. Try again.");
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return base::fail(base::ErrorKind::Io, os_error(errno));
    }
    Conn conn{c};
    auto line = read_request_line(c, cancel);
    std::vector<std::pair<std::string, std::string>> params;
    if (line) {
      // The target is the second piece of "GET /callback?code=... HTTP/1.1".
      std::vector<std::string_view> pieces;
      std::string_view rest = *line;
      while (!rest.empty()) {
        auto b = rest.find_first_not_of(" \t\r\n\v\f");
        if (b == std::string_view::npos) break;
        rest.remove_prefix(b);
        auto e = rest.find_first_of(" \t\r\n\v\f");
        pieces.push_back(rest.substr(0, e));
        rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
      }
      if (pieces.size() >= 2 && pieces[1].starts_with("/callback")) params = encode::query_params(pieces[1]);
    }
    auto code = first_param(params, "code");
    auto error = first_param(params, "error");
    if (!code && !error) {
      write_all(c, kNotFound);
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
      return session;
    }
    if (first_param(params, "error_code") == std::optional<std::string>("user_banned")) {
      write_all(c, callback_page("This account has been suspended", "You can close this tab."));
      return base::fail(base::ErrorKind::Denied, std::string(error::kSuspended));
    }
    write_all(c, callback_page("Sign-in didn't finish", "Go back to quillmesh and try again."));
    return base::fail(base::ErrorKind::Other, std::string(error::kSignInIncomplete));
  }
}

base::Result<std::string> wait_for_code(Listener& listener, std::chrono::system_clock::time_point deadline,
                                        const std::atomic<bool>& cancel) {
  std::string code;
  auto got = serve_callback(listener, deadline, cancel, [&](const std::string& c) -> base::Result<model::Session> {
    code = c;
    return model::Session{};
  });
  if (!got) return std::unexpected(got.error());
  return code;
}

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
  std::string redirect = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
  oauth::OAuthFlow flow;
  flow.url = base() + "/auth/v1/authorize?provider=" + std::string(oauth::provider_name(provider)) +
             "&redirect_to=" + encode::percent_encode(redirect) +
             "&code_challenge=" + oauth::challenge(*verifier) + "&code_challenge_method=s256";
  flow.verifier = std::move(*verifier);
  flow.listener = std::move(*listener);
  return flow;
}

}  // namespace account::client
