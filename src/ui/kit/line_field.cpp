/*
 * Draws the toolkit's edit inside a matched set of font, style and colour pushes, then reads its
 * state back through the toolkit's last-item queries.
 */
#include "ui/kit/line_field.hpp"

#include <algorithm>

#include "ui/kit/paint.hpp"
#include "ui/kit/text_field.hpp"

namespace ui::widgets {

LineField line_field(const char* id, std::string& text, ImVec2 min, ImVec2 max, const LineFieldLook& look,
                     ImGuiInputTextFlags flags, const char* hint, ImGuiInputTextCallback callback, void* user_data) {
  const auto t = paint::tones();
  ImGui::SetCursorScreenPos(min);
  // Drawn at the size asked for, whatever size the nearest baked font has.
  ImFont* f = paint::font(paint::Family::Proportional, look.size);
  if (f) ImGui::PushFont(f);
  // A 13.5 point field on a face baked at 18 gets scale 0.75; without a usable face the scale
  // stays 1.
  ImGui::SetWindowFontScale(f && f->FontSize > 0 ? look.size / f->FontSize : 1.0f);
  const float h = ImGui::GetFontSize();
  // Half the spare height goes above the text: a rectangle 32 high with text 14 high gets 9, and
  // text taller than the rectangle gets 0.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::max(0.0f, (max.y - min.y - h) / 2)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  int colours = 1;
  if (!look.tinted) {
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    colours += 2;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, look.text);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, t.text_faint);
  colours += 2;
  ImGui::SetNextItemWidth(std::max(max.x - min.x, 8.0f));
  LineField e;
  e.changed = input_text(id, text, flags, hint, callback, user_data);
  // Both queries refer to the last item submitted, so no other item may come between the edit and
  // them.
  e.lost_focus = ImGui::IsItemDeactivated();
  e.focused = ImGui::IsItemActive();
  ImGui::PopStyleColor(colours);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(1.0f);
  if (f) ImGui::PopFont();
  return e;
}

}  // namespace ui::widgets
