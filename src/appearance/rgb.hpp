#pragma once
// One opaque sRGB colour and the two small colour rules shared by theme
// files, preference overrides and palette derivation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appearance {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  // 0xrrggbb, for tables of constants.
  static constexpr Rgb hex(std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
  }

  // Reads "#rrggbb" as typed or stored: surrounding Unicode white space is
  // ignored, the number sign is optional, digits may be in either case.
  static std::optional<Rgb> parse_hex(std::string_view text);

  // "#rrggbb" in lower case: the one form every writer uses.
  std::string to_hex() const;

  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// One channel: a + (b - a) * t in single precision, rounded half away from
// zero and clamped to 0..=255.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t);
// Channel by channel with the same t.
Rgb mix(Rgb a, Rgb b, float t);

// The surface of a theme whose surface was not given or whose background was
// replaced: a dark theme lifts its background a little towards the text, a
// light theme moves it most of the way to white.
Rgb derived_surface(Rgb background, Rgb foreground, bool dark);

// WCAG 2.0 relative luminance in single precision.
float relative_luminance(Rgb c);

// The message for a string that is not a colour: the text quoted, with
// quotes, backslashes and control characters escaped.
std::string not_a_colour_message(std::string_view text);

}  // namespace appearance
