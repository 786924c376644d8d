#pragma once
// The SVG document of an avatar in a 100 x 100 box: the still picture (layer
// All) or one of the layers that the painter rasterises and moves apart.
// No animation is written into the document.
#include <optional>
#include <string>

#include "avatar/kinds.hpp"
#include "avatar/resolve.hpp"

namespace avatar {

struct RenderOptions {
  std::optional<double> size{};        // width and height in pixels, clamped to 1..4096
  std::optional<std::string> title{};  // accessible name; empty counts as absent
  Layer layer = Layer::All;
};

// The complete document; never fails. Identical avatars and options give
// byte-identical documents, whose ids carry a prefix hashed from the content.
std::string render(const Avatar& avatar, const RenderOptions& options = {});

}  // namespace avatar
