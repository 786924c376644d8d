#pragma once
// The fixed part of the 256-colour palette: the 6x6x6 colour cube (16-231)
// and the grey ramp (232-255). Entries 0-15 come from the theme.
#include <cstdint>

namespace term {

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// For index >= 16; entries below 16 are the theme's, this returns black.
constexpr Rgb8 indexed_rgb(std::uint8_t index) {
  if (index < 16) return {};
  if (index >= 232) {
    auto v = std::uint8_t(8 + 10 * (index - 232));
    return {v, v, v};
  }
  int n = index - 16;
  auto level = [](int c) { return std::uint8_t(c == 0 ? 0 : 55 + 40 * c); };
  return {level(n / 36), level((n / 6) % 6), level(n % 6)};
}

}  // namespace term
