#pragma once
// Colour texts of avatars: "#rrggbb" in lower-case hexadecimal.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace avatar::color {

using Rgb = std::array<std::uint8_t, 3>;

// "#rgb" or "#rrggbb" of either letter case, with js_space trimmed from both
// ends, as "#rrggbb" in lower case; none for anything else.
std::optional<std::string> parse_hex(std::string_view text);

// Red, green and blue of "#" + a hexadecimal number (one optional "+" after
// the "#") that fits in 32 bits; black for anything else.
Rgb rgb(std::string_view text);

// "#rrggbb" of three channel bytes, lower case.
std::string to_hex(Rgb c);

// WCAG 2 contrast ratio of two colour texts (read by rgb), from 1 to 21.
double contrast(std::string_view a, std::string_view b);

}  // namespace avatar::color
