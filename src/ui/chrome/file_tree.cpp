// The Files tab: the workspace folder's path with a Refresh button, then the
// folder's files as a collapsible tree whose rows are virtualised.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/chrome/panels.hpp"
#include "ui/chrome/draw.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::chrome {

// Draws the whole tab in one pass each frame. tree_rows turns the file list and the set of open
// folders into a flat list of rows, and visible_rows picks those to draw and reports hover and
// clicks for each. The loop only records a click; it is acted on after the last row, so
// open_folders_ stays as it was when the rows were built. A folder toggled here therefore changes
// the tree on the next frame.
void Panels::file_tree() {
  using paint::Family;
  using icons::Icon;
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::filesystem::path& root = host_.workspace().root;

  // Header: the folder's path and Refresh.
  ImGui::Dummy(ImVec2(0, 6));
  {
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float h = 24.0f, cy = mn.y + h / 2;
    // The left edge of a 24-wide button kept 10 in from the right: with mn.x at 0 and w at 260 it
    // spans 226 to 250, and the path ends 4 before it, at 222.
    const float bx = mn.x + w - 10 - 24;
    ImGui::SetCursorScreenPos(ImVec2(bx, cy - 12));
    if (widgets::icon_button(Icon::RotateCcw, false, "Refresh", 24.0f).clicked) host_.refresh_files();
    const ImVec2 smin(mn.x + 18, cy - 10), smax(bx - 4, cy + 10);
    const std::string path = chrome::shown_name(root.native());
    const bool cut = widgets::path_fit(dl, path, Family::Medium, 11.5f, t.text_faint, smin.x, cy, smax.x - smin.x);
    // The path is painted, not an ImGui item, so its hover is tested by hand; the window check
    // keeps the tooltip away while a popup or another window covers it.
    if (cut && chrome::pointer_in(smin, smax) && ImGui::IsWindowHovered()) widgets::set_tooltip(path);
    ImGui::SetCursorScreenPos(ImVec2(mn.x, mn.y + h));
  }
  ImGui::Dummy(ImVec2(0, 2));

  const std::vector<std::string>& files = host_.files();
  const std::vector<chrome::TreeRow> rows = chrome::tree_rows(files, open_folders_);
  std::optional<std::string> clicked_folder, clicked_file;
  for (const auto& vr : widgets::visible_rows(rows.size(), "file-row", 28.0f)) {
    const chrome::TreeRow& row = rows[vr.index];
    const ImVec2 R0 = vr.min, R1 = vr.max;
    const float cy = (R0.y + R1.y) / 2;
    const float l = R0.x + 10, r = R1.x - 10;
    if (vr.response.hovered) dl->AddRectFilled(ImVec2(l, R0.y + 1), ImVec2(r, R1.y - 1), t.fill_hover, 7.0f);
    float x = l + 6;
    for (unsigned k = 0; k < row.depth; ++k) {
      // One guide line per ancestor level, 14 apart, drawn the row's full height so it joins those
      // of its neighbours. The half pixel keeps a 1-wide line on one pixel column: with x at 16
      // and k at 1, lx is 38.5.
      const float lx = std::floor(x + 8 + 14.0f * float(k)) + 0.5f;
      dl->AddLine(ImVec2(lx, R0.y), ImVec2(lx, R1.y), t.line, 1.0f);
    }
    x += 14.0f * float(row.depth);
    const std::string_view base = chrome::base_name(row.path);
    Icon type;
    if (row.folder) {
      const bool open = open_folders_.contains(row.path);
      icons::paint_sized(dl, ImVec2(x + 2, cy - 6), ImVec2(x + 14, cy + 6), open ? Icon::ChevronDown : Icon::ChevronRight,
                         t.text_faint, 12.0f);
      type = open ? Icon::FolderOpen : Icon::Folder;
    } else {
      type = chrome::is_code_file(base) ? Icon::FileCode : Icon::FileText;
    }
    icons::paint_sized(dl, ImVec2(x + 17, cy - 7), ImVec2(x + 31, cy + 7), type, t.text_faint, 14.0f);
    const std::string name = chrome::shown_name(base);
    const bool cut = widgets::text_fit(dl, name, Family::Proportional, 13.5f, row.folder ? t.text_quiet : t.foreground,
                                       x + 36, cy, (r - 8) - (x + 36));
    spot("file:" + std::string(row.path), vr.min, vr.max);
    if (cut && vr.response.hovered) widgets::set_tooltip(name);
    // The path is copied because it is used after the loop.
    if (vr.response.clicked) (row.folder ? clicked_folder : clicked_file) = std::string(row.path);
  }
  if (clicked_folder) {
    if (auto it = open_folders_.find(*clicked_folder); it != open_folders_.end())
      open_folders_.erase(it);
    else
      open_folders_.insert(*clicked_folder);
  }
  if (clicked_file) host_.open_file(*clicked_file);
}

}  // namespace ui::chrome
