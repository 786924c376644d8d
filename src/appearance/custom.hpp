#pragma once
// The user's appearance choices, theme files and the resolution of a choice
// into the theme the palette is derived from.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "appearance/theme.hpp"
#include "base/error.hpp"

namespace appearance::custom {

// The largest theme file read, in bytes.
inline constexpr std::size_t MAX_FILE_BYTES = 65536;
// The longest theme name, in characters.
inline constexpr std::size_t MAX_NAME_CHARS = 48;

// The choice for one mode.
struct Slot {
  std::string theme;  // empty means "Default"
  std::optional<Rgb> accent;
  std::optional<Rgb> background;  // replaces the surface with it
  std::optional<Rgb> foreground;
  std::optional<float> contrast;  // clamped to 0.5..=3.0 when applied

  friend bool operator==(const Slot&, const Slot&) = default;
};

// Where the faces come from: the system's fonts or the compiled-in Geist.
enum class Font : std::uint8_t { System = 0, Geist = 1 };

struct Custom {
  Slot light;
  Slot dark;
  Font ui_font = Font::System;
  Font code_font = Font::System;

  Custom clone() const { return *this; }
  friend bool operator==(const Custom&, const Custom&) = default;
};

// A theme read from a file; the dark flag of its theme tells its mode.
struct UserTheme {
  std::string name;  // cleaned, at most 48 characters
  ThemeColors theme;

  friend bool operator==(const UserTheme&, const UserTheme&) = default;
};

// ---- Theme files -----------------------------------------------------------

// Reads a theme file's text. Errors are finished sentences for the user:
// "That theme file is too large.", "That isn't a theme file: {}." or
// "The theme needs a name.". Pure.
base::Result<UserTheme> parse(std::string_view text);

// The text of a theme file for the theme under that name. Pure, total.
// (Named export_theme: `export` is a keyword here.)
std::string export_theme(std::string_view name, const ThemeColors& theme);

// Whether a built-in theme or a user theme of that mode already has the name.
bool name_taken(std::string_view name, bool dark, std::span<const UserTheme> user_themes);
// A name no theme of that mode has yet ("Nord 2", ...), or the name itself
// when every variant up to 999 is taken.
std::string unique_name(std::string_view name, bool dark, std::span<const UserTheme> user_themes);
// The stem of a file name for the theme: "tokyo-night"; "theme" when nothing is left.
std::string file_stem(std::string_view name);

// ---- Choices and resolution ------------------------------------------------

// The theme for one mode's slot: built-in themes of the mode first, then the
// user themes, else the mode's Default; then the slot's overrides. Pure.
ThemeColors resolve(const Slot& slot, bool dark, std::span<const UserTheme> user_themes);

// JSON of the preferences. Reading is tolerant of absent keys and strict
// about content; writing gives every key in the stored order.
base::Result<Custom> custom_from_json(const nlohmann::json& value);
base::Result<Slot> slot_from_json(const nlohmann::json& value);
base::Result<Font> font_from_json(const nlohmann::json& value);
base::Result<Mode> mode_from_json(const nlohmann::json& value);
nlohmann::ordered_json to_json(const Custom& c);
nlohmann::ordered_json to_json(const Slot& s);
nlohmann::ordered_json to_json(Font f);
nlohmann::ordered_json to_json(Mode m);
std::string_view font_name(Font f);  // "system", "geist"

// A JSON number as single precision; beyond its range it is infinite.
float to_f32(double v);

// The shortest decimal that reads back to the same single-precision value,
// always with a fractional part ("1.0", "1.6", "2.35").
std::string format_contrast(float v);
// A JSON number holding that decimal, or null when the value is not finite.
nlohmann::ordered_json contrast_json(std::optional<float> v);

}  // namespace appearance::custom
