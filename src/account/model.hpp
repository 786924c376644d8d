#pragma once
// The account records: who is signed in, their session, their profile, and
// the usage events sent for them.
#include <cstdint>
#include <optional>
#include <string>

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
std::string events_json(const std::vector<Event>& events);

}  // namespace account::model
