// The profile footer at the sidebar's foot and the workspace menu that the
// sidebar's workspace row opens.
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "base/channel.hpp"
#include "platform/open.hpp"
#include "ui/chrome/panels.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/chrome/draw.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/store/persist.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::chrome {

namespace {
// Why a folder shown in the file manager didn't open, sent by the opener's
// reaper thread; the footer, drawn every frame, turns them into toasts.
const std::shared_ptr<base::Channel<std::string>>& open_failures() {
  static const auto failures = std::make_shared<base::Channel<std::string>>();
  return failures;
}
}  // namespace

void Panels::profile_footer() {
  while (auto failed = open_failures()->try_recv()) host_.toast(std::move(*failed), toast::Level::Error);
  using paint::Family;
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 R0 = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 R1(R0.x + w, R0.y + 56);
  const float cy = (R0.y + R1.y) / 2;

  // The gear first, so that it, not the footer, takes a press on it.
  const ImVec2 gc(R1.x - 30, cy);
  const ImVec2 gmin(gc.x - 14, gc.y - 14), gmax(gc.x + 14, gc.y + 14);
  ImGui::SetCursorScreenPos(gmin);
  const bool gear = ImGui::InvisibleButton("##settings-gear", ImVec2(28, 28));
  const bool gear_hov = ImGui::IsItemHovered();
  if (gear_hov) widgets::set_tooltip(keys::with_shortcut("Settings", keys::Action::ToggleSettings));
  // No overlap is allowed on the gear: the footer, submitted after it, must
  // not take the hover (and with it the press) from it.
  ImGui::SetCursorScreenPos(R0);
  const bool clicked = ImGui::InvisibleButton("##profile-footer", ImVec2(w, 56), ImGuiButtonFlags_AllowItemOverlap);
  // The footer's part left of the gear, where a press opens the account menu.
  spot("profile-footer", R0, ImVec2(gmin.x - 2, R1.y));
  spot("settings-gear", gmin, gmax);
  const bool hov = ImGui::IsItemHovered() && !gear_hov;
  if (hov) ImGui::SetTooltip("Your account");
  if (hov || gear_hov)
    dl->AddRectFilled(ImVec2(R0.x + 10, R0.y + 6), ImVec2(R1.x - 10, R1.y - 6), t.fill_hover, 8.0f);
  if (gear_hov) dl->AddRectFilled(gmin, gmax, t.fill, 7.0f);
  icons::paint_sized(dl, ImVec2(gmin.x + 6, gmin.y + 6), ImVec2(gmax.x - 6, gmax.y - 6), icons::Icon::Settings,
                     gear_hov ? t.foreground : t.text_quiet, 16.0f);
  if (gear) host_.open_settings();
  host_.account_menu(clicked && !gear_hov, R0, R1);

  dl->AddLine(ImVec2(R0.x + 14, R0.y + 0.5f), ImVec2(R1.x - 14, R0.y + 0.5f), t.line, 1.0f);
  chrome::paint_face(dl, host_.my_name(), ImVec2(R0.x + 30, cy), 13.0f);
  widgets::text_fit(dl, chrome::shown_name(host_.my_name()), Family::Medium, 13.5f, t.foreground, R0.x + 52, cy - 8,
                    (R1.x - 50) - (R0.x + 52));
  const chrome::StatusLine line = chrome::footer_status(sharing_state());
  dl->AddCircleFilled(ImVec2(R0.x + 55, cy + 9), 3.0f, chrome::dot_colour(line.dot), 12);
  widgets::text_fit(dl, line.text, Family::Proportional, 11.5f, t.text_quiet, R0.x + 63, cy + 9,
                    (R1.x - 50) - (R0.x + 63));
}

void Panels::workspace_menu() {
  using paint::Family;
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const std::filesystem::path& root = host_.workspace().root;

  // Header: the folder's badge, name and full path.
  {
    const std::string name = chrome::folder_name(root);
    const ImVec2 R0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 48));
    const float cy = R0.y + 24, right = R0.x + w - 10;
    widgets::badge(dl, ImVec2(R0.x + 8, cy - 15), ImVec2(R0.x + 38, cy + 15), name);
    widgets::text_fit(dl, name, Family::Medium, 13.5f, t.foreground, R0.x + 48, cy - 8, right - (R0.x + 48));
    widgets::path_fit(dl, chrome::shown_name(root.native()), Family::Proportional, 11.5f, t.text_faint,
                      R0.x + 48, cy + 9, right - (R0.x + 48));
  }
  widgets::menu_divider();
  if (widgets::menu_row(icons::Icon::FolderOpen, "Open folder\xE2\x80\xA6", keys::shortcut_text(keys::Action::PickWorkspace)).clicked) {
    ImGui::CloseCurrentPopup();
    host_.pick_workspace();
    return;
  }
  if (widgets::menu_row(icons::Icon::AppWindow, "Show in file manager", "").clicked) {
    ImGui::CloseCurrentPopup();
    // xdg-open with the folder as its only argument, no shell; when nothing
    // opens the folder, a toast says so rather than leave the click unanswered.
    platform::open_reporting(root.string(),
                             [failures = open_failures(), waker = host_.ctx().waker()](base::Status done) {
                               if (done) return;
                               failures->try_send(done.error().message);
                               waker.wake();
                             });
    return;
  }
  if (!recent_) recent_ = persist::recent_folders();
  const std::vector<std::filesystem::path> recent = chrome::recent_rows(*recent_, root);
  if (recent.empty()) {
    ImGui::Dummy(ImVec2(0, 2));
    return;
  }
  widgets::menu_divider();
  widgets::menu_heading("Recent");
  std::optional<std::filesystem::path> chosen;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    const auto& folder = recent[i];
    std::string name = chrome::folder_name_or_empty(folder);
    const std::string path = chrome::shown_name(folder.native());
    if (name.empty()) name = path;
    ImGui::PushID(int(i));
    const ImVec2 R0 = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##recent", ImVec2(w, 40));
    const bool hov = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 R1(R0.x + w, R0.y + 40);
    spot("recent:" + std::to_string(i), R0, R1);
    const float cy = R0.y + 20, right = R1.x - 10;
    if (hov) dl->AddRectFilled(R0, R1, t.fill_hover, 7.0f);
    widgets::badge(dl, ImVec2(R0.x + 8, cy - 11), ImVec2(R0.x + 30, cy + 11), name);
    widgets::text_fit(dl, name, Family::Proportional, 13.5f, t.foreground, R0.x + 40, cy - 7.5f, right - (R0.x + 40));
    const bool cut = widgets::path_fit(dl, path, Family::Proportional, 11.5f, t.text_faint, R0.x + 40, cy + 8.5f,
                                       right - (R0.x + 40));
    if (cut && hov) widgets::set_tooltip(path);
    if (clicked) chosen = folder;
  }
  ImGui::Dummy(ImVec2(0, 2));
  if (chosen) {
    ImGui::CloseCurrentPopup();
    host_.open_workspace(*chosen);
  }
}

}  // namespace ui::chrome
