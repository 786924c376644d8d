/*
 * Runs an in-process HTTP server on a loopback port that imitates a hosted account service:
 * sign-in, sessions, profiles, events, teams, invitations and device registration. A request is
 * copied into the log and matched against the queued faults. If none applies, it goes to
 * Impl::handle, which passes team and device paths on to handle_team. State lives in memory in
 * Impl, and one mutex covers both request handling and the Backend methods that tests use to seed
 * or inspect it. Wrongly formed requests add a line to the problem list, often while still getting
 * a normal answer, so a test has to read that list as well.
 */
#include "account/fake_backend.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <random>
#include <thread>

namespace fake {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// Encodes with the URL-safe alphabet and adds no '=' padding. One leftover byte gives two
// characters and two leftover bytes give three, so a 32-byte digest becomes 10 * 4 + 3 = 43
// characters.
std::string b64url(const unsigned char* p, std::size_t n) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes are packed into 24 bits and cut into four 6-bit indexes, highest first. Bytes 1,
    // 2, 3 give 0x010203, indexes 0, 16, 8, 3, and the text "AQID".
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
    out += a[v & 63];
  }
  if (n - i == 1) {
    unsigned v = p[i] << 16;
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
  } else if (n - i == 2) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += a[v >> 18 & 63];
    out += a[v >> 12 & 63];
    out += a[v >> 6 & 63];
  }
  return out;
}

// Turns a PKCE verifier into its challenge. The token endpoint compares this text directly with
// the challenge stored by authorize, so padding or the ordinary base64 alphabet would make valid
// verifiers fail.
std::string s256(const std::string& verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
  return b64url(d, sizeof d);
}

// The body's code field is fixed at 400 whatever HTTP status the caller picks. The verify endpoint
// builds its 403 body by hand for that reason.
json err(const std::string& code, const std::string& msg) {
  return json{{"code", 400}, {"error_code", code}, {"msg", msg}};
}

}  // namespace

// Ignores case because HTTP header names are case-insensitive. With repeated headers the first
// match in container order wins. A missing header gives nullopt, which also compares unequal to
// any expected string, so callers can test presence and value in one comparison.
std::optional<std::string> Recorded::header(const std::string& name) const {
  auto lower = [](std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return std::nullopt;
}

// What an endpoint hands back to the dispatcher. There is no header field, so a 302 carries its
// Location in body; an empty body is sent without a content type.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// Holds the server and its data. The helpers and endpoints here do not lock; the caller must
// already hold mu. They must not call the public Backend methods that lock it, because std::mutex
// is not recursive and the thread would block on itself.
struct Backend::Impl {
  std::string key;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Atomic because the fault delay loops poll it without holding mu.
  std::atomic<bool> stopping{false};

  mutable std::mutex mu;
  std::vector<Recorded> log;
  std::vector<std::string> problems;
  std::vector<Fault> faults;
  // Applies when a session is created, so changing it leaves tokens already issued as they are. A
  // negative value gives access tokens that are expired from the start.
  std::int64_t expires_in = 3600;
  json external = {{"email", true}, {"github", true}, {"google", true}};
  std::map<std::string, UserRecord> users;     // by id
  std::map<std::string, std::string> codes;    // email -> last code
  struct Token {
    std::string user_id;
    std::string session_id;
    // Used tokens stay in the map with this flag set, so a replay gets "already used" instead of
    // "not found".
    bool used = false;
  };
  std::map<std::string, Token> refresh_tokens;
  struct Access {
    std::string user_id;
    std::string session_id;
    std::int64_t expires_at;
  };
  std::map<std::string, Access> access_tokens;
  // Tokens are not deleted on revocation. Listing the session id here invalidates the access and
  // refresh tokens that share it.
  std::set<std::string> revoked_sessions;
  struct Flow {
    std::string challenge;
    std::string provider;
    bool used = false;
  };
  std::map<std::string, Flow> flows;  // auth code -> flow
  std::vector<json> events;
  int refreshes = 0;
  // The fixed seed makes the sequence of codes and token suffixes repeat from run to run, given
  // the same order of calls.
  std::mt19937_64 rng{12345};
  // Shared by tokens, session ids, teams and invites. It only goes up, so no two generated ids
  // carry the same number.
  std::uint64_t counter = 0;

  // Teams.
  struct TeamRec {
    std::string id, name;
  };
  struct InviteRec {
    std::string id, team_id, email, role, invited_by;
  };
  struct DeviceRec {
    std::string user_id, public_key, name;
  };
  std::map<std::string, TeamRec> teams;
  // Keyed by user, so a user belongs to at most one team, and writing a new entry replaces the old
  // team and role.
  std::map<std::string, std::pair<std::string, std::string>> memberships;  // user -> (team, role)
  std::map<std::string, InviteRec> invites;
  std::vector<DeviceRec> devices;
  std::map<std::string, std::set<std::string>> removed_keys;  // user -> keys they forgot
  std::vector<std::string> emailed;
  std::size_t device_limit = 20;
  // Owned by Impl: generated in the constructor and freed in the destructor. Each backend has its
  // own pair, so a proof made for one instance does not match on another.
  EVP_PKEY* proof_key = nullptr;
  std::string proof_public;

  Impl() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &proof_key);
    EVP_PKEY_CTX_free(ctx);
    unsigned char pub[32];
    size_t len = sizeof pub;
    EVP_PKEY_get_raw_public_key(proof_key, pub, &len);
    proof_public = hex(pub, 32);
  }
  ~Impl() { EVP_PKEY_free(proof_key); }

  static std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out += d[p[i] >> 4];
      out += d[p[i] & 15];
    }
    return out;
  }

  // The proof the device must send: HMAC-SHA-256 keyed with the X25519
  // agreement, over label LF user id LF key hex LF time.
  std::optional<std::string> expected_proof(const std::string& key_hex, const std::string& user_id, std::uint64_t ts) {
    if (key_hex.size() != 64) return std::nullopt;
    unsigned char raw[32];
    // Two hex digits make one byte: for i = 1 the characters at positions 2 and 3 are read, and
    // "ff" becomes 255. The length check above keeps all 32 pairs in range.
    for (int i = 0; i < 32; ++i) raw[i] = static_cast<unsigned char>(std::stoi(key_hex.substr(2 * i, 2), nullptr, 16));
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw, 32);
    if (!peer) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(proof_key, nullptr);
    unsigned char secret[32];
    size_t len = sizeof secret;
    bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer) > 0 &&
              EVP_PKEY_derive(ctx, secret, &len) > 0;
    // Both objects are released before ok is tested, so the failure path does not leak them.
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    if (!ok) return std::nullopt;
    // The key goes in exactly as the client spelled it, so the device must sign the same letter
    // case that it sends.
    std::string msg = "quillmesh-device-v1\n" + user_id + "\n" + key_hex + "\n" + std::to_string(ts);
    unsigned char mac[32];
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), secret, 32, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &mac_len);
    // 32 bytes become 64 lowercase hex digits. The caller compares strings, so an uppercase proof
    // would not match.
    return hex(mac, 32);
  }

  // Gives nullopt both for a user with no team and for one in a different team, so callers need
  // not tell the two apart.
  std::optional<std::string> role_in(const std::string& user, const std::string& team_id) {
    auto m = memberships.find(user);
    if (m == memberships.end() || m->second.first != team_id) return std::nullopt;
    return m->second.second;
  }
  bool manages(const std::string& user, const std::string& team_id) {
    auto r = role_in(user, team_id);
    // An empty optional equals neither string, so someone outside the team is refused without a
    // separate test.
    return r == "owner" || r == "admin";
  }

  std::string display_name(const std::string& user_id) {
    const UserRecord& u = users[user_id];
    if (u.profile.contains("display_name") && u.profile["display_name"].is_string()) return u.profile["display_name"];
    return u.name.empty() ? u.email.substr(0, u.email.find('@')) : u.name;
  }

  // Reads the membership through operator[], which would create an empty entry for an absent user.
  // Call it only while the membership exists, so before erasing it.
  json member_row(const std::string& user_id) {
    const auto& m = memberships[user_id];
    return {{"team_id", m.first}, {"user_id", user_id}, {"role", m.second}, {"joined_at", "2026-12-01T00:00:00Z"}};
  }

  // Returns nullopt when no team or device route matches, which handle turns into a 404.
  std::optional<Reply> handle_team(const Recorded& r, const httplib::Request& req, const std::string& uid);

  // The counter alone makes the result unique; the random tail only varies the text. With prefix
  // "at-" and counter 7 the result starts with "at-7-".
  std::string fresh(const char* prefix) { return std::string(prefix) + std::to_string(++counter) + "-" + std::to_string(rng() % 1000000); }

  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  void problem(const Recorded& r, const std::string& what) {
    problems.push_back(r.method + " " + r.target + ": " + what);
  }

  // Issues a new access and refresh token pair for a session and records both, so later requests
  // can be checked against them. Passing an existing session_id continues that session, as refresh
  // does. The user must exist, since users.at throws for an unknown id.
  json session_json(const std::string& user_id, const std::string& session_id) {
    const UserRecord& u = users.at(user_id);
    std::string access = fresh("at-");
    std::string refresh = fresh("rt");
    std::int64_t exp = now() + expires_in;
    access_tokens[access] = {user_id, session_id, exp};
    refresh_tokens[refresh] = {user_id, session_id, false};
    json meta = json::object();
    // The optional metadata keys are left out instead of being sent as null, so a client meets
    // users without a name or picture, as after an email sign-in.
    if (!u.name.empty()) meta["full_name"] = u.name;
    if (u.provider != "email") meta["avatar_url"] = "https://avatars.example/" + u.id + ".png";
    return json{{"access_token", access},
                {"token_type", "bearer"},
                {"expires_in", expires_in},
                {"expires_at", exp},
                {"refresh_token", refresh},
                {"user",
                 {{"id", u.id},
                  {"aud", "authenticated"},
                  {"role", "authenticated"},
                  {"email", u.email},
                  {"app_metadata", {{"provider", u.provider}, {"providers", json::array({u.provider})}}},
                  {"user_metadata", meta},
                  {"created_at", "2026-01-01T00:00:00Z"}}}};
  }

  // Finds or creates by email. For a known address the existing id comes back and the given name
  // and provider are ignored. The comparison is exact, so addresses differing in letter case are
  // separate users.
  std::string add_user(const std::string& email, const std::string& name, const std::string& provider) {
    for (auto& [id, u] : users)
      if (u.email == email) return id;
    // The map's size serves as the serial number, which works because users are not erased. With
    // an empty map the id ends in 100000000000, with one user in 100000000001.
    std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + users.size());
    users[id] = UserRecord{id, email, name, provider, false, json::object()};
    return id;
  }

  // ---- Request checks -------------------------------------------------------

  void check_common(const Recorded& r) {
    // The authorize page is opened by the browser, not by the client.
    if (r.path != "/auth/v1/authorize" && r.header("apikey") != key) problem(r, "missing or wrong apikey");
    bool has_body = !r.body.empty();
    auto type = r.header("Content-Type");
    if (has_body && type != "application/json; charset=utf-8") problem(r, "body without the JSON content type");
    // The type is dereferenced only here, where the test has shown that it is present.
    if (!has_body && type) problem(r, "content type on a request without a body: " + *type);
    if (has_body && r.header("Content-Length") != std::to_string(r.body.size()))
      problem(r, "missing or wrong Content-Length");
  }

  // A free map: pretty-printed, two spaces, keys in ascending order.
  std::optional<json> sorted_body(const Recorded& r) {
    // The two extra arguments mean no callback and no exceptions, so bad input yields a discarded
    // value instead of a throw.
    json v = json::parse(r.body, nullptr, false);
    if (v.is_discarded()) {
      problem(r, "body is not JSON");
      return std::nullopt;
    }
    // nlohmann::json keeps object keys sorted, so dumping the parsed value gives the one accepted
    // spelling. A body with "b" before "a", or with other spacing, differs from it. The value is
    // still returned, so a format slip is noted without changing the reply.
    if (v.dump(2) != r.body) problem(r, "body is not pretty-printed with sorted keys");
    return v;
  }

  // A record: pretty-printed with its keys in the given order (absent ones skipped).
  std::optional<ordered> record_body(const Recorded& r, const std::vector<std::string>& order, bool list) {
    // The ordered type keeps keys as they arrived. The plain json type would sort them and hide
    // the order being checked here.
    ordered v = ordered::parse(r.body, nullptr, false);
    if (v.is_discarded()) {
      problem(r, "body is not JSON");
      return std::nullopt;
    }
    if (v.dump(2) != r.body) problem(r, "body is not pretty-printed");
    auto check = [&](const ordered& o) {
      if (!o.is_object()) return problem(r, "record is not an object");
      // The position only moves forward through the allowed names. With email, role, team_id
      // allowed, a body of role then team_id passes by skipping email; role then email runs to the
      // end of the list and is reported.
      std::size_t at = 0;
      for (const auto& [k, _] : o.items()) {
        while (at < order.size() && order[at] != k) ++at;
        if (at == order.size()) return problem(r, "field out of order or unknown: " + k);
      }
    };
    if (list) {
      if (!v.is_array()) problem(r, "body is not an array");
      for (const auto& e : v) check(e);
    } else {
      check(v);
    }
    return v;
  }

  // Resolves the bearer token to a user id, or fills out with a 401 and returns nullopt. Only a
  // missing header counts as a client problem; unknown, revoked and expired tokens are ordinary
  // conditions a client has to cope with. A ban is not looked at here, so tokens issued earlier
  // keep working.
  std::optional<std::string> bearer_user(const Recorded& r, Reply& out) {
    auto auth = r.header("Authorization");
    if (!auth || auth->rfind("Bearer ", 0) != 0) {
      problem(r, "missing bearer token");
      out = {401, json{{"code", "PGRST301"}, {"message", "No authorization header"}}.dump()};
      return std::nullopt;
    }
    // Seven is the length of "Bearer ", including the space.
    auto it = access_tokens.find(auth->substr(7));
    if (it == access_tokens.end() || revoked_sessions.count(it->second.session_id)) {
      out = {401, json{{"code", "PGRST301"}, {"message", "JWT is invalid"}}.dump()};
      return std::nullopt;
    }
    // Strictly less, in whole seconds: a token expiring at 1000 is still accepted during second
    // 1000 and refused from 1001.
    if (it->second.expires_at < now()) {
      out = {401, json{{"code", "PGRST301"}, {"message", "JWT expired"}}.dump()};
      return std::nullopt;
    }
    return it->second.user_id;
  }

  // ---- Endpoints --------------------------------------------------------------

  Reply handle(const Recorded& r, const httplib::Request& req) {
    check_common(r);
    const std::string& p = r.path;
    if (p == "/auth/v1/otp" && r.method == "POST") {
      auto b = sorted_body(r);
      if (!b || !b->contains("email") || (*b)["create_user"] != true) return {400, err("validation_failed", "bad request").dump()};
      std::string email = (*b)["email"];
      if (email.find('@') == std::string::npos)
        return {400, err("validation_failed", "Unable to validate email address: invalid format").dump()};
      add_user(email, "", "email");
      // The remainder lies in 0 to 899999, so the code always has six digits, 100000 to 999999.
      // Asking again replaces the earlier code for that address.
      std::string code = std::to_string(100000 + rng() % 900000);
      codes[email] = code;
      return {200, "{}"};
    }
    if (p == "/auth/v1/verify" && r.method == "POST") {
      auto b = sorted_body(r);
      if (!b || (*b)["type"] != "email") return {400, err("validation_failed", "bad type").dump()};
      std::string email = b->value("email", ""), token = b->value("token", "");
      auto c = codes.find(email);
      if (c == codes.end() || c->second != token)
        return {403, json{{"code", 403}, {"error_code", "otp_expired"}, {"msg", "Token has expired or is invalid"}}.dump()};
      // A correct code is spent here, even if the ban check below then refuses the sign-in. A
      // wrong code returns earlier and leaves the stored one usable for another try.
      codes.erase(c);
      std::string id = add_user(email, "", "email");
      if (users[id].banned) return {400, err("user_banned", "User is banned").dump()};
      return {200, session_json(id, fresh("s")).dump()};
    }
    if (p == "/auth/v1/authorize" && r.method == "GET") {
      std::string provider = req.get_param_value("provider");
      std::string redirect = req.get_param_value("redirect_to");
      std::string challenge = req.get_param_value("code_challenge");
      // A wrong method or provider is noted, but the flow continues, so the test still gets its
      // redirect.
      if (req.get_param_value("code_challenge_method") != "s256") problem(r, "challenge method is not s256");
      if (provider != "github" && provider != "google") problem(r, "unknown provider");
      std::string code = fresh("ac");
      // Remembers the challenge under the new code. The pkce grant later looks the code up and
      // checks the verifier against it, which ties the two requests together.
      flows[code] = {challenge, provider, false};
      add_user(provider + "-user@example.com", "Browser Person", provider);
      Reply out{302, ""};
      out.content_type = "text/plain";
      out.body = redirect + "?code=" + code;  // Location, see below
      return out;
    }
    if (p == "/auth/v1/token" && r.method == "POST") {
      auto b = sorted_body(r);
      if (!b) return {400, err("validation_failed", "bad body").dump()};
      std::string grant = req.get_param_value("grant_type");
      if (grant == "pkce") {
        auto f = flows.find(b->value("auth_code", ""));
        // An unknown code and a spent one get the same answer.
        if (f == flows.end() || f->second.used) return {404, err("flow_state_not_found", "invalid flow state, no valid flow state found").dump()};
        if (s256(b->value("code_verifier", "")) != f->second.challenge)
          return {400, err("bad_code_verifier", "code challenge does not match previously saved code verifier").dump()};
        // Marked only after the verifier has matched, so a failed attempt does not use up the
        // code.
        f->second.used = true;
        std::string id = add_user(f->second.provider + "-user@example.com", "Browser Person", f->second.provider);
        return {200, session_json(id, fresh("s")).dump()};
      }
      if (grant == "refresh_token") {
        // Counted before any check, so rejected refreshes are included. Requests answered by a
        // fault do not reach this point.
        ++refreshes;
        std::string token = b->value("refresh_token", "");
        auto t = refresh_tokens.find(token);
        if (t == refresh_tokens.end()) return {400, err("refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found").dump()};
        // The order of these checks decides the error a client sees: a token that is both revoked
        // and already used reports the missing session, not the reuse.
        if (revoked_sessions.count(t->second.session_id)) return {400, err("session_not_found", "Session from session_id claim in JWT does not exist").dump()};
        if (users[t->second.user_id].banned) return {400, err("user_banned", "User is banned").dump()};
        if (t->second.used) return {400, err("refresh_token_already_used", "Invalid Refresh Token: Already Used").dump()};
        t->second.used = true;  // rotation: each token works once
        Token old = t->second;
        // The new pair stays in the old session, so revoking that session also stops tokens
        // obtained by later refreshes.
        return {200, session_json(old.user_id, old.session_id).dump()};
      }
      problem(r, "unknown grant type");
      return {400, err("validation_failed", "unsupported_grant_type").dump()};
    }
    if (p == "/auth/v1/logout" && r.method == "POST") {
      if (req.get_param_value("scope") != "local") problem(r, "logout without scope=local");
      Reply out;
      auto uid = bearer_user(r, out);
      if (!uid) return out;
      // Cannot miss, because bearer_user has just found the same token. Only this session is
      // revoked; the user's other sessions stay valid.
      auto a = access_tokens.find(r.header("Authorization")->substr(7));
      revoked_sessions.insert(a->second.session_id);
      return {204, ""};
    }
    if (p == "/auth/v1/settings" && r.method == "GET") {
      return {200, json{{"external", external}, {"disable_signup", false}}.dump()};
    }
    // Lets a test process read the emailed code over HTTP. A code already used, or never
    // requested, gives 404.
    if (p == "/__test/code" && r.method == "GET") {
      auto c = codes.find(req.get_param_value("email"));
      if (c == codes.end()) return {404, "{}"};
      return {200, json{{"code", c->second}}.dump()};
    }

    Reply out;
    // From here on a valid user is required, so an unknown path without a token gets 401 instead
    // of 404.
    auto uid = bearer_user(r, out);
    if (!uid) return out;

    if (p == "/rest/v1/profiles") {
      std::string filter = req.get_param_value("id");
      // A filter for someone else's row gives an empty list with status 200, not an error, as a
      // database with row-level security does when no row is visible.
      if (filter != "eq." + *uid) return {200, "[]"};
      if (r.method == "GET") {
        if (r.header("Prefer") != "return=minimal") problem(r, "profile read without Prefer: return=minimal");
        if (req.get_param_value("select") != "display_name,onboarded_at,avatar") problem(r, "wrong select");
        json row = users[*uid].profile;
        // Fields never set come back as null, so the row always has its three keys.
        json out_row = {{"display_name", row.value("display_name", json())},
                        {"onboarded_at", row.value("onboarded_at", json())},
                        {"avatar", row.value("avatar", json())}};
        return {200, json::array({out_row}).dump()};
      }
      if (r.method == "PATCH") {
        auto b = record_body(r, {"display_name", "app_version", "os_version", "arch", "onboarded_at", "last_seen_at", "avatar"}, false);
        if (!b) return {400, json{{"message", "bad body"}}.dump()};
        for (const auto& [k, v] : b->items()) {
          // Dumping and parsing again converts the ordered value to the sorted json type that the
          // profile is stored in.
          json value = json::parse(v.dump());
          // The text "now" stands for the server's clock. A fixed time is stored so that tests can
          // compare it exactly. Fields not in the body keep their earlier values.
          if ((k == "onboarded_at" || k == "last_seen_at") && value == "now") value = "2026-12-17T00:00:00Z";
          users[*uid].profile[k] = value;
        }
        return {204, ""};
      }
    }
    if (p == "/rest/v1/events" && r.method == "POST") {
      if (r.header("Prefer") != "return=minimal") problem(r, "events without Prefer: return=minimal");
      auto b = record_body(r, {"name", "props", "app_version"}, true);
      if (!b || !b->is_array()) return {400, json{{"message", "bad body"}}.dump()};
      for (const auto& e : *b) {
        json ev = json::parse(e.dump());
        // An incomplete event is reported as a problem but still stored, so a test can look at
        // what arrived.
        if (!ev.contains("name") || !ev.contains("props") || !ev.contains("app_version"))
          problem(r, "event without name, props or app_version");
        ev["user_id"] = *uid;
        events.push_back(ev);
      }
      return {201, ""};
    }
    if (auto t = handle_team(r, req, *uid)) return *t;
    return {404, json{{"code", "PGRST202"}, {"message", "not found: " + p}}.dump()};
  }
};


// Serves the team functions, tables and device endpoints for an authenticated user. Writes to
// tables that the caller may not make mostly return 200 with an empty array, so the client has to
// check the returned rows to learn whether anything changed.
std::optional<Reply> Backend::Impl::handle_team(const Recorded& r, const httplib::Request& req, const std::string& uid) {
  const std::string& p = r.path;
  auto rls = [](const std::string& table) {
    return Reply{403, json{{"code", "42501"}, {"message", "new row violates row-level security policy for table \"" + table + "\""}}.dump()};
  };
  auto raise = [](const std::string& msg) {
    return Reply{400, json{{"code", "P0001"}, {"message", msg}}.dump()};
  };
  // Accepts only equality filters: "eq.abc" gives "abc", while an absent parameter or another
  // operator gives nullopt.
  auto filter = [&](const char* name) -> std::optional<std::string> {
    std::string v = req.get_param_value(name);
    if (v.rfind("eq.", 0) != 0) return std::nullopt;
    return v.substr(3);
  };

  if (p.rfind("/rest/v1/rpc/", 0) == 0 && r.method == "POST") {
    auto b = sorted_body(r);
    if (!b) return raise("bad body");
    // The prefix "/rest/v1/rpc/" is 13 characters long, so the rest is the function name.
    std::string fn = p.substr(13);
    if (fn == "team_view") {
      auto m = memberships.find(uid);
      // Having no team is a normal state, answered with JSON null and status 200.
      if (m == memberships.end()) return Reply{200, "null"};
      const TeamRec& t = teams[m->second.first];
      json members = json::array(), devs = json::array(), invs = json::array();
      for (const auto& [user, mem] : memberships) {
        if (mem.first != t.id) continue;
        json row = {{"user_id", user}, {"name", display_name(user)}, {"email", users[user].email}, {"role", mem.second},
                    {"avatar", users[user].profile.value("avatar", json())}, {"joined_at", "2026-12-01T00:00:00Z"}};
        members.push_back(row);
        // Devices belong to users, not teams, so the team's list is gathered through its members
        // and a device leaves the view together with its owner.
        for (const auto& d : devices)
          if (d.user_id == user) devs.push_back({{"user_id", d.user_id}, {"public_key", d.public_key}, {"name", d.name}});
      }
      for (const auto& [id, in] : invites)
        if (in.team_id == t.id) invs.push_back({{"id", id}, {"email", in.email}, {"role", in.role}});
      return Reply{200, json{{"id", t.id}, {"name", t.name}, {"my_role", m->second.second}, {"members", members},
                             {"devices", devs}, {"invites", invs}, {"created_at", "2026-12-01T00:00:00Z"}}.dump()};
    }
    if (fn == "my_invites") {
      json out = json::array();
      for (const auto& [id, in] : invites) {
        // Invitations are matched by email rather than user id, so they can be created before the
        // invited person has an account.
        if (in.email != users[uid].email) continue;
        out.push_back({{"id", id}, {"team_name", teams[in.team_id].name}, {"invited_by_name", display_name(in.invited_by)},
                       {"invited_by_email", users[in.invited_by].email}, {"role", in.role}});
      }
      return Reply{200, out.dump()};
    }
    if (fn == "create_team") {
      std::string name = b->value("name", "");
      if (memberships.count(uid)) return raise("You're already in a team.");
      if (name.empty()) return raise("Give the team a name.");
      std::string id = "team-" + std::to_string(++counter);
      teams[id] = {id, name};
      memberships[uid] = {id, "owner"};
      return Reply{204, ""};
    }
    if (fn == "accept_invite") {
      auto it = invites.find(b->value("invite", ""));
      // A missing invitation and one meant for another address give the same message, so the
      // caller cannot tell that the id exists.
      if (it == invites.end() || it->second.email != users[uid].email)
        return raise("That invitation isn't for you, or it was withdrawn.");
      if (memberships.count(uid)) return raise("You're already in a team.");
      // The team and role are copied out before the erase, which invalidates the iterator. If the
      // user already has a team, the return above leaves the invitation in place.
      memberships[uid] = {it->second.team_id, it->second.role};
      invites.erase(it);
      return Reply{204, ""};
    }
    if (fn == "forget_device") {
      std::string key = b->value("public_key", "");
      std::erase_if(devices, [&](const DeviceRec& d) { return d.user_id == uid && d.public_key == key; });
      // Remembered even when no device matched. Registration checks this set, so the key stays
      // refused for this user, while another user may still register it.
      removed_keys[uid].insert(key);
      return Reply{204, ""};
    }
    return Reply{404, json{{"code", "PGRST202"}, {"message", "Could not find the function public." + fn}}.dump()};
  }

  if (p == "/rest/v1/team_members") {
    if (r.header("Prefer") != "return=representation") problem(r, "team_members change without return=representation");
    auto target = filter("user_id");
    if (!target) return Reply{400, json{{"message", "missing filter"}}.dump()};
    auto caller = memberships.find(uid);
    auto them = memberships.find(*target);
    // Both iterators are tested before use. When this is true they are valid, which the branches
    // below rely on when they read roles.
    bool same_team = caller != memberships.end() && them != memberships.end() && caller->second.first == them->second.first;
    if (r.method == "DELETE") {
      bool allowed = false;
      if (same_team) {
        const std::string& mine = caller->second.second;
        const std::string& theirs = them->second.second;
        // Members and admins may leave. An owner may remove anyone else, and an admin only plain
        // members: an admin aimed at another admin gets the empty array.
        if (*target == uid) allowed = mine != "owner";  // the owner stays
        else if (mine == "owner") allowed = true;
        else if (mine == "admin") allowed = theirs == "member";
      }
      if (!allowed) return Reply{200, "[]"};
      // Built before the erase, because member_row reads the membership and would otherwise
      // recreate it empty.
      json row = member_row(*target);
      memberships.erase(them);
      return Reply{200, json::array({row}).dump()};
    }
    if (r.method == "PATCH") {
      auto b = sorted_body(r);
      std::string role = b ? b->value("role", "") : "";
      // Only the owner may change roles, not their own, and only to admin or member. So this path
      // can neither add a second owner nor demote the existing one.
      bool allowed = same_team && *target != uid && caller->second.second == "owner" && (role == "admin" || role == "member");
      if (!allowed) return Reply{200, "[]"};
      them->second.second = role;
      return Reply{200, json::array({member_row(*target)}).dump()};
    }
  }

  if (p == "/rest/v1/team_invites") {
    if (r.method == "POST") {
      if (r.header("Prefer") != "return=representation") problem(r, "invite without return=representation");
      auto b = record_body(r, {"email", "role", "team_id"}, false);
      if (!b) return Reply{400, json{{"message", "bad body"}}.dump()};
      std::string team_id = (*b)["team_id"], email = (*b)["email"], role = (*b)["role"];
      if (!manages(uid, team_id)) return rls("team_invites");
      // One invitation per team and address. The same address may still hold invitations from
      // other teams.
      for (const auto& [id, in] : invites)
        if (in.team_id == team_id && in.email == email)
          return Reply{409, json{{"code", "23505"}, {"message", "duplicate key value violates unique constraint \"team_invites_team_id_email_key\""}}.dump()};
      std::string id = "inv-" + std::to_string(++counter);
      invites[id] = {id, team_id, email, role, uid};
      return Reply{201, json::array({{{"id", id}, {"team_id", team_id}, {"email", email}, {"role", role}, {"invited_by", uid}}}).dump()};
    }
    if (r.method == "GET") {
      if (r.header("Prefer")) problem(r, "invite lookup with a Prefer header");
      auto team_id = filter("team_id");
      auto email = filter("email");
      json out = json::array();
      // A caller who does not manage the team gets an empty list, the same as when no invitation
      // matches.
      if (team_id && email && manages(uid, *team_id))
        for (const auto& [id, in] : invites)
          if (in.team_id == *team_id && in.email == *email) out.push_back({{"id", id}});
      return Reply{200, out.dump()};
    }
    if (r.method == "DELETE") {
      if (r.header("Prefer") != "return=representation") problem(r, "invite removal without return=representation");
      auto id = filter("id");
      json removed = json::array();
      if (id) {
        auto it = invites.find(*id);
        // Managers can withdraw an invitation, and the invited person can decline it. The removed
        // row is copied before the erase, and an empty array means nothing was removed.
        if (it != invites.end() && (manages(uid, it->second.team_id) || it->second.email == users[uid].email)) {
          removed.push_back({{"id", it->first}, {"team_id", it->second.team_id}, {"email", it->second.email}});
          invites.erase(it);
        }
      }
      return Reply{200, removed.dump()};
    }
  }

  if (p == "/rest/v1/devices" && r.method == "GET") {
    if (req.get_param_value("select") != "user_id,public_key,name") problem(r, "devices without the select list");
    auto who = filter("user_id");
    json out = json::array();
    // Lists only the caller's own devices. Those of teammates are available through team_view.
    if (who && *who == uid)
      for (const auto& d : devices)
        if (d.user_id == uid) out.push_back({{"user_id", d.user_id}, {"public_key", d.public_key}, {"name", d.name}});
    return Reply{200, out.dump()};
  }

  if (p == "/functions/v1/register-device") {
    if (r.method == "GET") return Reply{200, json{{"public_key", proof_public}}.dump()};
    if (r.method == "POST") {
      auto b = sorted_body(r);
      // Shape is checked first so that the conversions below cannot throw. The unsigned test also
      // refuses negative, fractional and quoted timestamps.
      if (!b || !(*b)["ts"].is_number_unsigned() || !(*b)["mac"].is_string() || !(*b)["name"].is_string() ||
          !(*b)["public_key"].is_string()) {
        problem(r, "registration body of the wrong shape");
        return Reply{400, json{{"error", "Bad request."}}.dump()};
      }
      std::string key = (*b)["public_key"];
      std::uint64_t ts = (*b)["ts"];
      // Allows five minutes either way: at 1000 the range is 700 to 1300, ends included. Time is
      // checked before the proof, so a device with a wrong clock is told about the clock.
      if (static_cast<std::int64_t>(ts) < now() - 300 || static_cast<std::int64_t>(ts) > now() + 300)
        return Reply{400, json{{"error", "The request is too old. Check this Mac's clock."}}.dump()};
      auto expected = expected_proof(key, uid, ts);
      if (!expected || *expected != (*b)["mac"].get<std::string>())
        return Reply{401, json{{"error", "The proof doesn't match this Mac's key."}}.dump()};
      if (removed_keys[uid].count(key))
        return Reply{403, json{{"error", "This Mac was removed from your account. Sign out and back in to add it again."}}.dump()};
      bool known = false;
      std::size_t mine = 0;
      // Counts the caller's devices and looks for the key in one pass. A key already registered
      // has its name updated and is not held to the limit, so registering again works when the
      // list is full.
      for (auto& d : devices) {
        if (d.user_id != uid) continue;
        ++mine;
        if (d.public_key == key) {
          known = true;
          d.name = (*b)["name"];
        }
      }
      if (!known && mine >= device_limit)
        return Reply{403, json{{"error", "You have 20 Macs registered. Remove one in Settings first."}}.dump()};
      if (!known) devices.push_back({uid, key, (*b)["name"]});
      return Reply{200, json{{"ok", true}}.dump()};
    }
  }

  if (p == "/functions/v1/send-invite" && r.method == "POST") {
    auto b = sorted_body(r);
    // An unreadable body becomes end(), so it gets the same 404 as an unknown invitation or one
    // that the caller does not manage.
    auto it = b ? invites.find(b->value("invite", "")) : invites.end();
    if (it == invites.end() || !manages(uid, it->second.team_id)) return Reply{404, json{{"error", "Invitation not found."}}.dump()};
    // Nothing is sent. The id is kept for emailed_invites, and repeated calls add it again, so
    // tests can count sends.
    emailed.push_back(it->first);
    return Reply{200, json{{"sent", true}}.dump()};
  }
  return std::nullopt;
}

Backend::Backend(std::string key) : key_(std::move(key)), impl_(std::make_unique<Impl>()) {
  impl_->key = key_;
  // Runs on the library's worker threads. Capturing this is valid because the destructor stops and
  // joins the server before impl_ is destroyed.
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Impl& im = *impl_;
    Recorded r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    r.remote_port = req.remote_port;

    std::optional<Fault> fault;
    Reply reply;
    {
      std::lock_guard lock(im.mu);
      // Logged before faults are considered, so requests() also contains the requests that a fault
      // answered.
      im.log.push_back(r);
      for (auto it = im.faults.begin(); it != im.faults.end(); ++it) {
        // The first match in the order added wins, and an empty method matches any verb.
        if (it->path == r.path && (it->method.empty() || it->method == r.method)) {
          fault = *it;
          // The fault was copied out first, because the erase ends the life of the stored one, and
          // the loop breaks at once since the iterator is then invalid. With times = 2 it answers
          // two requests and is removed on the second.
          if (--it->times <= 0) im.faults.erase(it);
          break;
        }
      }
      // A faulted request skips the endpoint entirely: no format checks run and no state changes,
      // so a refresh that fails this way does not spend its token.
      if (!fault) reply = im.handle(r, req);
    }
    if (fault) {
      // Waits without the lock, so other requests and test calls continue meanwhile. The short
      // steps let shutdown cut the wait off. A delay of 25 ms sleeps three times, about 30 ms.
      for (auto waited = std::chrono::milliseconds(0); waited < fault->delay && !im.stopping;
           waited += std::chrono::milliseconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = fault->status;
      std::string body = fault->body_size ? std::string(fault->body_size, 'x') : fault->body;
      if (fault->body_delay.count() > 0 || fault->body_size > 0) {
        // The provider runs after this function has returned, so it needs shared ownership of the
        // body; a reference to the local string would dangle.
        auto shared = std::make_shared<std::string>(std::move(body));
        auto delay = fault->body_delay;
        res.set_content_provider(shared->size(), fault->content_type,
                                 [shared, delay, &im](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   // Delays only before the first piece. The status and headers
                                   // have gone out by then, which lets tests exercise a client
                                   // that is stuck waiting for the body.
                                   if (offset == 0) {
                                     for (auto waited = std::chrono::milliseconds(0); waited < delay && !im.stopping;
                                          waited += std::chrono::milliseconds(10))
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                   }
                                   // Sends at most 64 KiB per call, and the library calls again
                                   // with a larger offset. A body of 150000 bytes goes out as
                                   // 65536, 65536 and 18928.
                                   std::size_t n = std::min<std::size_t>(length, 64 * 1024);
                                   sink.write(shared->data() + offset, n);
                                   return true;
                                 });
      } else {
        res.set_content(body, fault->content_type);
      }
      return;
    }
    res.status = reply.status;
    if (reply.status == 302) {
      res.set_header("Location", reply.body);
      return;
    }
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type);
  };
  // A catch-all pattern sends every path of these verbs through dispatch, so unknown ones are also
  // logged and can be given faults.
  for (const char* pattern : {".*"}) {
    impl_->server.Get(pattern, dispatch);
    impl_->server.Post(pattern, dispatch);
    impl_->server.Patch(pattern, dispatch);
    impl_->server.Delete(pattern, dispatch);
    impl_->server.Put(pattern, dispatch);
  }
  impl_->server.set_keep_alive_max_count(100);
  // 16 << 20 is 16777216 bytes, or 16 MiB.
  impl_->server.set_payload_max_length(16u << 20);
  // Binding before the thread starts means the port number is known and fixed without any
  // synchronisation with the listener.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag has to be set before the join. Otherwise a handler in the middle of a long fault delay
// would hold up shutdown for the rest of that delay.
Backend::~Backend() {
  impl_->stopping = true;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string Backend::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void Backend::add_fault(Fault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back(std::move(fault));
}
void Backend::set_expires_in(std::int64_t seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->expires_in = seconds;
}
void Backend::set_external(nlohmann::json external) {
  std::lock_guard lock(impl_->mu);
  impl_->external = std::move(external);
}
// Goes to the Impl version, which does not lock, after taking the mutex. An email already known
// returns its existing id unchanged.
std::string Backend::add_user(const std::string& email, const std::string& name, const std::string& provider) {
  std::lock_guard lock(impl_->mu);
  return impl_->add_user(email, name, provider);
}
// Takes effect at the next code sign-in or refresh. An unknown id creates an otherwise empty user
// record.
void Backend::ban(const std::string& user_id) {
  std::lock_guard lock(impl_->mu);
  impl_->users[user_id].banned = true;
}
// Finds sessions through the refresh tokens, used ones included. That covers every session of the
// user, since session_json records a refresh token for each and none are erased. Access tokens of
// those sessions stop working too.
void Backend::revoke_sessions(const std::string& user_id) {
  std::lock_guard lock(impl_->mu);
  for (const auto& [_, t] : impl_->refresh_tokens)
    if (t.user_id == user_id) impl_->revoked_sessions.insert(t.session_id);
}
// Creates a new session without a sign-in request, so tests can start signed in. Throws if the
// user does not exist.
nlohmann::json Backend::issue_session(const std::string& user_id) {
  std::lock_guard lock(impl_->mu);
  return impl_->session_json(user_id, impl_->fresh("s"));
}
// Returns a copy made under the lock, so the caller can go through it while the server keeps
// logging. The other list accessors do the same.
std::vector<Recorded> Backend::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}
std::vector<Recorded> Backend::requests_to(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<Recorded> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}
std::vector<std::string> Backend::problems() const {
  std::lock_guard lock(impl_->mu);
  return impl_->problems;
}
// Gives nullopt once the code has been used to sign in, as well as when none was requested.
std::optional<std::string> Backend::last_code(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->codes.find(email);
  if (it == impl_->codes.end()) return std::nullopt;
  return it->second;
}
std::vector<nlohmann::json> Backend::events() const {
  std::lock_guard lock(impl_->mu);
  return impl_->events;
}
// An unknown user gives JSON null, while a user who has saved nothing gives an empty object.
nlohmann::json Backend::profile(const std::string& user_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->users.find(user_id);
  return it == impl_->users.end() ? nlohmann::json() : it->second.profile;
}
std::optional<std::string> Backend::user_id_of(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  for (const auto& [id, u] : impl_->users)
    if (u.email == email) return id;
  return std::nullopt;
}
int Backend::refreshes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->refreshes;
}
// Looks without spending the token. It covers reuse and revocation but not bans, so a banned
// user's token can still count as live.
bool Backend::refresh_token_live(const std::string& token) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->refresh_tokens.find(token);
  return it != impl_->refresh_tokens.end() && !it->second.used && !impl_->revoked_sessions.count(it->second.session_id);
}

}  // namespace fake

namespace fake {

// Sets up a team directly, without the checks in create_team: an empty name is accepted, and an
// owner who already had a team is moved to the new one. The shared counter keeps ids from clashing
// with teams made over HTTP.
std::string Backend::make_team(const std::string& owner_id, const std::string& name) {
  std::lock_guard lock(impl_->mu);
  std::string id = "team-" + std::to_string(++impl_->counter);
  impl_->teams[id] = {id, name};
  impl_->memberships[owner_id] = {id, "owner"};
  return id;
}
// Replaces any earlier membership of the user. Neither the team id nor the role is checked, so the
// caller must pass an existing team and one of the roles that the endpoints compare against.
void Backend::add_member(const std::string& team_id, const std::string& user_id, const std::string& role) {
  std::lock_guard lock(impl_->mu);
  impl_->memberships[user_id] = {team_id, role};
}
// Lets a test reach the limit with few devices. Devices already registered stay, even if there are
// more than the new limit.
void Backend::set_device_limit(std::size_t limit) {
  std::lock_guard lock(impl_->mu);
  impl_->device_limit = limit;
}
// Needs no lock, because the value is set during construction and not changed afterwards.
std::string Backend::proof_public_key() const { return impl_->proof_public; }
std::vector<std::string> Backend::emailed_invites() const {
  std::lock_guard lock(impl_->mu);
  return impl_->emailed;
}
std::vector<std::string> Backend::device_keys(const std::string& user_id) const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& d : impl_->devices)
    if (d.user_id == user_id) out.push_back(d.public_key);
  return out;
}
// Gives the role in whichever team the user belongs to, or nullopt without a team.
std::optional<std::string> Backend::role_of(const std::string& user_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->memberships.find(user_id);
  if (it == impl_->memberships.end()) return std::nullopt;
  return it->second.second;
}
// At most one invitation can match, since the endpoint refuses a second one for the same team and
// address. Accepted and withdrawn ones are gone and give nullopt.
std::optional<std::string> Backend::invite_id(const std::string& team_id, const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  for (const auto& [id, in] : impl_->invites)
    if (in.team_id == team_id && in.email == email) return id;
  return std::nullopt;
}

}  // namespace fake
