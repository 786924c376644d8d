/*
 * Wraps the toolkit's popup so that its style pushes are popped whether or not it shows, while the
 * body and EndPopup run only when it does.
 */
#include "ui/kit/popup_menu.hpp"

#include <imgui.h>

namespace ui::widgets {

bool popup_menu(const char* id, bool open, bool rows_touch, const std::function<void()>& body) {
  if (open) ImGui::OpenPopup(id);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  if (rows_touch) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const bool shown = ImGui::BeginPopup(id);
  if (shown) {
    body();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(rows_touch ? 2 : 1);
  return shown;
}

}  // namespace ui::widgets
