// What the panels show of sharing, accounts and self-update. Sharing and the
// account menu are not part of this build yet: until they are, each function
// here answers for the signed-out, not-sharing, nobody-else case, and is the
// one place those parts fill in.
#include <imgui.h>

#include "ui/app.hpp"
#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace ui {

chrome::Sharing App::sharing_state() const { return {}; }

std::optional<std::vector<chrome::Participant>> App::people() const { return std::nullopt; }

std::string App::peer_face(std::uint32_t) const { return "offline"; }

std::uint32_t App::own_peer_id() const { return 0; }

void App::jump_to_peer(std::uint32_t) {}

void App::host_canvas() { push_toast("Couldn't host: sharing isn't part of this build yet.", 2); }

void App::leave_session() {}

bool App::update_on_offer() const { return false; }

void App::update_chip(float, float) {}

void App::account_menu(bool clicked, ImVec2 min, ImVec2 max) {
  // A menu anchored to the footer, as wide as it (at least 240), closed only
  // by a click outside it.
  const char* id = "##account-menu";
  if (clicked) {
    if (ImGui::IsPopupOpen(id))
      ImGui::CloseCurrentPopup();
    else
      ImGui::OpenPopup(id);
  }
  const float w = std::max(max.x - min.x, 240.0f);
  ImGui::SetNextWindowSize(ImVec2(w, 0));
  ImGui::SetNextWindowPos(ImVec2(min.x, min.y - 4), ImGuiCond_Always, ImVec2(0, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (ImGui::BeginPopup(id)) {
    const auto user = services.account ? services.account->user() : std::nullopt;
    std::string who = !user ? std::string("Not signed in")
                      : user->email ? *user->email
                      : !user->name.empty() ? user->name
                                            : std::string("Signed in");
    widgets::menu_heading(who);
    widgets::menu_divider();
    if (widgets::menu_row(widgets::kNoIcon, "Settings", "Ctrl+,").clicked) {
      ImGui::CloseCurrentPopup();
      open_settings();
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}

}  // namespace ui
