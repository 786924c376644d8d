#pragma once
// SVG rasterising through its plug-in library (librsvg and cairo), opened at
// the first call, so that those libraries are not loaded before the first
// frame. Safe to call from any thread.
#include <cstdint>
#include <string_view>

namespace avatar::svg {

enum class Placement : std::uint32_t {
  FitSquare = 0,     // fitted into the square, aspect kept and centred
  ScaleToWidth = 1,  // scaled by edge over the document's width, no size limits
};

// Draws `text` into `argb`, which holds edge x edge words of premultiplied
// ARGB in native byte order (rows top to bottom, no padding). False when the
// text cannot be read as SVG, drawing failed, or the plug-in can't be loaded.
bool render(std::string_view text, std::uint32_t edge, Placement placement, std::uint32_t* argb);

}  // namespace avatar::svg
