#pragma once
// Draws the SVG text of one avatar layer into a square bitmap.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace avatar {

// Largest side of a bitmap; larger requests are reduced to it.
inline constexpr std::uint32_t kMaxRasterSize = 2048;

// n x n pixels (n = size, 1 when size is 0, at most kMaxRasterSize) of four
// bytes red, green, blue, alpha with the colours premultiplied by alpha, rows
// top to bottom, no padding. The document is scaled by n over its width.
// None when the text cannot be read as SVG.
std::optional<std::vector<std::uint8_t>> rasterize(std::string_view svg, std::uint32_t size);

}  // namespace avatar
