#pragma once
// The two trust files of sharing, in the account folder:
//   allowed-macs.json  computers the host lets in without a knock
//   known-hosts.json   hosts this computer joined from a beacon, by name
// Both are JSON arrays pretty-printed with two-space indentation, written
// whole with mode 0600. The reader is strict: any fault anywhere reads as an
// empty list. Also the host-key check a join runs once the code arrives.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::knock {

struct AllowedMac {
  std::string key;  // 64 lower-case hex digits
  std::string name;
  std::uint64_t added = 0;  // seconds since 1970
  friend bool operator==(const AllowedMac&, const AllowedMac&) = default;
};

struct KnownHost {
  std::string name;
  std::string fingerprint;  // 64 lower-case hex digits
  friend bool operator==(const KnownHost&, const KnownHost&) = default;
};

inline constexpr std::size_t kMaxKnownHosts = 200;
inline constexpr std::size_t kMaxStoredName = 80;

std::string to_json(const std::vector<AllowedMac>& list);
std::string to_json(const std::vector<KnownHost>& list);
// None when the text is not exactly a valid list.
std::optional<std::vector<AllowedMac>> parse_allowed(std::string_view text);
std::optional<std::vector<KnownHost>> parse_known(std::string_view text);

// The first n characters (not bytes) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

// A trust file as read: missing, read cleanly, or present but unreadable or
// malformed (the list is then empty).
template <class Entry>
struct TrustFile {
  enum class State : std::uint8_t { Missing, Clean, Unclean } state = State::Missing;
  std::vector<Entry> list;
};
using AllowedFile = TrustFile<AllowedMac>;
using KnownFile = TrustFile<KnownHost>;
AllowedFile read_allowed(const std::filesystem::path& file);
KnownFile read_known(const std::filesystem::path& file);

// Writes a trust file whole (mode 0600). A file there that does not read
// cleanly holds entries this list never saw: it is set aside first
// (<name>.unreadable-N.json), and when that fails nothing is written.
struct SaveTrust {
  bool written = false;
  std::optional<std::filesystem::path> aside;  // where an unreadable file went
  bool blocked = false;                        // unreadable and could not be set aside
};
using SaveAllowed = SaveTrust;
SaveTrust save_allowed(const std::filesystem::path& file, const std::vector<AllowedMac>& list);
SaveTrust save_known(const std::filesystem::path& file, const std::vector<KnownHost>& list);

// known-hosts.json as a list; empty for a missing or malformed file.
std::vector<KnownHost> load_list(const std::filesystem::path& file);
// The fingerprint of the first entry named exactly `name`.
std::optional<std::string> known_fingerprint_in(const std::filesystem::path& file, std::string_view name);
// The list after remembering {name, fingerprint}: entries of that name go,
// the oldest go until 199 remain, the new entry comes last.
std::vector<KnownHost> remembered(std::vector<KnownHost> list, std::string name, std::string fingerprint);

// The account folder's files.
std::filesystem::path allowed_path();
std::filesystem::path known_hosts_path();
// With live false, none (nothing is read).
std::optional<std::string> known_fingerprint(bool live, std::string_view name);

// The host-key check of a join whose code has arrived. `key` is the host's
// key in hex (64 digits). Returns the warning that cancels the join, or none.
struct KeyCheck {
  std::optional<std::string> key_tag;     // announced by the beacon (16 hex digits)
  std::optional<std::string> pin;         // the key accepted when last joined (reconnects)
  std::optional<std::string> remembered;  // known-hosts.json's entry for the beacon's name
  bool anyway = false;                    // the user chose to join a changed host
  // The team member who registered a key (hex), if any.
  std::function<std::optional<std::string>(std::string_view key_hex)> teammate_user;
};
inline constexpr std::string_view kImpersonation =
    "This canvas isn't coming from the computer that announced it. Someone may be pretending to be the host.";
inline constexpr std::string_view kChangedHost = "This isn't the computer you joined before.";
std::optional<std::string> check_host_key(const KeyCheck& c, std::string_view key);

}  // namespace ui::knock
