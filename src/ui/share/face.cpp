#include "ui/share/face.hpp"

#include "avatar/registry.hpp"
#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace ui::share {

ImU32 face_color(std::string_view key) {
  auto c = avatar::registry::color(key);
  return IM_COL32(c[0], c[1], c[2], 255);
}

void paint_face(ImDrawList* dl, std::string_view key, ImVec2 c, float size) {
  dl->AddCircleFilled(c, size, face_color(key), 24);
  // The display name follows the key's last U+0003, when it has one.
  std::string_view name = key;
  if (auto cut = key.rfind('\x03'); cut != std::string_view::npos) name = key.substr(cut + 1);
  const std::string first = widgets::first_upper(name);
  const float fs = size * 1.05f;
  ImVec2 ts = paint::text_size(paint::Family::Semibold, fs, first.data(), first.data() + first.size());
  dl->AddText(paint::font(paint::Family::Semibold, fs), fs, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2),
              IM_COL32(255, 255, 255, 235), first.data(), first.data() + first.size());
}

}  // namespace ui::share
