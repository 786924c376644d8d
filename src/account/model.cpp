/*
 * Converts the account records to and from JSON and names the agent behind a command. Readers
 * check for repeated keys first, then take the members one by one and return the first problem as
 * an Invalid error. Writers fill an ordered object, so the order of the assignments is the order
 * of the keys in the output. Free-form parts, such as an avatar or event props, go through
 * json::sorted before they join a record.
 */
#include "account/model.hpp"

#include <utility>
#include <vector>

namespace account::model {
namespace {

using json::Json;
using json::Ordered;

// Keeps the key with a null value, unlike profile_update_json, which leaves absent fields out.
Ordered optional_text(const std::optional<std::string>& v) {
  return v ? Ordered(*v) : Ordered(nullptr);
}

// Reads one optional text member: missing or null gives nothing.
base::Result<std::optional<std::string>> optional_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return base::fail(base::ErrorKind::Invalid, json::invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::string user_to_json(const User& user) {
  Ordered o = Ordered::object();
  o["id"] = user.id;
  o["email"] = optional_text(user.email);
  o["name"] = user.name;
  o["avatar_url"] = optional_text(user.avatar_url);
  o["provider"] = user.provider;
  return json::pretty(o);
}

// The first failure decides the text: {"id":"1","id":"2"} reports the duplicate id, not the
// missing name.
base::Result<User> user_from_json(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return base::fail(base::ErrorKind::Invalid, "not JSON");
  const Json& v = doc->value;
  if (!v.is_object()) return base::fail(base::ErrorKind::Invalid, json::invalid_type(v, "struct User"));
  // The parsed value holds just the last occurrence, so repeats can be seen only through the Doc.
  // Repeated unknown keys are let through.
  if (auto rep = doc->repeated_in(v)) {
    for (const auto& k : *rep)
      if (k == "id" || k == "email" || k == "name" || k == "avatar_url" || k == "provider")
        return base::fail(base::ErrorKind::Invalid, json::duplicate_field(k));
  }
  User u;
  // Pairs each required key with the field it fills; an empty string passes, while null is a type
  // error.
  for (auto [key, field] : {std::pair{"id", &u.id}, {"name", &u.name}, {"provider", &u.provider}}) {
    auto it = v.find(key);
    if (it == v.end()) return base::fail(base::ErrorKind::Invalid, json::missing_field(key));
    if (!it->is_string()) return base::fail(base::ErrorKind::Invalid, json::invalid_type(*it, "a string"));
    *field = it->get<std::string>();
  }
  auto email = optional_member(v, "email");
  if (!email) return std::unexpected(email.error());
  u.email = *email;
  auto avatar_url = optional_member(v, "avatar_url");
  if (!avatar_url) return std::unexpected(avatar_url.error());
  u.avatar_url = *avatar_url;
  return u;
}

// The row must be an element inside doc.value itself, since a copy has another address and its
// repeated keys would go unnoticed. No member is required: an empty object gives an empty Profile.
base::Result<Profile> profile_from_json(const json::Doc& doc, const Json& row) {
  if (!row.is_object()) return base::fail(base::ErrorKind::Invalid, json::invalid_type(row, "struct Profile"));
  if (auto rep = doc.repeated_in(row)) {
    for (const auto& k : *rep)
      if (k == "display_name" || k == "onboarded_at" || k == "avatar")
        return base::fail(base::ErrorKind::Invalid, json::duplicate_field(k));
  }
  Profile p;
  auto name = optional_member(row, "display_name");
  if (!name) return std::unexpected(name.error());
  p.display_name = *name;
  auto onboarded = optional_member(row, "onboarded_at");
  if (!onboarded) return std::unexpected(onboarded.error());
  p.onboarded_at = *onboarded;
  // Taken in whatever JSON form it has, without a type check.
  if (auto it = row.find("avatar"); it != row.end() && !it->is_null()) p.avatar = *it;
  return p;
}

// A present but empty text is still written, and an avatar holding JSON null is sent as null; an
// absent one is not mentioned at all.
std::string profile_update_json(const ProfileUpdate& u) {
  Ordered o = Ordered::object();
  if (u.display_name) o["display_name"] = *u.display_name;
  if (u.app_version) o["app_version"] = *u.app_version;
  if (u.os_version) o["os_version"] = *u.os_version;
  if (u.arch) o["arch"] = *u.arch;
  if (u.onboarded_at) o["onboarded_at"] = *u.onboarded_at;
  if (u.last_seen_at) o["last_seen_at"] = *u.last_seen_at;
  if (u.avatar) o["avatar"] = json::sorted(*u.avatar);
  return json::pretty(o);
}

// Compares the first word exactly, including case, so "/usr/bin/claude" and "Claude" both give
// "custom".
std::string agent_of(std::string_view command) {
  static constexpr std::string_view known[] = {"claude", "codex", "gemini",  "opencode", "pi",
                                               "amp",    "cursor-agent", "copilot", "qwen", "aider"};
  const char* ws = " \t\n\r\v\f";
  auto b = command.find_first_not_of(ws);
  if (b == std::string_view::npos) return "custom";
  // For "  claude --resume", b is 2 and the next space is at 8, so 6 characters are taken. With no
  // space after the word the length is huge and substr stops at the end.
  auto word = command.substr(b, command.find_first_of(ws, b) - b);
  for (auto k : known)
    if (word == k) return std::string(k);
  return "custom";
}

// The result is one array in the order of the events; an empty list gives "[]".
std::string events_json(const std::vector<Event>& events) {
  Ordered list = Ordered::array();
  for (const auto& e : events) {
    Ordered o = Ordered::object();
    o["name"] = e.name;
    // Sorted keys make the text the same however the props were filled.
    o["props"] = json::sorted(e.props);
    o["app_version"] = e.app_version;
    list.push_back(std::move(o));
  }
  return json::pretty(list);
}

}  // namespace account::model
