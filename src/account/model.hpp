#pragma once
// The account records: who is signed in, their session, their profile, and
// the usage events sent for them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/json.hpp"
#include "base/error.hpp"

namespace account::model {

struct User {
  std::string id;
  std::optional<std::string> email;
  std::string name;  // may be empty
  std::optional<std::string> avatar_url;
  std::string provider;  // "email", "github", "google", ...
  friend bool operator==(const User&, const User&) = default;
};

struct Session {
  std::string access_token;  // empty: restored at start-up, good only for a refresh
  std::string refresh_token;
  User user;
  std::uint64_t expires_at = 0;  // Unix seconds
  friend bool operator==(const Session&, const Session&) = default;
};

struct Profile {
  std::optional<std::string> display_name;
  std::optional<std::string> onboarded_at;
  std::optional<json::Json> avatar;
};

// A change of the profile row; absent fields are left out of the request.
struct ProfileUpdate {
  std::optional<std::string> display_name;
  std::optional<std::string> app_version;
  std::optional<std::string> os_version;
  std::optional<std::string> arch;
  std::optional<std::string> onboarded_at;
  std::optional<std::string> last_seen_at;
  std::optional<json::Json> avatar;
};

struct Event {
  std::string name;
  json::Json props = json::Json::object();
  std::string app_version;
};

// account.json: the user as one pretty-printed object, keys in field order,
// absent optionals as null, no final newline.
std::string user_to_json(const User& user);
// Reads the whole text strictly: "id", "name" and "provider" required, every
// value a text ("email" and "avatar_url" may be null or missing), no key twice;
// unknown keys are skipped.
base::Result<User> user_from_json(std::string_view text);

// The profile row as the backend answers it (an element of the reply array).
base::Result<Profile> profile_from_json(const json::Doc& doc, const json::Json& row);

std::string profile_update_json(const ProfileUpdate& update);

// The "agent" property of a "component.created" event for an agent card: the
// first word of its command when it is one of the known agent tools
// ("claude", "codex", "gemini", "opencode", "pi", "amp", "cursor-agent",
// "copilot", "qwen", "aider"), else "custom".
std::string agent_of(std::string_view command);
std::string events_json(const std::vector<Event>& events);

}  // namespace account::model

namespace account::team {

// The team records, as the backend sends them and team.json keeps them.
// Fields are in declaration order, which is also the order of the array form
// and of the written file. Values are taken as they come (roles, ids, keys).

struct Member {
  std::string user_id;
  std::string name;
  std::string email;
  std::string role;  // "owner", "admin", "member"
  std::optional<json::Json> avatar;  // the style's JSON form, absent when missing or null
  friend bool operator==(const Member&, const Member&) = default;
};

struct Device {
  std::string user_id;
  std::string public_key;  // 64 hex digits
  std::string name;
  friend bool operator==(const Device&, const Device&) = default;
};

// An invitation addressed to the signed-in user.
struct Invite {
  std::string id;
  std::string team_name;
  std::string invited_by_name;
  std::string invited_by_email;
  std::string role;
  friend bool operator==(const Invite&, const Invite&) = default;
};

// A pending invitation sent by the team.
struct SentInvite {
  std::string id;
  std::string email;
  std::string role;
  friend bool operator==(const SentInvite&, const SentInvite&) = default;
};

struct TeamView {
  std::string id;
  std::string name;
  std::string my_role;
  std::vector<Member> members;
  std::vector<Device> devices;
  std::vector<SentInvite> invites;
  TeamView clone() const { return *this; }
  friend bool operator==(const TeamView&, const TeamView&) = default;
};

// Readers. `doc` is the parsed text when reading our own file, so that a key
// repeated inside a record fails ("duplicate field `x`"); replies from the
// backend pass nullptr and keep the last value. Failures carry the reader's
// description ("missing field `invites`", "invalid type: null, expected a
// string", "invalid length 2, expected struct Device with 3 elements").
base::Result<TeamView> read_team(const json::Json& value, const json::Doc* doc = nullptr);
base::Result<std::vector<Invite>> read_invites(const json::Json& value, const json::Doc* doc = nullptr);
base::Result<std::vector<Device>> read_devices(const json::Json& value, const json::Doc* doc = nullptr);

// Writers: records with their fields in declaration order.
json::Ordered write_team(const TeamView& team);
json::Ordered write_invites(const std::vector<Invite>& invites);
json::Ordered write_devices(const std::vector<Device>& devices);

}  // namespace account::team
