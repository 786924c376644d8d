#pragma once
// A person's own avatar choices: a seed that replaces their identifier and
// optional choices of shape, colour, finish, eyes and idle motion. A style
// travels as JSON (avatar.json, the backend profile, team members) and in
// peer messages (the compact binary encoding); whatever arrives from outside
// goes through `sanitized` before it is used or stored.
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avatar/kinds.hpp"
#include "base/error.hpp"
#include "wire/wire.hpp"

namespace avatar::style {

struct Style {
  std::string seed{};                  // 1 to 64 characters after sanitizing
  std::optional<Shape> shape{};        // absent: derived from the seed
  std::optional<std::string> color{};  // "#rrggbb" lower case after sanitizing
  std::optional<Material> material{};
  std::optional<EyeStyle> eyes{};
  std::optional<MotionType> motion{};

  friend bool operator==(const Style&, const Style&) = default;

  // The cleaned style: control characters dropped from the seed, which keeps
  // at most 64 characters; none when what is left is blank. The colour is
  // normalised by color::parse_hex or dropped.
  std::optional<Style> sanitized() const;

  // Reads the JSON form (an object keyed by field name, or an array of the
  // fields in order) from an already parsed value. Not sanitized.
  static base::Result<Style> from_json(const nlohmann::json& value);

  // The JSON form: an object with all six keys in alphabetical order, absent
  // choices as null; null when there is no style.
  static nlohmann::json to_json(const std::optional<Style>& style);
};

// The twelve editor colours, in order.
std::vector<std::string> palette();

// Compact JSON text of an optional style, as avatar.json and the profile hold it.
std::string to_json_text(const std::optional<Style>& style);

// Reads avatar.json's text: the literal null means no style; otherwise one
// JSON value read as by from_json, in which a key that occurs twice is an
// error. Not sanitized.
base::Result<std::optional<Style>> parse_avatar_json(std::string_view text);

// Writes avatar.json: the compact JSON text of the style (null for none),
// creating the folder first when it is missing. An ordinary file (0644).
base::Status write_avatar_json(const std::filesystem::path& path, const std::optional<Style>& style);

// Reads and sanitizes avatar.json. A missing or unreadable file, a parse
// error, a rejected or blank style all give none, silently.
std::optional<Style> read_avatar_json(const std::filesystem::path& path);

// Binary form of an optional style in peer messages: a presence byte, then the
// seed as a string and each choice as an optional value (the colour as a
// string, the others as their variant index). Not sanitized: receivers do it.
void encode(wire::Writer& w, const std::optional<Style>& style);
wire::Decoded<std::optional<Style>> decode(wire::Reader& r);

}  // namespace avatar::style
