/*
 * Turns the stored theme choices into the ThemeColors for one mode, converts those choices from
 * and to JSON, and gives themes unused names and plain ASCII file stems. Reading works from the
 * outside in: custom_from_json hands each part to the slot and font readers and stops at the first
 * error. A contrast may be kept out of range or even infinite, because its limits apply only in
 * resolve.
 */
#include "appearance/custom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "appearance/text.hpp"

namespace appearance::custom {

namespace {

float clamp_contrast(float v) { return std::clamp(v, 0.5f, 3.0f); }

using Json = nlohmann::json;

std::string_view type_name(const Json& v) { return v.type_name(); }

// Null succeeds with an empty optional, meaning no override, while a wrong type or an unreadable
// string is an error.
base::Result<std::optional<Rgb>> optional_colour(const Json& v, std::string_view key) {
  if (v.is_null()) return std::optional<Rgb>{};
  if (!v.is_string())
    return base::fail(base::ErrorKind::Invalid,
                      fmt::format("invalid type for \"{}\": {}, expected a colour string", key, type_name(v)));
  const auto& s = v.get_ref<const std::string&>();
  auto c = Rgb::parse_hex(s);
  if (!c) return base::fail(base::ErrorKind::Invalid, not_a_colour_message(s));
  return std::optional<Rgb>{*c};
}

}  // namespace

// ---- Names -----------------------------------------------------------------

bool name_taken(std::string_view name, bool dark, std::span<const UserTheme> user_themes) {
  // Names are compared within one mode, so a light and a dark theme may share one.
  if (find_builtin(name, dark)) return true;
  return std::ranges::any_of(user_themes, [&](const UserTheme& t) {
    return t.theme.dark == dark && same_name(t.name, name);
  });
}

std::string unique_name(std::string_view name, bool dark, std::span<const UserTheme> user_themes) {
  if (!name_taken(name, dark, user_themes)) return std::string(name);
  for (int n = 2; n <= 999; ++n) {
    const std::string suffix = fmt::format(" {}", n);
    // The suffix is ASCII, so its bytes count as characters: " 2" cuts the base to 46 and " 100"
    // to 44, which keeps each candidate within 48. Trimming avoids two spaces when the cut falls
    // just after a word.
    std::string candidate(text::trim_end(text::first_chars(name, MAX_NAME_CHARS - suffix.size())));
    candidate += suffix;
    if (!name_taken(candidate, dark, user_themes)) return candidate;
  }
  return std::string(name);
}

// Runs of other characters collapse into one dash and none is written at the start, so "  Tokyo --
// Night!" gives "tokyo-night". Different names can share a stem: "Nord 2" and "nord-2" both give
// "nord-2".
std::string file_stem(std::string_view name) {
  std::string out;
  auto push_dash = [&] {
    if (!out.empty() && out.back() != '-') out.push_back('-');
  };
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = text::next_char(name, i);
    // Only three characters lower-case into ASCII letters: A-Z, the dotted
    // capital I (into "i" and a combining dot) and the Kelvin sign.
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else if (c == 0x0130) {
      out.push_back('i');
      push_dash();
    } else if (c == 0x212A) {
      out.push_back('k');
    } else {
      push_dash();
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) return "theme";
  return out;
}

// ---- Resolution ------------------------------------------------------------

ThemeColors resolve(const Slot& slot, bool dark, std::span<const UserTheme> user_themes) {
  const std::string_view wanted = slot.theme.empty() ? std::string_view("Default") : std::string_view(slot.theme);
  // Starting from the default gives a complete theme even when the wanted name matches nothing.
  ThemeColors t = default_theme(dark);
  if (const auto* b = find_builtin(wanted, dark)) {
    t = b->theme;
  } else {
    auto it = std::ranges::find_if(user_themes, [&](const UserTheme& u) {
      return u.theme.dark == dark && same_name(u.name, wanted);
    });
    if (it != user_themes.end()) t = it->theme;
  }
  t.dark = dark;
  // The foreground goes first because derived_surface mixes a dark theme's new surface from
  // t.foreground; in the other order it would use the replaced text colour. A foreground override
  // alone leaves the surface as it is.
  if (slot.foreground) t.foreground = *slot.foreground;
  if (slot.background) {
    t.background = *slot.background;
    t.surface = derived_surface(t.background, t.foreground, dark);
  }
  if (slot.accent) t.accent = *slot.accent;
  // A NaN or infinite contrast is skipped, not clamped, so the theme's own value stays; 5.0
  // becomes 3.0 and 0.1 becomes 0.5.
  if (slot.contrast && std::isfinite(*slot.contrast)) t.contrast = clamp_contrast(*slot.contrast);
  return t;
}

// ---- JSON of the choices ---------------------------------------------------

std::string_view font_name(Font f) { return f == Font::Geist ? "geist" : "system"; }

base::Result<Font> font_from_json(const Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "system") return Font::System;
    if (s == "geist") return Font::Geist;
  }
  return base::fail(base::ErrorKind::Invalid, "unknown font: expected \"system\" or \"geist\"");
}

base::Result<Mode> mode_from_json(const Json& v) {
  if (v.is_string())
    if (auto m = mode_from_name(v.get_ref<const std::string&>())) return *m;
  return base::fail(base::ErrorKind::Invalid, "unknown appearance: expected \"light\", \"dark\" or \"system\"");
}

// Absent keys keep the Slot defaults. Null also means unset for the colours and the contrast, but
// fails for the theme, which must be a string.
base::Result<Slot> slot_from_json(const Json& v) {
  if (!v.is_object())
    return base::fail(base::ErrorKind::Invalid, fmt::format("invalid type: {}, expected a theme slot", type_name(v)));
  Slot s;
  if (auto it = v.find("theme"); it != v.end()) {
    if (!it->is_string())
      return base::fail(base::ErrorKind::Invalid,
                        fmt::format("invalid type for \"theme\": {}, expected a string", type_name(*it)));
    s.theme = it->get<std::string>();
  }
  for (auto [key, field] : {std::pair{"accent", &s.accent}, std::pair{"background", &s.background},
                            std::pair{"foreground", &s.foreground}}) {
    if (auto it = v.find(key); it != v.end()) *field = QM_TRY_VALUE(optional_colour(*it, key));
  }
  if (auto it = v.find("contrast"); it != v.end() && !it->is_null()) {
    if (!it->is_number())
      return base::fail(base::ErrorKind::Invalid,
                        fmt::format("invalid type for \"contrast\": {}, expected a number", type_name(*it)));
    // A number beyond float's range, such as 1e39, becomes infinity instead of an error; resolve
    // then skips it and contrast_json writes it as null.
    s.contrast = to_f32(it->get<double>());
  }
  return s;
}

base::Result<Custom> custom_from_json(const Json& v) {
  if (!v.is_object())
    return base::fail(base::ErrorKind::Invalid,
                      fmt::format("invalid type: {}, expected the theme choices", type_name(v)));
  Custom c;
  if (auto it = v.find("light"); it != v.end()) c.light = QM_TRY_VALUE(slot_from_json(*it));
  if (auto it = v.find("dark"); it != v.end()) c.dark = QM_TRY_VALUE(slot_from_json(*it));
  if (auto it = v.find("ui_font"); it != v.end()) c.ui_font = QM_TRY_VALUE(font_from_json(*it));
  if (auto it = v.find("code_font"); it != v.end()) c.code_font = QM_TRY_VALUE(font_from_json(*it));
  return c;
}

std::string format_contrast(float v) {
  std::string s = fmt::format("{}", v);  // shortest round trip for float
  // fmt prints 1.0f as "1", which gets ".0" here. Exponent forms such as "1e+20" stay as they are,
  // and the finite test does the same for "inf" and "nan".
  if (s.find_first_of(".eE") == std::string::npos && std::isfinite(v)) s += ".0";
  return s;
}

nlohmann::ordered_json contrast_json(std::optional<float> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  // Through the shortest decimal, so that 1.6f is written "1.6", not as the
  // double nearest to the float.
  return std::strtod(format_contrast(*v).c_str(), nullptr);
}

nlohmann::ordered_json to_json(Font f) { return std::string(font_name(f)); }
nlohmann::ordered_json to_json(Mode m) { return std::string(mode_name(m)); }

nlohmann::ordered_json to_json(const Slot& s) {
  auto colour = [](const std::optional<Rgb>& c) -> nlohmann::ordered_json {
    if (!c) return nullptr;
    return c->to_hex();
  };
  // ordered_json keeps insertion order, so these assignments set the order of the written keys;
  // plain json would sort them.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["theme"] = s.theme;
  j["accent"] = colour(s.accent);
  j["background"] = colour(s.background);
  j["foreground"] = colour(s.foreground);
  j["contrast"] = contrast_json(s.contrast);
  return j;
}

nlohmann::ordered_json to_json(const Custom& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["light"] = to_json(c.light);
  j["dark"] = to_json(c.dark);
  j["ui_font"] = to_json(c.ui_font);
  j["code_font"] = to_json(c.code_font);
  return j;
}

}  // namespace appearance::custom

namespace appearance::custom {
float to_f32(double v) {
  // Converting a double outside float's range is undefined in C++, so both limits are tested
  // before the cast.
  constexpr double kMax = 3.4028234663852886e38;  // the largest finite float
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}
}  // namespace appearance::custom
