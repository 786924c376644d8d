/*
 * Turns sign-in, session, profile and event calls into HTTP requests and their replies into
 * results. A call builds its request with request(), adds the bearer token with authed() where a
 * session is needed, and passes it to send(), which reports only transport failures. An HTTP error
 * status comes back from send() as a normal reply, so judging it is left to the caller,
 * post_auth() or expect_ok(). Sign-in replies go through post_auth() and then session_from(), the
 * one place that decides a session's expiry, name and provider.
 */
#include "account/client.hpp"

#include <chrono>

#include "account/encode.hpp"

namespace account::client {
namespace {

namespace http = platform::http;
using json::Json;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kBadAddress =
    "The quillmesh server address isn't usable: it must start with https://.";

// A body that isn't JSON is reported as unreachable, the same error as a failed connection. The
// status isn't looked at here.
base::Result<Json> parse_reply_strictly(const http::Response& reply) {
  auto doc = json::parse(reply.body);
  if (!doc) return std::unexpected(error::unreachable());
  return std::move(doc->value);
}

// A non-negative whole number of a reply member.
std::optional<std::uint64_t> whole(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // The unsigned test has to come first: is_number_integer() is also true for unsigned values, and
  // reading one above the signed 64-bit maximum as signed would turn it negative and lose it.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// The pointer refers into obj, so it is valid only while obj lives unchanged. A missing member,
// one of another type and a non-object obj all give null.
const std::string* text_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Lets lookups be chained without checks between them. The fallback is static because a reference
// is returned, and a local object would be gone by then.
const Json& member_or_empty(const Json& obj, const char* key) {
  static const Json empty = Json::object();
  if (!obj.is_object()) return empty;
  auto it = obj.find(key);
  return it == obj.end() ? empty : *it;
}

}  // namespace

std::uint64_t unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  // Without the test, a clock set before 1970 would wrap to a huge unsigned number.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

Client Client::make(std::string_view base, std::string key) {
  Client c;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Paths begin with "/", so a slash left on the base would be doubled in the URL. A base of
  // slashes alone ends up empty and counts as not configured.
  c.base_ = std::string(base);
  c.key_ = std::move(key);
  c.connections_ = std::make_shared<http::ConnectionCache>();
  return c;
}

http::Request Client::request(std::string_view method, std::string_view path,
                              const std::optional<std::string>& json_body) const {
  http::Request r;
  r.method = std::string(method);
  r.url = base_ + std::string(path);
  // The same limit covers connecting and the whole exchange, so a slow connect can use up all of
  // the time.
  r.timeout = timeout_;
  r.connect_timeout = timeout_;
  r.max_body = kMaxReply;
  r.connections = connections_;
  r.headers.push_back({"apikey", key_});
  if (json_body) {
    r.body = *json_body;
    r.headers.push_back({"Content-Type", std::string(kJsonType)});
  } else if (r.method != "GET") {
    // A bodiless POST/PATCH/DELETE: keep curl from adding a form content type.
    r.headers.push_back({"Content-Type", ""});
  }
  return r;
}

// Changes r in place and returns the same object, so r must be a named request that outlives the
// use of the result. Call it once per request: a second call would add a second Authorization
// header.
http::Request& Client::authed(http::Request& r, std::string_view access_token) const {
  // "apikey" is already the first header of every request built here; keep
  // the pair in order: apikey, then Authorization.
  bool has_key = false;
  for (const auto& h : r.headers) has_key = has_key || h.name == "apikey";
  if (!has_key) r.headers.insert(r.headers.begin(), {"apikey", key_});
  // Searched for after the insert above, which may have invalidated earlier iterators. That insert
  // also guarantees a match, without which pos + 1 would step past the end.
  auto pos = r.headers.begin();
  while (pos != r.headers.end() && pos->name != "apikey") ++pos;
  r.headers.insert(pos + 1, {"Authorization", "Bearer " + std::string(access_token)});
  return r;
}

base::Result<http::Response> Client::send(const http::Request& r) const {
  if (!configured()) return base::fail(base::ErrorKind::Unavailable, std::string(error::kNoBackend));
  // The raw pointer is null when no cancel flag was set. The member keeps the flag alive for the
  // length of this blocking call.
  auto reply = http::perform(r, cancel_.get());
  if (reply) return std::move(*reply);
  switch (reply.error().kind) {
    case http::FailKind::Timeout: return std::unexpected(error::timed_out());
    case http::FailKind::BadUrl: return base::fail(base::ErrorKind::Invalid, std::string(kBadAddress));
    default: return std::unexpected(error::unreachable());
  }
}

// Redirect statuses count as failures too: 204 passes, 302 becomes an error. The body is parsed
// only in the failing case, for the error's text.
base::Status expect_ok(const http::Response& reply) {
  if (reply.status < 300) return {};
  return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply.status),
                                          json::parse_or_null(reply.body)));
}

base::Result<Json> Client::post_auth(std::string_view path, const Json& body) const {
  auto reply = send(request("POST", path, json::pretty(body)));
  if (!reply) return std::unexpected(reply.error());
  // Parsed before the status is judged because both outcomes use it. A successful reply that isn't
  // JSON yields null, which send_code() ignores and session_from() refuses as incomplete.
  Json value = json::parse_or_null(reply->body);
  if (reply->status > 299)
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply->status), value));
  return value;
}

// Both tokens and the user id are required; everything else has a fallback. The time passed as now
// matters only when the reply has no usable expires_at.
base::Result<Session> session_from(const Json& reply, std::uint64_t now) {
  const std::string* access = text_member(reply, "access_token");
  const std::string* refresh = text_member(reply, "refresh_token");
  const Json& user = member_or_empty(reply, "user");
  const std::string* id = text_member(user, "id");
  if (!access || !refresh || !id)
    return base::fail(base::ErrorKind::Invalid, std::string(error::kSignInIncomplete));

  Session s;
  s.access_token = *access;
  s.refresh_token = *refresh;
  // The absolute time wins over the relative one. With now = 1000 and only expires_in = 600, the
  // session expires at 1600; with neither, it is given an hour and expires at 4600.
  if (auto at = reply.is_object() ? whole(reply, "expires_at") : std::nullopt)
    s.expires_at = *at;
  else if (auto in = reply.is_object() ? whole(reply, "expires_in") : std::nullopt)
    s.expires_at = now + *in;
  else
    s.expires_at = now + 3600;

  const Json& meta = member_or_empty(user, "user_metadata");
  if (const std::string* email = text_member(user, "email")) s.user.email = *email;
  // The first of these that isn't blank wins, and it is stored untrimmed. A name of spaces is
  // passed over, so the next key or the email can supply one.
  for (const char* key : {"full_name", "name", "user_name"}) {
    const std::string* v = text_member(meta, key);
    if (v && !encode::trim(*v).empty()) {
      s.user.name = *v;
      break;
    }
    v = nullptr;
  }
  // Without an "@", find() gives npos and substr() takes the whole address.
  if (s.user.name.empty() && s.user.email) s.user.name = s.user.email->substr(0, s.user.email->find('@'));
  s.user.id = *id;
  if (const std::string* url = text_member(meta, "avatar_url")) s.user.avatar_url = *url;
  const std::string* provider = text_member(member_or_empty(user, "app_metadata"), "provider");
  s.user.provider = provider ? *provider : "email";
  return s;
}

base::Result<Session> session_from(const Json& reply) { return session_from(reply, unix_now()); }

base::Status Client::send_code(std::string_view email) const {
  // Trimmed in the same way as in verify_code(), so a stray space around the typed address can't
  // make the two calls name different users.
  Json body = {{"create_user", true}, {"email", encode::trim(email)}};
  auto reply = post_auth("/auth/v1/otp", body);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

base::Result<Session> Client::verify_code(std::string_view email, std::string_view code) const {
  Json body = {{"email", encode::trim(email)}, {"token", encode::trim(code)}, {"type", "email"}};
  auto reply = post_auth("/auth/v1/verify", body);
  if (!reply) return std::unexpected(reply.error());
  return session_from(*reply);
}

// Neither value is trimmed, unlike a typed code. The verifier has to be the one whose challenge
// started this sign-in, or the exchange is refused.
base::Result<Session> Client::exchange_code(std::string_view code, std::string_view verifier) const {
  Json body = {{"auth_code", std::string(code)}, {"code_verifier", std::string(verifier)}};
  auto reply = post_auth("/auth/v1/token?grant_type=pkce", body);
  if (!reply) return std::unexpected(reply.error());
  return session_from(*reply);
}

// Reads nothing but the refresh token of the old session. The result is built wholly from the
// reply, so no field is carried over.
base::Result<Session> Client::refresh(const Session& session) const {
  Json body = {{"refresh_token", session.refresh_token}};
  auto reply = post_auth("/auth/v1/token?grant_type=refresh_token", body);
  if (!reply) return std::unexpected(reply.error());
  return session_from(*reply);
}

base::Result<Session> Client::usable(const Session& session) const {
  // At time 1000, a session expiring at 1301 is returned as it is, while one expiring at 1300 is
  // refreshed. The margin keeps a token from running out during the calls that follow.
  if (!session.access_token.empty() && unix_now() + 300 < session.expires_at) return session;
  return refresh(session);
}

void Client::logout(const Session& session) const {
  // Needs a name because authed() takes a modifiable reference, which a temporary can't bind to.
  auto r = request("POST", "/auth/v1/logout?scope=local");
  (void)send(authed(r, session.access_token));
}

base::Result<std::vector<std::string>> Client::providers() const {
  auto reply = send(request("GET", "/auth/v1/settings"));
  if (!reply) return std::unexpected(reply.error());
  auto body = parse_reply_strictly(*reply);
  if (!body) return std::unexpected(body.error());
  // The contains() test must precede the index: on a non-const object, operator[] would insert a
  // null member for a missing key. The status isn't checked, so an error reply in JSON without
  // this member ends here as well.
  if (!body->is_object() || !body->contains("external") || !(*body)["external"].is_object())
    return base::fail(base::ErrorKind::Invalid, std::string(error::kNoSignInOptions));
  std::vector<std::string> out;
  for (const auto& [name, on] : (*body)["external"].items())
    if (on.is_boolean() && on.get<bool>()) out.push_back(name);
  return out;  // the map keeps its keys in ascending byte order
}

base::Result<model::Profile> Client::profile(const Session& session) const {
  // The id is encoded so that a character such as "&" in it can't add or change a query parameter.
  auto r = request("GET", "/rest/v1/profiles?id=eq." + encode::percent_encode(session.user.id) +
                              "&select=display_name,onboarded_at,avatar");
  r.headers.push_back({"Prefer", "return=minimal"});
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  // Parsed before the status is judged, so an error page that isn't JSON reads as unreachable
  // whatever its status.
  auto doc = json::parse(reply->body);
  if (!doc) return std::unexpected(error::unreachable());
  if (reply->status >= 300)
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply->status), doc->value));
  // The query answers with an array of rows. An empty one means that no row matches this user,
  // which gets its own NotFound error.
  if (!doc->value.is_array() || doc->value.empty())
    return base::fail(base::ErrorKind::NotFound, std::string(error::kProfileNotReady));
  return model::profile_from_json(*doc, doc->value.front());
}

base::Status Client::update_profile(const Session& session, const model::ProfileUpdate& update) const {
  auto r = request("PATCH", "/rest/v1/profiles?id=eq." + encode::percent_encode(session.user.id),
                   model::profile_update_json(update));
  // Asks the database interface not to send the changed row back, since expect_ok() needs no body
  // on success.
  r.headers.push_back({"Prefer", "return=minimal"});
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  return expect_ok(*reply);
}

base::Status Client::send_events(const Session& session, std::span<const model::Event> events) const {
  // An empty batch succeeds without a request, even when no backend is configured.
  if (events.empty()) return {};
  auto r = request("POST", "/rest/v1/events",
                   model::events_json(std::vector<model::Event>(events.begin(), events.end())));
  r.headers.push_back({"Prefer", "return=minimal"});
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  // Refused batches (bad event, no permission) count as delivered: sending
  // them again would be refused again and block every later event.
  if (reply->status == 400 || reply->status == 403) return {};
  return expect_ok(*reply);
}

}  // namespace account::client
