// Drawing helpers the panels share.
#include "ui/chrome/draw.hpp"

#include <imgui_internal.h>

#include "ui/avatar/paint.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/line_field.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::chrome {

// `None` gives 0, a fully transparent colour. The switch has no default, and the last return
// covers a value outside the enum.
ImU32 dot_colour(Dot d) {
  const auto t = paint::tones();
  switch (d) {
    case Dot::None: return 0;
    case Dot::Faint: return t.text_faint;
    case Dot::Accent: return t.accent;
    case Dot::Green: return t.green;
    case Dot::Red: return t.red;
    case Dot::Amber: return t.amber;
  }
  return t.text_faint;
}

bool name_field(const char* id, std::string& text, ImVec2 min, ImVec2 max) {
  const ImGuiID fid = ImGui::GetID(id);
  // The focus request applies to the next widget submitted, so it must come before the field. It
  // is repeated each frame until the field is active, so a caller has to stop calling this once it
  // returns true, or the field takes the keyboard back.
  if (ImGui::GetActiveID() != fid) ImGui::SetKeyboardFocusHere();
  const widgets::LineFieldLook look{13.5f, paint::tones().foreground, true};
  return widgets::line_field(id, text, min, max, look, ImGuiInputTextFlags_AutoSelectAll).lost_focus;
}

void paint_face(ImDrawList* dl, std::string_view key, ImVec2 centre, float size) {
  ui::avatar::paint(dl, key, centre.x, centre.y, size);
}

void text_left(ImDrawList* dl, paint::Family f, float size, ImVec2 at, ImU32 col, std::string_view s) {
  // The measured height turns the vertical centre into a top edge: text 16 high at y 100 starts at
  // 92.
  const ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  ImFont* font = paint::font(f, size);
  theme::note_text(font, s);  // a character the atlas lacks comes in a later frame
  theme::add_text(dl, font, size, ImVec2(at.x, at.y - ts.y / 2), col, s);
}

void text_centred(ImDrawList* dl, paint::Family f, float size, ImVec2 at, ImU32 col, std::string_view s) {
  const ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  ImFont* font = paint::font(f, size);
  theme::note_text(font, s);
  // Both axes are shifted by half the measured size, so text 40 wide at x 100 starts at 80.
  theme::add_text(dl, font, size, ImVec2(at.x - ts.x / 2, at.y - ts.y / 2), col, s);
}

bool pointer_in(ImVec2 min, ImVec2 max) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The right and bottom edges lie outside, so touching rectangles never both contain the pointer.
  return ImGui::IsMousePosValid() && m.x >= min.x && m.x < max.x && m.y >= min.y && m.y < max.y;
}

}  // namespace ui::chrome
