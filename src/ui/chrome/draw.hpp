#pragma once
// Drawing helpers the panels share: the status dot's colour, the in-place name
// field, a person's face, and plain text.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/chrome/rules.hpp"
#include "ui/kit/paint.hpp"

namespace ui::chrome {

ImU32 dot_colour(Dot d);

// An in-place, frameless, single-line name field over [min, max] at 13.5. It
// asks for the keyboard whenever it lacks it; true once the editing ended
// (Enter, Escape or a click elsewhere took the focus away).
bool name_field(const char* id, std::string& text, ImVec2 min, ImVec2 max);

// A person's face by avatar key, centred, spanning 2.6 × size.
void paint_face(ImDrawList* dl, std::string_view key, ImVec2 centre, float size);

// Text anchored at its left edge and vertical centre.
void text_left(ImDrawList* dl, paint::Family f, float size, ImVec2 at, ImU32 col, std::string_view s);
// Text centred on a point.
void text_centred(ImDrawList* dl, paint::Family f, float size, ImVec2 at, ImU32 col, std::string_view s);

// Whether the pointer lies inside the rectangle (whatever widget is on top).
bool pointer_in(ImVec2 min, ImVec2 max);

}  // namespace ui::chrome
