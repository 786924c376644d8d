#pragma once
// The GUI-free half of teams: the team cache file (team.json), the
// device-owner file, and the start-up decision about which user this
// computer's device key and cached team belong to. The team requests are
// members of client::Client.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/model.hpp"
#include "base/error.hpp"
#include "net/secure/device_key.hpp"

namespace account::team {

inline constexpr std::string_view kRemoveMemberRefused = "They weren't removed: only the owner can remove admins.";
inline constexpr std::string_view kSetRoleRefused = "Their role didn't change. They may have left the team.";
inline constexpr std::string_view kLeaveRefused = "Make someone else the owner before you leave.";
inline constexpr std::string_view kInviteUnchanged = "That invite is already gone, or you can't change it.";
inline constexpr std::string_view kInviteNotEmailed = "The invite was saved, but couldn't be emailed. Try again.";
inline constexpr std::string_view kRegistrationUnavailable = "Device registration isn't available right now.";

// The team state that the last successful refresh applied.
struct Cache {
  std::string user_id;  // whose state this is; empty when the file lacks it
  std::optional<TeamView> team;
  std::vector<Invite> invites;
  std::vector<Device> devices;  // that user's own computers
  friend bool operator==(const Cache&, const Cache&) = default;
};

// team.json: pretty-printed, keys user_id, team, invites, devices; no final
// newline.
std::string cache_to_json(const Cache& cache);
// Strict: one JSON value with only JSON white space around it; a key repeated
// within the cache or a record fails; missing user_id gives "", missing or
// null team gives none, missing devices gives [], missing invites fails.
base::Result<Cache> cache_from_json(std::string_view text);

// Reads folder/team.json; nothing when it is missing or unreadable in any way.
std::optional<Cache> load_cache(const std::filesystem::path& folder);
// Writes folder/team.json privately (creating the folder); only while live.
base::Status save_cache(bool live, const std::filesystem::path& folder, const Cache& cache);

// device-owner: the user id, a line feed, and the 64 lower-case hex digits of
// this computer's device public key.
struct Owner {
  std::string user_id;
  std::string key_hex;
};
std::optional<Owner> owner_from_text(std::string_view text);
std::optional<Owner> read_owner(const std::filesystem::path& folder);
// Nothing happens when not live or without a key; the result is the write's.
base::Status save_owner(bool live, const std::filesystem::path& folder, std::string_view user_id,
                        const std::optional<net::secure::DeviceKey>& key);
// True when the file names exactly this key (lower-case hex).
bool owner_matches(const Owner& owner, const std::optional<net::secure::DeviceKey>& key);

// What start-up does with the device-owner file.
struct OwnerDecision {
  std::optional<std::string> device_owner;  // the owner for this run
  bool write_owner = false;                 // write device-owner for device_owner and the key in use
  bool new_key = false;                     // make and store a new device key and forget the team first
};
OwnerDecision decide_owner(bool key_stored, const std::optional<std::string>& signed_in_user,
                           const std::optional<Owner>& file, const std::optional<net::secure::DeviceKey>& key);

// What peer sharing needs of the team (only the team's device list counts).
// The public keys of the team's registered computers that decode to 32
// bytes, in list order; none without a team.
std::vector<net::secure::Key32> team_keys(const std::optional<TeamView>& team);
// The member who registered the computer with this key (hex compared byte
// for byte, so only lower case matches): their user id.
std::optional<std::string> teammate_user(const std::optional<TeamView>& team, std::string_view key_hex);
struct Teammate {
  std::string name;
  std::string email;
};
std::optional<Teammate> teammate(const std::optional<TeamView>& team, const net::secure::Key32& key);

}  // namespace account::team
