#pragma once
// A stand-in for the hosted backend, on 127.0.0.1 only: authentication
// (e-mail codes, PKCE, refresh with rotation, logout, settings), the REST
// tables and functions the client uses, and the edge functions. It answers
// with the real services' reply shapes and error bodies, checks every
// request's headers and body as the client must send them (violations are
// collected in problems()), and can be scripted to misbehave: delays past
// the client's time-out, 5xx pages, 429s, oversized bodies, revoked sessions.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

struct Recorded {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  std::multimap<std::string, std::string> headers;
  std::string body;
  int remote_port = 0;  // tells connections apart
  std::optional<std::string> header(const std::string& name) const;
};

struct Fault {
  std::string method;  // empty: any method
  std::string path;    // the path the fault applies to (without query)
  int status = 500;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};       // before anything is answered
  std::chrono::milliseconds body_delay{0};  // headers at once, the body only after this
  std::size_t body_size = 0;                // answer this many bytes of filler instead of `body`
  int times = 1;
};

struct UserRecord {
  std::string id;
  std::string email;
  std::string name;
  std::string provider = "email";
  bool banned = false;
  // Profile row.
  nlohmann::json profile = nlohmann::json::object();
};

class Backend {
 public:
  explicit Backend(std::string key = "test-publishable-key");
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  std::string url() const;  // http://127.0.0.1:<port>
  const std::string& key() const { return key_; }

  // ---- Scripting --------------------------------------------------------
  void add_fault(Fault fault);
  // Seconds until new access tokens expire (default 3600).
  void set_expires_in(std::int64_t seconds);
  // The providers answered by /auth/v1/settings.
  void set_external(nlohmann::json external);
  // Creates (or returns) the user of that address.
  std::string add_user(const std::string& email, const std::string& name = "",
                       const std::string& provider = "email");
  void ban(const std::string& user_id);
  // Ends every session of the user: their refresh tokens stop working.
  void revoke_sessions(const std::string& user_id);
  // Issues a session directly (as if signed in elsewhere): the reply JSON.
  nlohmann::json issue_session(const std::string& user_id);

  // ---- Teams ------------------------------------------------------------
  // Makes a team owned by the user; returns its id.
  std::string make_team(const std::string& owner_id, const std::string& name);
  void add_member(const std::string& team_id, const std::string& user_id, const std::string& role);
  // Registered computers beyond this many are refused (default 20).
  void set_device_limit(std::size_t limit);
  // The backend's X25519 public key for device proofs, 64 hex digits.
  std::string proof_public_key() const;
  std::vector<std::string> emailed_invites() const;  // invite ids sent by send-invite
  std::vector<std::string> device_keys(const std::string& user_id) const;
  std::optional<std::string> role_of(const std::string& user_id) const;
  std::optional<std::string> invite_id(const std::string& team_id, const std::string& email) const;

  // ---- Inspection -------------------------------------------------------
  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests_to(const std::string& path) const;
  std::vector<std::string> problems() const;
  std::optional<std::string> last_code(const std::string& email) const;
  std::vector<nlohmann::json> events() const;  // every delivered event, in order
  nlohmann::json profile(const std::string& user_id) const;
  std::optional<std::string> user_id_of(const std::string& email) const;
  int refreshes() const;
  bool refresh_token_live(const std::string& token) const;

  struct Impl;

 private:
  std::string key_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fake
