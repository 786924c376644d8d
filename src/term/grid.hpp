#pragma once
// The grid of a terminal card from its size in world units: the cell width
// and line height of the terminal text at zoom 1, less the card's margins and
// its header. Computed in single precision so every computer agrees.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace term {

inline constexpr float kCellWidth = 8.034f;
inline constexpr float kLineHeight = 17.55f;

struct GridSize {
  std::uint16_t cols = 0, rows = 0;
  friend bool operator==(const GridSize&, const GridSize&) = default;
};

inline GridSize grid_size(float width, float height) {
  float cols = std::floor((width - 28.0f) / kCellWidth);
  float rows = std::floor((height - 56.0f) / kLineHeight);
  // NaN compares false everywhere: fall to the minimum.
  cols = cols >= 10.0f ? std::min(cols, 500.0f) : 10.0f;
  rows = rows >= 3.0f ? std::min(rows, 300.0f) : 3.0f;
  return {std::uint16_t(cols), std::uint16_t(rows)};
}

}  // namespace term
