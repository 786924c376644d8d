/*
 * Turns SVG text into RGBA bytes: clamps the side, lets svg::render fill a buffer of ARGB words,
 * then reorders each word into four bytes.
 */
#include "avatar/rasterize.hpp"

#include <algorithm>

#include "avatar/svg.hpp"

namespace avatar {

std::optional<std::vector<std::uint8_t>> rasterize(std::string_view svg, std::uint32_t size) {
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 1, kMaxRasterSize);
  if (svg.empty()) return std::nullopt;
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(n) * n);
  if (!svg::render(svg, n, svg::Placement::ScaleToWidth, argb.data())) return std::nullopt;

  // Premultiplied ARGB in native-endian 32-bit words.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4);
  std::uint8_t* dst = out.data();
  // Shifts act on the word's value, so host byte order does not matter: 0x80402010 becomes 40 20
  // 10 80.
  for (const std::uint32_t v : argb) {
    *dst++ = static_cast<std::uint8_t>(v >> 16);
    *dst++ = static_cast<std::uint8_t>(v >> 8);
    *dst++ = static_cast<std::uint8_t>(v);
    *dst++ = static_cast<std::uint8_t>(v >> 24);
  }
  return out;
}

}  // namespace avatar
