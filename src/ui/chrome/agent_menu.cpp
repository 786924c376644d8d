// The agent menu that the dock's chevron and the sidebar's agent button open:
// the agents found on this computer and "Run a command…".
#include <imgui.h>

#include "ui/chrome/panels.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/popup_menu.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/term/agents.hpp"

namespace ui::chrome {

void Panels::agent_menu(bool clicked, ImVec2 min, ImVec2 max, const char* popup_id) {
  // A press on the anchor while the menu is open lands outside the menu,
  // which closes it; the anchor takes no press while the menu blocks it, so a
  // click on the anchor toggles.
  if (clicked) ImGui::OpenPopup(popup_id);
  constexpr float kWidth = 240.0f;
  // Below the anchor when there is room for the menu, else above it.
  const float rows = float(host_.agents().size());
  const float height = 28 + 32 * rows + 9 + 32 + 12;
  const float display_h = ImGui::GetIO().DisplaySize.y;
  const bool below = max.y + 4 + height <= display_h;
  ImGui::SetNextWindowPos(below ? ImVec2(min.x, max.y + 4) : ImVec2(min.x, min.y - 4), ImGuiCond_Always,
                          below ? ImVec2(0, 0) : ImVec2(0, 1));
  ImGui::SetNextWindowSizeConstraints(ImVec2(kWidth, 0), ImVec2(kWidth, 1e6f));
  std::optional<std::string> agent;
  bool run_command = false;
  widgets::popup_menu(popup_id, false, true, [&] {
    widgets::menu_heading("Agents on this computer");
    for (std::size_t i = 0; i < host_.agents().size(); ++i) {
      const auto& [label, command] = host_.agents()[i];
      ImGui::PushID(int(i));
      // Once detection has read the PATH, an agent not on it says so.
      const bool missing = !host_.finding_agents() && !app::on_path(command);
      if (widgets::menu_row(icons::for_agent(command), label, missing ? "not installed" : command).clicked)
        agent = command;
      ImGui::PopID();
    }
    widgets::menu_divider();
    if (widgets::menu_row(icons::Icon::SquareTerminal, "Run a command\xE2\x80\xA6", "").clicked)
      run_command = true;
    // Any click in the menu closes it, on an entry or not.
    const bool click_inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                              ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    if (agent || run_command || click_inside) ImGui::CloseCurrentPopup();
  });
  if (agent) host_.new_card(doc::Kind::Agent, *agent);
  if (run_command) open_palette("> ");
}

}  // namespace ui::chrome
