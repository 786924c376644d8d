#pragma once
// Pieces of avatar SVG markup. Ids are written with the placeholder P
// (U+0001) before their one-letter suffix; render gives them their prefix
// once the whole document is known.
#include <string>
#include <string_view>
#include <vector>

#include "avatar/resolve.hpp"

namespace avatar::draw {

inline constexpr char P = '\x01';

struct Stop {
  std::string_view color;
  double offset;
  double opacity;
};

// The stop elements, offsets and opacities written without rounding.
std::string stops(const std::vector<Stop>& list);

// The material markup drawn inside the body clip, over the body colour.
std::string material_svg(const Avatar& a, std::string_view outline);

// Both eyes of the avatar in ink `ink`, centred on eye_y with scale s.
std::string eyes_svg(const Avatar& a, double eye_y, double s, std::string_view ink);

}  // namespace avatar::draw
