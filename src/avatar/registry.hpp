#pragma once
// The process-wide registry of the avatar styles that people chose, keyed by
// the text that names a person to the painter (a peer key, a member key, the
// user's own name, or an editor preview key). A key without a registered
// style still has a face: the one derived from the text after its last U+0003.
// Safe from any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avatar/resolve.hpp"
#include "avatar/style.hpp"

namespace avatar::registry {

// Entries from other computers are refused for new keys once the map holds
// this many entries of any kind.
inline constexpr std::size_t kPeerLimit = 256;

// Registers the sanitized style under the normalised key, or removes the entry
// when no style is given or it sanitizes to none. With from_peer, a new key is
// refused while the map holds kPeerLimit entries or more; replacing and
// removing always work.
void put_style(std::string_view key, const std::optional<style::Style>& style, bool from_peer);

// A copy of the style registered under exactly this key (not normalised here).
std::optional<style::Style> style_of(std::string_view key);

// Removes every entry whose stored key begins with the prefix (bytes).
void forget(std::string_view prefix);

// Number of entries (for tests and diagnostics).
std::size_t size();

// The key of a person nobody here knows: an anonymous face.
inline constexpr std::string_view kNoFace = "offline";

// U+0002, seed in lower-case hex, ":peer:", peer id, U+0003, display name.
std::string peer_key(std::uint64_t seed, std::uint32_t peer_id, std::string_view name);
// U+0002, seed in lower-case hex, ":member:", user id, U+0003, display name.
std::string member_key(std::uint64_t seed, std::string_view user_id, std::string_view name);

// The avatar of a key: the style's seed and choices when a style is given,
// else the text after the key's last U+0003 (or the whole key) with no choices.
Avatar resolved(std::string_view key, const style::Style* style);

// The body colour of the key's avatar (key normalised, registered style
// looked up), opaque: red, green, blue, 255.
std::array<std::uint8_t, 4> color(std::string_view key);

}  // namespace avatar::registry
