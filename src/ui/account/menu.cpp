// The account menu that the sidebar's profile footer opens: who is signed in,
// Settings and Sign out.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/account/accounts.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/update/chip.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::accounts {

void Accounts::menu(bool clicked, ImVec2 min, ImVec2 max) {
  // Anchored to the footer, as wide as it (at least 240), closed by a click
  // outside it or by choosing a row.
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
    const auto user = service_ ? service_->user() : std::nullopt;
    const std::string who = user && user->email ? *user->email : std::string("Signed in");
    // The header only senses the pointer: a shortened address shows whole on hover.
    const float row_w = ImGui::GetContentRegionAvail().x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(row_w, 32.0f));
    const bool hovered = ImGui::IsItemHovered();
    const bool cut = widgets::text_fit(ImGui::GetWindowDrawList(), who, paint::Family::Proportional, 11.5f,
                                       paint::tones().text_faint, p.x + 10.0f, p.y + 16.0f, row_w - 20.0f);
    if (cut && hovered) widgets::set_tooltip(who);
    widgets::menu_divider();
    const widgets::Response settings = widgets::menu_row(icons::Icon::Settings, "Settings", keys::shortcut_text(keys::Action::ToggleSettings));
    spot("account-menu:Settings", settings.min, settings.max);
    if (settings.clicked) {
      ImGui::CloseCurrentPopup();
      host_.open_settings();
    }
    const widgets::Response leave = widgets::menu_row(icons::Icon::LogOut, "Sign out", "");
    spot("account-menu:Sign out", leave.min, leave.max);
    if (leave.clicked) {
      ImGui::CloseCurrentPopup();
      ask_.wanted = true;
    }
    ImGui::EndPopup();
  }
  ask_.min = min;
  ask_.max = max;
  ImGui::PopStyleVar();
}

}  // namespace ui::accounts
