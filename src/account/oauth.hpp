#pragma once
// Browser sign-in (GitHub, Google) with PKCE and a loopback redirect: the
// flow that Client::begin_oauth prepares, the page the browser is shown when
// it comes back, and the small loopback server that waits for that return.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace account::client {
class Client;
}

namespace account::model {
struct Session;
}

namespace account::oauth {

enum class Provider : std::uint8_t { GitHub = 0, Google = 1 };
std::string_view provider_name(Provider provider);  // "github", "google"

// A TCP listener on 127.0.0.1, closed when dropped.
class Listener {
 public:
  Listener() = default;
  explicit Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Binds 127.0.0.1 at a port the system chooses.
  static base::Result<Listener> bind_loopback();
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  void close();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct OAuthFlow {
  std::string verifier;  // only ever in memory
  std::string url;       // the authorize address to open in the browser
  Listener listener;
};

// 48 bytes from the system's random source as base64url (64 characters).
// Fails when the random source cannot give them: a guessable verifier would
// let anyone who sees the redirect finish the sign-in.
base::Result<std::string> make_verifier();
// base64url of the SHA-256 of the verifier (S256): 43 characters.
std::string challenge(std::string_view verifier);

// The complete HTTP response of the page shown in the browser.
std::string callback_page(std::string_view title, std::string_view detail);

// The query of the browser's return: a request line that is exactly
// "GET /callback?<query> HTTP/1.1" (or HTTP/1.0), CR optional at its end.
// Any other method, path, or a path that merely begins with "/callback" is
// not one (none).
std::optional<std::vector<std::pair<std::string, std::string>>> callback_request(std::string_view line);

// Turns the code the browser brought into a session (the backend's exchange).
using Exchange = std::function<base::Result<model::Session>(const std::string& code)>;
// Serves the listener until a redirect to "/callback" brings a code or an
// error, the cancel flag is raised, or the wall clock passes `deadline`.
// Other requests (see callback_request), and connections that send no
// request line within 2 s or one longer than 8192 bytes, are answered 404
// and the wait goes on. Connections are read side by side, each with its
// own 2 s, so none holds up another (at most 64 at once; a further one
// pushes the oldest out). A code is exchanged while
// the browser waits; the browser is then shown the signed-in page, or the
// exchange's sentence when it failed. The other outcomes are the sentences
// "Sign-in was cancelled.", "Sign-in timed out. Try again.", "This account
// has been suspended.", "Sign-in didn't finish. Try again." or the system's
// error text. Never waits more than 100 ms without looking at the cancel flag
// (the exchange itself excepted).
base::Result<model::Session> serve_callback(Listener& listener, std::chrono::system_clock::time_point deadline,
                                            const std::atomic<bool>& cancel, const Exchange& exchange);
// serve_callback without an exchange: the code itself (the browser is told
// it is signed in).
base::Result<std::string> wait_for_code(Listener& listener,
                                        std::chrono::system_clock::time_point deadline,
                                        const std::atomic<bool>& cancel);

// The whole browser return: serve_callback for at most `limit`, exchanging
// the code with the flow's verifier. The listener is closed on return.
base::Result<model::Session> finish_sign_in(const client::Client& client, OAuthFlow flow,
                                            const std::atomic<bool>& cancel,
                                            std::chrono::seconds limit = std::chrono::seconds(300));

}  // namespace account::oauth
