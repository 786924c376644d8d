#pragma once
// The widget kit's single-line text field: the toolkit's edit without a
// frame of its own over a rectangle its caller paints, the text at a size in
// points and vertically centred, the hint in the faint tone. Fields that add
// rules of their own (a length cap, Escape leaving without a change, taking
// the keyboard at once) wrap it. GUI thread, inside a frame.
#include <imgui.h>

#include <string>

namespace ui::widgets {

struct LineFieldLook {
  float size = 13.5f;  // proportional text, in points
  ImU32 text = 0;      // the text's colour
  // Keeps the toolkit's hover and active fills behind the text (a field that
  // shows it is being edited); otherwise the field stays clear throughout.
  bool tinted = false;
};

struct LineField {
  bool changed = false;     // the text changed in this frame
  bool focused = false;     // has the keyboard after this frame
  bool lost_focus = false;  // gave up the keyboard in this frame
};

// `id` is the toolkit's label ("##name"); `flags`, `hint`, `callback` and
// `user_data` go to the toolkit's edit unchanged.
LineField line_field(const char* id, std::string& text, ImVec2 min, ImVec2 max, const LineFieldLook& look,
                     ImGuiInputTextFlags flags = 0, const char* hint = nullptr,
                     ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

}  // namespace ui::widgets
