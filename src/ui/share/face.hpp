#pragma once
// A person's face where sharing shows people (top bar, popover, cursors),
// drawn by the avatar painter.
#include <imgui.h>

#include <string_view>

namespace ui::share {

// The face of an avatar key centred at `c`, radius `size`.
void paint_face(ImDrawList* dl, std::string_view key, ImVec2 c, float size);
// The colour of an avatar key, opaque.
ImU32 face_color(std::string_view key);

}  // namespace ui::share
