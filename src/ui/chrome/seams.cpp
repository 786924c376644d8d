// What the panels show of sharing, accounts and self-update, in one place.
// The account menu answers for the signed-out case until that part fills it in.
#include <imgui.h>

#include "ui/app.hpp"
#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace ui {

chrome::Sharing App::sharing_state() const {
  chrome::Sharing s;
  s.session = share.session.has_value();
  s.hosting = hosting();
  s.peers = share.session ? share.session->peers.size() : 0;
  s.reconnecting = share.reconnect.has_value();
  s.joining = share.joining.has_value();
  return s;
}

// The other participants of the open session, in peer id order; none without one.
std::optional<std::vector<chrome::Participant>> App::people() const {
  if (!share.session) return std::nullopt;
  std::vector<chrome::Participant> out;
  for (const auto& [id, info] : share.session->peers) out.push_back({info.name, id, info.presence.page});
  return out;
}

std::uint32_t App::own_peer_id() const { return my_peer(); }

void App::host_canvas() {
  if (auto r = host(); !r) push_toast("Couldn't host: " + r.error().message, 2);
}

void App::leave_session() { leave(); }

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
