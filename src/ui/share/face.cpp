#include "ui/share/face.hpp"

#include "avatar/registry.hpp"
#include "ui/avatar/paint.hpp"

namespace ui::share {

ImU32 face_color(std::string_view key) {
  auto c = ::avatar::registry::color(key);
  return IM_COL32(c[0], c[1], c[2], 255);
}

void paint_face(ImDrawList* dl, std::string_view key, ImVec2 c, float size) {
  // The painter's figure spans 2.6 × its size: a face of radius `size`.
  ui::avatar::paint(dl, key, c.x, c.y, size / 1.3f);
}

}  // namespace ui::share
