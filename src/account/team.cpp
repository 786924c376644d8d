/*
 * Keeps a team, its invitations and its devices in two private files, finds which member a device
 * key belongs to, and sends the team requests to the backend. The cache goes through JSON to
 * team.json and back; the device-owner file ties a device key to a user, and decide_owner turns
 * that tie into a decision without touching the disk. The requests go out with the session's
 * access token through rpc, function, rest_raw or a hand-built request. Transport errors are
 * passed on, a status of 300 or more becomes an API error, and replies with content go through the
 * same readers as the cache.
 */
#include "account/team.hpp"

#include <algorithm>

#include "account/client.hpp"
#include "account/encode.hpp"
#include "account/service.hpp"
#include "base/file.hpp"

namespace account::team {

namespace fs = std::filesystem;
using json::Json;
using json::Ordered;

// ---- team.json -------------------------------------------------------------------

std::string cache_to_json(const Cache& c) {
  // An ordered object keeps the fields in the order they are assigned here. A missing team is
  // written as null, which cache_from_json reads back as no team.
  Ordered o = Ordered::object();
  o["user_id"] = c.user_id;
  o["team"] = c.team ? write_team(*c.team) : Ordered(nullptr);
  o["invites"] = write_invites(c.invites);
  o["devices"] = write_devices(c.devices);
  return json::pretty(o);
}

// Reads what cache_to_json writes, with some leniency: user_id and devices may be absent and keep
// their defaults, and team may be absent or null. Only invites is required. The first bad field
// ends the read with its error, so a half-filled cache is never returned.
base::Result<Cache> cache_from_json(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return base::fail(base::ErrorKind::Invalid, "not JSON");
  const Json& v = doc->value;
  if (!v.is_object()) return base::fail(base::ErrorKind::Invalid, json::invalid_type(v, "struct Cache"));
  // A parsed object holds one value per key, so repeats have to be asked of the document. A
  // repeated known field is an error because it would be unclear which value counts; repeats of
  // other keys are ignored.
  if (auto rep = doc->repeated_in(v)) {
    for (const auto& k : *rep)
      if (k == "user_id" || k == "team" || k == "invites" || k == "devices")
        return base::fail(base::ErrorKind::Invalid, json::duplicate_field(k));
  }
  Cache c;
  if (auto it = v.find("user_id"); it != v.end()) {
    if (!it->is_string()) return base::fail(base::ErrorKind::Invalid, json::invalid_type(*it, "a string"));
    c.user_id = it->get<std::string>();
  }
  if (auto it = v.find("team"); it != v.end() && !it->is_null()) {
    auto team = read_team(*it, &*doc);
    if (!team) return std::unexpected(team.error());
    c.team = std::move(*team);
  }
  auto inv = v.find("invites");
  // An absent invites list is an error, not an empty list, unlike devices below.
  if (inv == v.end()) return base::fail(base::ErrorKind::Invalid, json::missing_field("invites"));
  auto invites = read_invites(*inv, &*doc);
  if (!invites) return std::unexpected(invites.error());
  c.invites = std::move(*invites);
  if (auto it = v.find("devices"); it != v.end()) {
    auto devices = read_devices(*it, &*doc);
    if (!devices) return std::unexpected(devices.error());
    c.devices = std::move(*devices);
  }
  return c;
}

// Gives nothing both when the file cannot be read and when its content is rejected, so a caller
// cannot tell a missing cache from a damaged one. The size limit passed is 16 MiB (16 shifted left
// by 20 bits).
std::optional<Cache> load_cache(const fs::path& folder) {
  auto text = base::read_file(folder / "team.json", 16u << 20);
  if (!text) return std::nullopt;
  auto cache = cache_from_json(*text);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

// With live false nothing is written and success is returned, so callers need no check of their
// own.
base::Status save_cache(bool live, const fs::path& folder, const Cache& cache) {
  if (!live) return {};
  std::error_code ec;
  // The error code keeps a file system failure from throwing. It is not looked at: the status
  // returned is that of write_private.
  fs::create_directories(folder, ec);
  return service::write_private(folder / "team.json", cache_to_json(cache));
}

// ---- device-owner ------------------------------------------------------------------

std::optional<Owner> owner_from_text(std::string_view raw) {
  // Trimming first lets a file that ends in a newline still pass the exact length check on the
  // key.
  std::string text = encode::trim(raw);
  auto lf = text.find('\n');
  if (lf == std::string::npos) return std::nullopt;
  Owner o{text.substr(0, lf), text.substr(lf + 1)};
  // The key must be exactly 64 characters and the user id 1 to 64 bytes. "u1", a newline and 64
  // characters gives user_id "u1"; an id of 65 bytes gives nothing. The characters of the key are
  // not checked here: a wrong one simply fails to equal the fingerprint in owner_matches.
  if (o.user_id.empty() || o.user_id.size() > 64 || o.key_hex.size() != 64) return std::nullopt;
  return o;
}

std::optional<Owner> read_owner(const fs::path& folder) {
  auto text = base::read_file(folder / "device-owner", 64 * 1024);
  if (!text) return std::nullopt;
  // A file that is not UTF-8 counts as absent.
  if (encode::utf8_lossy(*text) != *text) return std::nullopt;
  return owner_from_text(*text);
}

// Writes the user id, a newline and the key's fingerprint, the layout owner_from_text splits
// apart. Without a key there is nothing to tie the user to, so the file is left alone and success
// is returned.
base::Status save_owner(bool live, const fs::path& folder, std::string_view user_id,
                        const std::optional<net::secure::DeviceKey>& key) {
  if (!live || !key) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  return service::write_private(folder / "device-owner", std::string(user_id) + "\n" + key->fingerprint());
}

// Without a key there is no match, whatever the file says.
bool owner_matches(const Owner& owner, const std::optional<net::secure::DeviceKey>& key) {
  return key && owner.key_hex == key->fingerprint();
}

// Decides from the stored key, the signed-in user and the device-owner file whom the device
// belongs to, whether the file must be written and whether a new key is needed. It only returns
// the decision; carrying it out is up to the caller.
OwnerDecision decide_owner(bool key_stored, const std::optional<std::string>& user,
                           const std::optional<Owner>& file, const std::optional<net::secure::DeviceKey>& key) {
  OwnerDecision d;
  // With no stored key the file has no say: the owner is whoever is signed in, possibly nobody,
  // and neither a write nor a new key is asked for.
  if (!key_stored) {
    d.device_owner = user;
    return d;
  }
  bool matches = file && owner_matches(*file, key);
  // Signed out, the file is believed only if it names the present key. Otherwise the device has no
  // known owner and nothing is to be written.
  if (!user) {
    if (matches) {
      d.device_owner = file->user_id;
      d.write_owner = true;
    }
    return d;
  }
  // Signed in, the user becomes the owner. Without a file the stored key is kept and claimed. With
  // a file naming "u1" and the matching key, user "u1" keeps the key, while "u2" gets new_key; a
  // file for a different key sets new_key for either.
  d.device_owner = user;
  d.write_owner = true;
  // The key (and the cached team) belonged to someone else: start afresh.
  if (file && (!matches || file->user_id != *user)) d.new_key = true;
  return d;
}

// ---- Lookups for peer sharing ------------------------------------------------------

std::vector<net::secure::Key32> team_keys(const std::optional<TeamView>& team) {
  // A device whose public key does not parse is left out, so the result can be shorter than the
  // device list and its positions need not line up with it.
  std::vector<net::secure::Key32> out;
  if (!team) return out;
  for (const auto& d : team->devices)
    if (auto key = net::secure::key_from_hex(d.public_key)) out.push_back(*key);
  return out;
}

namespace {

// Goes from key to device, then from the device's user_id to the member. Gives null without a
// team, for an unknown key, or when no member has that id. The pointer leads into the team passed
// in, so it must not outlive it; the two callers below copy out what they need. Keys are compared
// as text, so the spelling must be identical, letter case included.
const Member* owner_of_device(const std::optional<TeamView>& team, std::string_view key_hex) {
  if (!team) return nullptr;
  auto d = std::find_if(team->devices.begin(), team->devices.end(),
                        [&](const Device& dev) { return dev.public_key == key_hex; });
  if (d == team->devices.end()) return nullptr;
  auto m = std::find_if(team->members.begin(), team->members.end(),
                        [&](const Member& mem) { return mem.user_id == d->user_id; });
  return m == team->members.end() ? nullptr : &*m;
}

}  // namespace

std::optional<std::string> teammate_user(const std::optional<TeamView>& team, std::string_view key_hex) {
  if (const Member* m = owner_of_device(team, key_hex)) return m->user_id;
  return std::nullopt;
}

std::optional<Teammate> teammate(const std::optional<TeamView>& team, const net::secure::Key32& key) {
  if (const Member* m = owner_of_device(team, net::secure::hex(key))) return Teammate{m->name, m->email};
  return std::nullopt;
}

}  // namespace account::team

// ---- Team requests -----------------------------------------------------------------

namespace account::client {

namespace http = platform::http;
using json::Json;

namespace {

// Keeps the reader's message but makes the kind Invalid, whatever kind the reader gave.
base::Error reader_error(const base::Error& e) { return base::Error(base::ErrorKind::Invalid, e.message); }

// Reads a reply the team calls share: at most 10 MiB, null when not JSON.
Json body_of(const http::Response& reply) { return json::parse_or_null(reply.body); }

base::Error api(const http::Response& reply, const Json& body) {
  return error::api_error(static_cast<std::uint16_t>(reply.status), body);
}

}  // namespace

// Posts to a backend function and returns its parsed answer. The body is parsed before the status
// is checked because an API error is built from it too. A successful reply that is not JSON comes
// back as null, not as an error.
base::Result<Json> Client::rpc(const Session& session, std::string_view name, const Json& body) const {
  auto r = request("POST", "/rest/v1/rpc/" + std::string(name), json::pretty(body));
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  Json value = body_of(*reply);
  if (reply->status >= 300) return std::unexpected(api(*reply, value));
  return value;
}

// Like rpc but for the other function path, and the body picks the method: POST with one, GET
// without. device_proof_key relies on the GET form.
base::Result<Json> Client::function(const Session& session, std::string_view name,
                                    const std::optional<Json>& body) const {
  auto r = body ? request("POST", "/functions/v1/" + std::string(name), json::pretty(*body))
                : request("GET", "/functions/v1/" + std::string(name));
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  Json value = body_of(*reply);
  if (reply->status >= 300) return std::unexpected(api(*reply, value));
  return value;
}

// Only a transport failure is an error here; any status is handed back with the body, so the
// caller must check it. The invite method needs this to tell 409 from other failures.
base::Result<RawReply> Client::rest_raw(const Session& session, std::string_view method, std::string_view path,
                                        const std::optional<Json>& body) const {
  std::string url = "/rest/v1/" + std::string(path);
  http::Request r;
  if (method == "GET") {
    r = request("GET", url);
  } else if (method == "DELETE") {
    r = request("DELETE", url);
    r.headers.push_back({"Prefer", "return=minimal"});
  } else if (method == "PATCH") {
    r = request("PATCH", url, json::pretty(body ? *body : Json(nullptr)));
    r.headers.push_back({"Prefer", "return=minimal"});
  } else {
    r = request("POST", url, json::pretty(body ? *body : Json(nullptr)));
    // Asks for the created row back, since invite reads the new id from it. DELETE and PATCH above
    // ask for no rows, so changes that must see the touched rows build their own requests.
    r.headers.push_back({"Prefer", "return=representation"});
  }
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  return RawReply{reply->status, body_of(*reply)};
}

base::Result<std::optional<team::TeamView>> Client::team(const Session& session) const {
  auto reply = rpc(session, "team_view", Json::object());
  if (!reply) return std::unexpected(reply.error());
  // Null is the answer for a user without a team: success with an empty optional, distinct from an
  // error.
  if (reply->is_null()) return std::optional<team::TeamView>();
  auto t = team::read_team(*reply);
  if (!t) return std::unexpected(reader_error(t.error()));
  return std::optional<team::TeamView>(std::move(*t));
}

base::Result<std::vector<team::Invite>> Client::my_invites(const Session& session) const {
  auto reply = rpc(session, "my_invites", Json::object());
  if (!reply) return std::unexpected(reply.error());
  auto list = team::read_invites(*reply);
  if (!list) return std::unexpected(reader_error(list.error()));
  return std::move(*list);
}

// Asks only for rows of the session's own user. The id is percent-encoded so that its characters
// cannot change the query. rest_raw does not judge the status, so that is done here before reading
// the list.
base::Result<std::vector<team::Device>> Client::my_devices(const Session& session) const {
  auto reply = rest_raw(session, "GET",
                        "devices?select=user_id,public_key,name&user_id=eq." + encode::percent_encode(session.user.id),
                        std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status >= 300)
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply->status), reply->body));
  auto list = team::read_devices(reply->body);
  if (!list) return std::unexpected(reader_error(list.error()));
  return std::move(*list);
}

base::Status Client::create_team(const Session& session, std::string_view name) const {
  auto reply = rpc(session, "create_team", Json{{"name", encode::trim(name)}});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

base::Status Client::accept_invite(const Session& session, std::string_view invite_id) const {
  auto reply = rpc(session, "accept_invite", Json{{"invite", std::string(invite_id)}});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

base::Status Client::forget_device(const Session& session, std::string_view public_key_hex) const {
  auto reply = rpc(session, "forget_device", Json{{"public_key", std::string(public_key_hex)}});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

namespace {

// A change of team_members rows that must come back as the touched rows: an
// empty answer means nothing changed (the backend's rules refused it).
base::Status touched(const base::Result<http::Response>& reply, std::string_view refused) {
  if (!reply) return std::unexpected(reply.error());
  Json body = json::parse_or_null(reply->body);
  if (reply->status >= 300)
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply->status), body));
  // A body that is not JSON parses to null, which is no array, so it counts as refused as well.
  // Callers must therefore ask for the rows with the Prefer header, or a change that worked could
  // be reported as refused.
  if (!body.is_array() || body.empty()) return base::fail(base::ErrorKind::Denied, std::string(refused));
  return {};
}

}  // namespace

// The backend answers a refused removal with success and no rows, so the
// removed rows are asked back and an empty list is the refusal. A reply with no
// body at all (a backend that ignores the request for rows) counts as done.
base::Status Client::revoke_invite(const Session& session, std::string_view invite_id) const {
  auto r = request("DELETE", "/rest/v1/team_invites?id=eq." + encode::percent_encode(invite_id));
  r.headers.push_back({"Prefer", "return=representation"});
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  Json body = json::parse_or_null(reply->body);
  if (reply->status >= 300)
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply->status), body));
  // Looser than touched: only an actual empty array is a refusal, so a null from an empty body
  // passes.
  if (body.is_array() && body.empty())
    return base::fail(base::ErrorKind::Denied, std::string(team::kInviteUnchanged));
  return {};
}

base::Status Client::remove_member(const Session& session, std::string_view user_id) const {
  auto r = request("DELETE", "/rest/v1/team_members?user_id=eq." + encode::percent_encode(user_id));
  r.headers.push_back({"Prefer", "return=representation"});
  return touched(send(authed(r, session.access_token)), team::kRemoveMemberRefused);
}

// Deletes the same kind of row as remove_member, with the session's own user id and a refusal
// sentence of its own.
base::Status Client::leave_team(const Session& session) const {
  auto r = request("DELETE", "/rest/v1/team_members?user_id=eq." + encode::percent_encode(session.user.id));
  r.headers.push_back({"Prefer", "return=representation"});
  return touched(send(authed(r, session.access_token)), team::kLeaveRefused);
}

// The filter selects the member's row and the body changes its role alone. Asking for the row back
// lets touched tell a change from a refusal.
base::Status Client::set_role(const Session& session, std::string_view user_id, std::string_view role) const {
  auto r = request("PATCH", "/rest/v1/team_members?user_id=eq." + encode::percent_encode(user_id),
                   json::pretty(Json{{"role", std::string(role)}}));
  r.headers.push_back({"Prefer", "return=representation"});
  return touched(send(authed(r, session.access_token)), team::kSetRoleRefused);
}

// Works in two steps: save the invitation row, then have the send-invite function mail it by its
// id. If the second step fails the row already exists, so a repeated call that is answered with
// 409 finds that row and only sends the mail again.
base::Status Client::invite(const Session& session, std::string_view team_id, std::string_view email,
                            std::string_view role) const {
  // The same trimmed, lower-case address is stored and later used in the lookup after a 409, so
  // both spell it alike.
  const std::string address = encode::to_lower(encode::trim(email));
  Json row = {{"email", address}, {"role", std::string(role)}, {"team_id", std::string(team_id)}};
  auto saved = rest_raw(session, "POST", "team_invites", row);
  if (!saved) return std::unexpected(saved.error());
  Json rows;
  if (saved->status == 409) {
    // Already invited: find that invitation and send its e-mail again.
    auto found = rest_raw(session, "GET",
                          "team_invites?select=id&team_id=eq." + encode::percent_encode(team_id) +
                              "&email=eq." + encode::percent_encode(address),
                          std::nullopt);
    if (!found) return std::unexpected(found.error());
    // The lookup's status is not checked separately: an error body that is not a list of rows with
    // an id ends in the check below.
    rows = std::move(found->body);
  } else if (saved->status >= 300) {
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(saved->status), saved->body));
  } else {
    rows = std::move(saved->body);
  }
  // The order matters: rows[0] is only valid on a non-empty array, and the id is only read once it
  // is known to be there and a string.
  if (!rows.is_array() || rows.empty() || !rows[0].is_object() || !rows[0].contains("id") || !rows[0]["id"].is_string())
    return base::fail(base::ErrorKind::Other, std::string(team::kInviteNotEmailed));
  auto sent = function(session, "send-invite", Json{{"invite", rows[0]["id"].get<std::string>()}});
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// Fetches the key with a GET to the function that register_device posts to. A failed call keeps
// its own error; an answer without a public_key that decodes to exactly 32 bytes, meaning 64 hex
// digits, becomes Unavailable.
base::Result<std::vector<std::uint8_t>> Client::device_proof_key(const Session& session) const {
  auto reply = function(session, "register-device", std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  const Json& v = *reply;
  if (v.is_object()) {
    if (auto it = v.find("public_key"); it != v.end() && it->is_string()) {
      if (auto key = net::secure::unhex(it->get_ref<const std::string&>()); key && key->size() == 32) return *key;
    }
  }
  return base::fail(base::ErrorKind::Unavailable, std::string(team::kRegistrationUnavailable));
}

// Sends the proof as "mac" and the time as "ts", both exactly as given; nothing is computed or
// checked here, so the caller must supply a proof that fits the other values. On success the
// reply's body is ignored.
base::Status Client::register_device(const Session& session, std::string_view public_key_hex, std::string_view name,
                                     std::uint64_t time, std::string_view proof) const {
  json::Ordered body = json::Ordered::object();
  body["mac"] = std::string(proof);
  body["name"] = std::string(name);
  body["public_key"] = std::string(public_key_hex);
  body["ts"] = time;
  auto r = request("POST", "/functions/v1/register-device", json::pretty(body));
  auto reply = send(authed(r, session.access_token));
  if (!reply) return std::unexpected(reply.error());
  if (reply->status >= 300)
    return std::unexpected(error::api_error(static_cast<std::uint16_t>(reply->status), json::parse_or_null(reply->body)));
  return {};
}

}  // namespace account::client
