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

inline constexpr std::uint16_t kMinCols = 10, kMaxCols = 500;
inline constexpr std::uint16_t kMinRows = 3, kMaxRows = 300;

struct GridSize {
  std::uint16_t cols = 0, rows = 0;
  friend bool operator==(const GridSize&, const GridSize&) = default;
};

inline GridSize grid_size(float width, float height) {
  float cols = std::floor((width - 28.0f) / kCellWidth);
  float rows = std::floor((height - 56.0f) / kLineHeight);
  // NaN compares false everywhere: fall to the minimum.
  cols = cols >= float(kMinCols) ? std::min(cols, float(kMaxCols)) : float(kMinCols);
  rows = rows >= float(kMinRows) ? std::min(rows, float(kMaxRows)) : float(kMinRows);
  return {std::uint16_t(cols), std::uint16_t(rows)};
}

// A size from elsewhere (another computer's card) brought within the same
// limits, so a screen is never allocated larger than a card can be.
inline GridSize clamp_grid(std::uint16_t cols, std::uint16_t rows) {
  return {std::clamp(cols, kMinCols, kMaxCols), std::clamp(rows, kMinRows, kMaxRows)};
}

}  // namespace term
