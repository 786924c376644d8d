#pragma once
// The backend client: every exchange with the hosted backend (authentication,
// the REST database interface, database functions, edge functions) is one
// blocking method of Client. Run them on worker threads, never the GUI's;
// each thread takes its own copy. Every failure is one finished
// sentence.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/error.hpp"
#include "account/json.hpp"
#include "account/model.hpp"
#include "account/oauth.hpp"
#include "base/error.hpp"
#include "platform/http.hpp"

namespace account::team {
struct TeamView;
struct Invite;
struct Device;
}  // namespace account::team

namespace account::client {

using model::Session;

inline constexpr std::size_t kMaxReply = 10u * 1024 * 1024;
inline constexpr std::chrono::seconds kTimeout{15};

// A reply whose status the caller judges, with its body parsed (null when
// the body is not JSON).
struct RawReply {
  long status = 0;
  json::Json body;
};

class Client {
 public:
  Client() = default;
  // Removes every trailing "/" from the base; an empty base means no backend
  // is configured, and every call then fails without sending anything.
  static Client make(std::string_view base, std::string key);
  Client clone() const { return *this; }

  const std::string& base() const { return base_; }
  bool configured() const { return !base_.empty(); }
  // Tests only: a shorter overall time-out than the real 15 s.
  void set_timeout_for_testing(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  // A copy whose requests give up as soon as `flag` is raised (they then fail
  // as unreachable), so the thread waiting on one can be joined at once.
  Client cancelled_by(std::shared_ptr<const std::atomic<bool>> flag) const {
    Client c = *this;
    c.cancel_ = std::move(flag);
    return c;
  }

  // Sign-in.
  base::Status send_code(std::string_view email) const;
  base::Result<Session> verify_code(std::string_view email, std::string_view code) const;
  base::Result<Session> exchange_code(std::string_view code, std::string_view verifier) const;
  base::Result<Session> refresh(const Session& session) const;
  // The session itself while it has an access token that is good for more
  // than 300 s, else a refreshed one.
  base::Result<Session> usable(const Session& session) const;
  // Ends the session at the backend; the outcome is not looked at.
  void logout(const Session& session) const;
  // The enabled browser sign-in methods, in ascending order.
  base::Result<std::vector<std::string>> providers() const;
  // Prepares a browser sign-in: loopback listener, verifier, authorize URL.
  // Sends nothing, so it may run on the GUI thread.
  base::Result<oauth::OAuthFlow> begin_oauth(oauth::Provider provider) const;

  // Profile and usage events.
  base::Result<model::Profile> profile(const Session& session) const;
  base::Status update_profile(const Session& session, const model::ProfileUpdate& update) const;
  base::Status send_events(const Session& session, std::span<const model::Event> events) const;

  // Teams.
  base::Result<std::optional<team::TeamView>> team(const Session& session) const;
  base::Result<std::vector<team::Invite>> my_invites(const Session& session) const;
  base::Result<std::vector<team::Device>> my_devices(const Session& session) const;
  base::Status create_team(const Session& session, std::string_view name) const;
  base::Status accept_invite(const Session& session, std::string_view invite_id) const;
  base::Status forget_device(const Session& session, std::string_view public_key_hex) const;
  base::Status revoke_invite(const Session& session, std::string_view invite_id) const;
  base::Status remove_member(const Session& session, std::string_view user_id) const;
  // The signed-in user leaves the team (removes their own membership).
  base::Status leave_team(const Session& session) const;
  base::Status set_role(const Session& session, std::string_view user_id, std::string_view role) const;
  base::Status invite(const Session& session, std::string_view team_id, std::string_view email,
                      std::string_view role) const;
  // Device registration.
  base::Result<std::vector<std::uint8_t>> device_proof_key(const Session& session) const;
  base::Status register_device(const Session& session, std::string_view public_key_hex,
                               std::string_view name, std::uint64_t time, std::string_view proof) const;

  // Request steps shared by the calls above.
  // POST of a JSON body to an authentication path with the "apikey" header only.
  base::Result<json::Json> post_auth(std::string_view path, const json::Json& body) const;
  // Database function / edge function / table request, authorised.
  base::Result<json::Json> rpc(const Session& session, std::string_view name, const json::Json& body) const;
  base::Result<json::Json> function(const Session& session, std::string_view name,
                                    const std::optional<json::Json>& body) const;
  base::Result<RawReply> rest_raw(const Session& session, std::string_view method, std::string_view path,
                                  const std::optional<json::Json>& body) const;

  // A request to base + path with the "apikey" header; the body, when given,
  // goes with its JSON content type.
  platform::http::Request request(std::string_view method, std::string_view path,
                                  const std::optional<std::string>& json_body = std::nullopt) const;
  // Adds "apikey" and the bearer token.
  platform::http::Request& authed(platform::http::Request& request, std::string_view access_token) const;
  // Performs the request, mapping transport failures to their sentences.
  base::Result<platform::http::Response> send(const platform::http::Request& request) const;

 private:
  std::string base_;
  std::string key_;
  // Shared by every copy of this client, so that the calls of one job (and of
  // the jobs that follow) reuse open connections.
  std::shared_ptr<platform::http::ConnectionCache> connections_;
  std::chrono::milliseconds timeout_ = kTimeout;
  std::shared_ptr<const std::atomic<bool>> cancel_;  // none: requests run to their time-out
};

// Judges a reply whose body the caller does not need.
base::Status expect_ok(const platform::http::Response& reply);

// Builds the session from a verify, exchange or refresh reply; `now` is the
// Unix time in seconds.
base::Result<Session> session_from(const json::Json& reply, std::uint64_t now);
base::Result<Session> session_from(const json::Json& reply);

// The current Unix time in seconds (0 before 1970).
std::uint64_t unix_now();

}  // namespace account::client
