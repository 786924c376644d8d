// The left sidebar: the panel with its resizable edge, the title strip, the
// workspace row, the new-card buttons, the Canvas and Files tabs with their
// scrolling body, the People and Spaces sections and the profile footer.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/chrome/panels.hpp"
#include "ui/canvas/shortcut_labels.hpp"
#include "ui/chrome/draw.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/popup_menu.hpp"
#include "ui/kit/paint.hpp"
#include "ui/store/persist.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/share/sharing.hpp"

namespace ui::chrome {

namespace {

using chrome::text_left;
using icons::Icon;
using paint::Family;

// Lays out and draws the sidebar in immediate mode: each frame submits the window, its rows and
// its popups again and acts on clicks as they are reported. The frame function reads the stored
// width, draws the contents from top to bottom, then handles the edge drag, whose new width takes
// effect on the next frame. The sections read the workspace through the host and write selections,
// new spaces and names straight back to it. Rows that change what is being listed note the request
// and carry it out after their loop.
constexpr float kMinWidth = 200.0f, kMaxWidth = 420.0f, kStartWidth = 256.0f;
constexpr float kEdge = 4.0f;  // the grab strip along the right edge
// Opening the menu and drawing it must use this same id at the same level of the id stack, or the
// popup opened is not the one drawn.
constexpr const char* kWorkspaceMenu = "##workspace-menu";

// Hashed without a window's seed, so the key is the same wherever it is asked for.
ImGuiID width_id() { return ImHashStr("sidebar-width"); }
ImGuiID edge_drag_id() { return ImHashStr("sidebar-edge-drag"); }

// Moves the cursor down by h exactly, as the callers have set the item spacing to zero.
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// A row the full available width: its rectangle, hover and click.
struct RowHit {
  ImVec2 min, max;
  // The right click is reported on the press, while the left click follows the button flags given
  // to full_row.
  bool hovered = false, clicked = false, double_clicked = false, right_clicked = false;
};
// Places an invisible button at the cursor and leaves the painting to the caller. The button also
// moves the cursor down, so rows stack by themselves. The id must be unique within the current id
// stack.
RowHit full_row(const char* id, float h, ImGuiButtonFlags flags = 0) {
  RowHit r;
  r.min = ImGui::GetCursorScreenPos();
  // ImGui asserts on an invisible button of zero width, so a squeezed row keeps one point.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  r.max = ImVec2(r.min.x + w, r.min.y + h);
  r.clicked = ImGui::InvisibleButton(id, ImVec2(w, h), flags | ImGuiButtonFlags_MouseButtonLeft);
  r.hovered = ImGui::IsItemHovered();
  // ImGui reports a double click just in the frame of the second press. This can be true when the
  // button fires on the press, as with ImGuiButtonFlags_PressedOnClick, but not when it fires on
  // release.
  r.double_clicked = r.clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // Read from the mouse directly, since the button itself is set up for the left button.
  r.right_clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  return r;
}

}  // namespace

void Panels::sidebar_frame() {
  ImGuiIO& io = ImGui::GetIO();
  // Fetched before Begin, so this is the storage of the window that is current at the call, not of
  // "##sidebar". The pointer is used again after Begin for the drag.
  ImGuiStorage* st = ImGui::GetStateStorage();
  // Clamped on reading too, so a stored value outside the limits can't reach the layout. Until a
  // drag stores a width, 256 is used.
  const float w = std::clamp(st->GetFloat(width_id(), kStartWidth), kMinWidth, kMaxWidth);
  sidebar_width_ = w;
  const auto t = paint::tones();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(w, io.DisplaySize.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, t.background_lift);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoFocusOnAppearing;
  const bool open = ImGui::Begin("##sidebar", nullptr, flags);
  // Begin has already taken these settings, so they are popped at once and don't leak into the
  // child windows and popups made inside.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (open) {
    // With no spacing between items, the row heights add up exactly to the positions worked out by
    // hand in sidebar().
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    sidebar();
    ImGui::PopStyleVar();
    // The resizable edge, laid over the panel's last points so that the
    // scrolling body under it never takes the press.
    const ImVec2 p = ImGui::GetWindowPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 mn(p.x + w - kEdge, p.y), mx(p.x + w, p.y + io.DisplaySize.y);
    // An open popup keeps the edge from reacting, so a press meant to dismiss a menu doesn't start
    // a resize.
    const bool over = chrome::pointer_in(mn, mx) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    bool dragging = st->GetBool(edge_drag_id(), false);
    if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      dragging = true;
      // Remembers where on the strip the press fell, so the edge doesn't jump to the pointer. At
      // width 256, a press at 254 stores -2, and moving to 300 gives a width of 302.
      st->SetFloat(ImHashStr("sidebar-edge-from"), io.MousePos.x - w);
    }
    // Ends the drag wherever the button is let go, on or off the strip. This comes before the
    // width is written, so the frame of the release no longer changes it.
    if (dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) dragging = false;
    st->SetBool(edge_drag_id(), dragging);
    if (over || dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // With no mouse available ImGui gives a hugely negative position, which would snap the panel
    // to its smallest width.
    if (dragging && ImGui::IsMousePosValid()) {
      const float offset = st->GetFloat(ImHashStr("sidebar-edge-from"), 0.0f);
      st->SetFloat(width_id(), std::clamp(std::round(io.MousePos.x - offset), kMinWidth, kMaxWidth));
    }
    // Half a point in from the edge, so a line one point wide covers the panel's last point.
    dl->AddLine(ImVec2(p.x + w - 0.5f, p.y), ImVec2(p.x + w - 0.5f, p.y + io.DisplaySize.y), t.line);
  }
  ImGui::End();
}

// Sections take their place from the cursor, so each one that positions items by hand puts the
// cursor back at the left, below itself, before the next begins.
void Panels::sidebar() {
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float full_w = ImGui::GetWindowSize().x;
  const float panel_h = ImGui::GetWindowSize().y;
  const ImVec2 origin = ImGui::GetWindowPos();
  const Workspace ws = host_.workspace();

  // Title strip: dragging the window, and the hide button.
  {
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + full_w, mn.y + 44);
    // The drag area stops 40 points short of the right edge, which leaves the hide button, 38 to
    // 10 points from it, to take its own presses.
    widgets::window_drag(ImVec2(mn.x + 78, mn.y), ImVec2(mx.x - 40, mx.y), "sidebar-drag");
    const float cy = (mn.y + mx.y) / 2;
    const ImVec2 c(mx.x - 24, cy + 2);
    ImGui::SetCursorScreenPos(ImVec2(c.x - 14, c.y - 14));
    const bool hide = ImGui::InvisibleButton("##hide-sidebar", ImVec2(28, 28));
    spot("hide-sidebar", c.x - 14, c.y - 14, c.x + 14, c.y + 14);
    // Asks about the last item submitted, so nothing between the button and this line may add an
    // item.
    const bool hov = ImGui::IsItemHovered();
    if (hov) {
      dl->AddRectFilled(ImVec2(c.x - 14, c.y - 14), ImVec2(c.x + 14, c.y + 14), t.fill_hover, 7.0f);
      widgets::set_tooltip(keys::with_shortcut("Hide sidebar", keys::Action::ToggleSidebar));
    }
    icons::paint_sized(dl, ImVec2(c.x - 14, c.y - 14), ImVec2(c.x + 14, c.y + 14), Icon::PanelLeft,
                       hov ? t.foreground : t.text_quiet, 16.0f);
    if (hide) host_.show_sidebar(false);
    ImGui::SetCursorScreenPos(ImVec2(mn.x, mx.y));
  }

  // The update chip, only while a release is on offer.
  if (host_.update_on_offer()) {
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    // Reserves the chip's height, so the rows below move down while it is shown and back up when
    // it goes.
    ImGui::Dummy(ImVec2(full_w, 38));
    host_.update_chip(mn.x + 14, mn.y + 19 - 3);
  }

  // Workspace row: the folder's initial, name and sharing line; opens the menu.
  {
    const std::string name = chrome::folder_name(ws.root);
    const RowHit r = full_row("##workspace-row", 46);
    spot("workspace-row", r.min.x, r.min.y, r.max.x, r.max.y);
    const float cy = (r.min.y + r.max.y) / 2;
    if (r.hovered)
      dl->AddRectFilled(ImVec2(r.min.x + 10, r.min.y + 2), ImVec2(r.max.x - 10, r.max.y - 2), t.fill_hover, 8.0f);
    icons::paint_sized(dl, ImVec2(r.max.x - 33, cy - 7), ImVec2(r.max.x - 19, cy + 7), Icon::ChevronDown,
                       t.text_faint, 14.0f);
    const ImVec2 tile(r.min.x + 18, cy - 14);
    dl->AddRectFilled(tile, ImVec2(tile.x + 28, tile.y + 28), t.fill, 8.0f);
    chrome::text_centred(dl, Family::Semibold, 14.0f, ImVec2(tile.x + 14, tile.y + 14), t.foreground,
                         chrome::initial(name));
    widgets::text_fit(dl, name, Family::Medium, 13.5f, t.foreground, r.min.x + 56, cy - 8,
                      (r.max.x - 30) - (r.min.x + 56));
    const chrome::StatusLine line = chrome::workspace_status(sharing_state());
    dl->AddCircleFilled(ImVec2(r.min.x + 59, cy + 9), 3.0f, chrome::dot_colour(line.dot), 12);
    widgets::text_fit(dl, line.text, Family::Proportional, 11.5f, t.text_quiet, r.min.x + 67, cy + 9,
                      (r.max.x - 30) - (r.min.x + 67));
    // A press while the menu is open lands outside it and only closes it
    // (the row takes no press while the menu blocks it).
    if (r.clicked) {
      // Opened before popup_menu is called below, so the list of recent folders is there by the
      // time the menu is drawn.
      ImGui::OpenPopup(kWorkspaceMenu);
      recent_ = persist::recent_folders();  // read once per opening
    }
    // The width of the row's highlight, inset by 10 on both sides. Giving it as both the smallest
    // and the largest width fixes the menu's width and leaves its height free.
    const float mw = std::max(r.max.x - r.min.x - 20, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(r.min.x + 10, r.max.y), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(mw, 0), ImVec2(mw, 1e6f));
    // Called each frame whether or not the row was clicked. A false result drops the list of
    // folders, so the next opening reads it afresh.
    if (!widgets::popup_menu(kWorkspaceMenu, false, true, [&] { workspace_menu(); })) recent_.reset();
  }

  // New-card buttons: a terminal, the agent menu, open a file.
  space(6);
  {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float avail = full_w - 10;
    // Three equal widths with two gaps of 6: a 256 wide panel gives (246 - 22) / 3, rounded down
    // to 74. The buttons then run from 10 to 244, and the rounding keeps their edges on whole
    // points.
    const float bw = std::floor((avail - 22) / 3);
    // Acted on after the loop, once the cursor is back in place. The agent button is handled
    // inside the loop, so the value 1 is not used.
    int clicked = -1;
    for (int i = 0; i < 3; ++i) {
      const ImVec2 mn(start.x + 10 + float(i) * (bw + 6), start.y);
      const ImVec2 mx(mn.x + bw, mn.y + 36);
      ImGui::SetCursorScreenPos(mn);
      // The three buttons share one label, so the index is what tells their ids apart. The same
      // goes for the tabs further down.
      ImGui::PushID(i);
      const bool pressed = ImGui::InvisibleButton("##new-card", ImVec2(bw, 36));
      ImGui::PopID();
      const bool hov = ImGui::IsItemHovered();
      dl->AddRectFilled(mn, mx, hov ? t.fill_hover : t.surface_low, 9.0f);
      // With no agents set up, an empty command is passed instead, as front() on an empty list is
      // undefined.
      const Icon icon = i == 0   ? Icon::SquareTerminal
                        : i == 1 ? icons::for_agent(host_.agents().empty() ? "" : host_.agents().front().second)
                                 : Icon::FileCode;
      icons::paint_sized(dl, mn, mx, icon, hov ? t.foreground : t.text_quiet, 16.0f);
      if (hov) {
        const std::string tip = i == 0   ? keys::with_shortcut("New terminal", keys::Action::NewTerminal)
                                : i == 1 ? std::string("New agent\xE2\x80\xA6")
                                         : keys::with_shortcut("Open a file", keys::Action::OpenFilePalette);
        widgets::set_tooltip(tip);
      }
      // The call is made on every frame and told whether the button was pressed, instead of being
      // made on a press alone.
      if (i == 1)
        agent_menu(pressed, mn, mx, "##agent-menu-sidebar");
      else if (pressed)
        clicked = i;
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 36));
    if (clicked == 0) host_.new_card(doc::Kind::Terminal, "");
    if (clicked == 2) open_palette({}, true);
  }

  // Tabs: Canvas and Files.
  space(14);
  using chrome::SidebarTab;
  // A working copy: a click changes it in the loop, and the body below reads it, so the new tab's
  // content shows in the same frame.
  SidebarTab tab = sidebar_tab_;
  {
    const ImVec2 s0 = ImGui::GetCursorScreenPos();
    const ImVec2 smin(s0.x + 10, s0.y), smax(s0.x + full_w - 10, s0.y + 30);
    dl->AddRectFilled(smin, smax, t.background, 8.0f);
    // Two points of margin on each side: at a width of 256 the track is 236 wide and each tab gets
    // 116.
    const float tw = (smax.x - smin.x - 4) / 2;
    static constexpr const char* kTabs[2] = {"Canvas", "Files"};
    for (int i = 0; i < 2; ++i) {
      const SidebarTab here = SidebarTab(i);
      const ImVec2 mn(smin.x + 2 + float(i) * tw, smin.y + 2), mx(mn.x + tw, smin.y + 28);
      ImGui::SetCursorScreenPos(mn);
      ImGui::PushID(i);
      if (ImGui::InvisibleButton("##tab", ImVec2(tw, 26))) tab = here;
      ImGui::PopID();
      spot(std::string("sidebar-tab:") + kTabs[i], mn, mx);
      const bool hov = ImGui::IsItemHovered();
      if (tab == here) dl->AddRectFilled(mn, mx, t.fill, 6.0f);
      chrome::text_centred(dl, Family::Medium, 12.5f, ImVec2((mn.x + mx.x) / 2, (mn.y + mx.y) / 2),
                           tab == here || hov ? t.foreground : t.text_quiet, kTabs[i]);
    }
    sidebar_tab_ = tab;
    ImGui::SetCursorScreenPos(ImVec2(s0.x, smax.y));
  }

  // The scrolling body, leaving 56 for the footer.
  {
    const float top = ImGui::GetCursorScreenPos().y;
    const float remaining = origin.y + panel_h - top;
    // The floor keeps the height positive in a very short window. ImGui reads a child height of
    // zero or less as "what is left", not as a size.
    const float h = std::max(remaining - 56, 80.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // Each tab has its own child id, so each keeps its own scroll position. The child stops short
    // of the grab strip on the right.
    if (ImGui::BeginChild(tab == SidebarTab::Canvas ? "##sidebar-canvas" : "##sidebar-files", ImVec2(full_w - kEdge, h), false,
                          ImGuiWindowFlags_NoNav)) {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
      if (tab == SidebarTab::Canvas) {
        if (people()) people_section();
        spaces();
        components_list();
      } else {
        file_tree();
      }
      space(12);
      ImGui::PopStyleVar();
    }
    // EndChild is due whether or not BeginChild returned true, and so is End for the window
    // itself.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }

  // The profile footer at the panel's bottom edge.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + panel_h - 56));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // Placed from the window's bottom edge instead of following the body, so it stays put whatever
  // the sections above take up.
  if (ImGui::BeginChild("##sidebar-footer", ImVec2(full_w - kEdge, 56), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    profile_footer();
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void Panels::people_section() {
  const auto list = people();
  // The caller checks this as well; the test here guards the dereferences of list below.
  if (!list) return;
  const auto t = paint::tones();
  const Workspace ws = host_.workspace();
  const share::Sharing& sharing = host_.sharing();
  space(6);
  std::vector<chrome::Participant> rows;
  // This user comes first and has no peer id, which is how the loop below tells the row apart: it
  // gets no hover fill, tooltip or jump.
  rows.push_back({host_.my_name() + " (you)", std::nullopt, ws.current().id});
  rows.insert(rows.end(), list->begin(), list->end());
  // The count includes this user's row, so two peers show as 3.
  auto [open, add] = widgets::section_header("People", unsigned(rows.size()), std::nullopt);
  (void)add;
  if (!open) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The jump waits until all rows are drawn, so the page it may change stays the same for the
  // whole list.
  std::optional<std::uint32_t> jump;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& p = rows[i];
    // All rows use the label "##person", so the index makes their ids differ.
    ImGui::PushID(int(i));
    const RowHit r = full_row("##person", 40);
    ImGui::PopID();
    const float cy = (r.min.y + r.max.y) / 2, x0 = r.min.x + 10, x1 = r.max.x - 10;
    if (p.peer && r.hovered) dl->AddRectFilled(ImVec2(x0, r.min.y + 1), ImVec2(x1, r.max.y - 1), t.fill_hover, 7.0f);
    chrome::paint_face(dl, p.peer ? sharing.peer_face(*p.peer) : host_.my_name(), ImVec2(x0 + 20, cy), 10.0f);
    widgets::text_fit(dl, chrome::shown_name(p.name), Family::Proportional, 13.5f, t.foreground, x0 + 40, cy - 7.5f,
                      x1 - 10 - (x0 + 40));
    widgets::text_fit(dl, chrome::person_place(p, ws.pages, ws.page), Family::Proportional, 11.5f,
                      t.text_faint, x0 + 40, cy + 8.5f, x1 - 10 - (x0 + 40));
    if (p.peer) {
      if (r.hovered) ImGui::SetTooltip("Jump to their view");
      if (r.clicked) jump = *p.peer;
    }
  }
  if (jump) host_.sharing().jump_to_peer(*jump);
}

void Panels::spaces() {
  const auto t = paint::tones();
  // Although ws is const, its fields are assigned below: they refer to state held elsewhere, so
  // the writes outlast this call.
  const Workspace ws = host_.workspace();
  if (people()) space(6);
  auto [open, add] = widgets::section_header("Spaces", unsigned(ws.pages.size()), std::string_view("New space"));
  if (add) {
    // Takes the current value and moves the counter on, so the next page made here gets a
    // different id.
    const std::uint64_t id = ws.next_id++;
    doc::Page page;
    page.id = id;
    page.name = "Space " + std::to_string(ws.pages.size() + 1);
    ws.pages.push_back(std::move(page));
    // Read after the push, so this is the index of the new page. With two spaces before, the new
    // one is named "Space 3" and has index 2.
    ws.page = ws.pages.size() - 1;
    // The selection and the focused terminal were set on the space being left, so both are
    // cleared, as in the switch at the end.
    ws.selection.clear();
    ws.focused_terminal.reset();
    // Starts the rename at once, so the new row shows a name field already filled with its default
    // name.
    rename_space_ = {id, ws.pages.back().name};
  }
  // Tested after the add button is handled, so a space can be added while the section is folded.
  if (!open) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Both are carried out after the loop, so ws.page stays the same while the rows are compared
  // with it.
  std::optional<std::size_t> make_current, rename;
  for (std::size_t i = 0; i < ws.pages.size(); ++i) {
    doc::Page& page = ws.pages[i];
    const bool current = i == ws.page;
    ImGui::PushID(int(i));
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 row_max(row_min.x + w, row_min.y + 32);
    const ImVec2 rmin(row_min.x + 10, row_min.y + 1), rmax(row_max.x - 10, row_max.y - 1);
    spot("space-row:" + std::to_string(page.id), rmin.x, rmin.y, rmax.x, rmax.y);
    const float cy = (row_min.y + row_max.y) / 2;
    // Matched by the page's id, not its index, so the field stays with its space if the order
    // changes.
    if (rename_space_ && rename_space_->first == page.id) {
      if (current) dl->AddRectFilled(rmin, rmax, t.fill, 7.0f);
      const bool ended = chrome::name_field("##space-name", rename_space_->second,
                                            ImVec2(rmin.x + 6, rmin.y + 3), ImVec2(rmax.x - 6, rmax.y - 3));
      ImGui::SetCursorScreenPos(row_min);
      // Takes the same 32 points as a normal row, wherever the name field left the cursor, so the
      // rows below don't shift during a rename.
      ImGui::Dummy(ImVec2(w, 32));
      if (ended) {
        // The text is moved out first, since the reset on the next line destroys the string it
        // lives in.
        std::string text = std::move(rename_space_->second);
        rename_space_.reset();
        // A name of nothing but whitespace is dropped and the old one stays. Any other text is
        // stored as typed, with its outer spaces.
        if (text.find_first_not_of(" \t\r\n\f\v") != std::string::npos) page.name = std::move(text);
      }
      // This branch leaves the loop body early, so it has to pop the row's id itself.
      ImGui::PopID();
      continue;
    }
    // Fires on the press, not the release, which full_row needs to be able to report a double
    // click.
    const RowHit r = full_row("##space", 32, ImGuiButtonFlags_PressedOnClick);
    if (current)
      dl->AddRectFilled(rmin, rmax, t.fill, 7.0f);
    else if (r.hovered)
      dl->AddRectFilled(rmin, rmax, t.fill_hover, 7.0f);
    icons::paint_sized(dl, ImVec2(rmin.x + 10, cy - 8), ImVec2(rmin.x + 26, cy + 8), Icon::Layers,
                       current ? t.foreground : t.text_quiet, 16.0f);
    widgets::text_fit(dl, page.name, Family::Proportional, 13.5f, t.foreground, rmin.x + 34, cy,
                      (rmax.x - 36) - (rmin.x + 34));
    const std::string count = std::to_string(host_.page_card_count(i));
    // Measured so that the count can be aligned to the right. The name above stops 36 points
    // before the row's end to leave it room.
    const ImVec2 cs = paint::text_size(Family::Proportional, 11.5f, count.data(), count.data() + count.size());
    text_left(dl, Family::Proportional, 11.5f, ImVec2(rmax.x - 10 - cs.x, cy), t.text_faint, count);
    // Sits inside the row's id, so each space has its own menu. The menu sets the same rename
    // request as a double click.
    widgets::popup_menu("##space-menu", r.right_clicked, false, [&] {
      if (widgets::menu_row(std::nullopt, "Rename", "").clicked) {
        ImGui::CloseCurrentPopup();
        rename = i;
      }
    });
    // A double click on another space does both in turn: the first press makes it current, the
    // second starts the rename.
    if (r.double_clicked)
      rename = i;
    else if (r.clicked && !current)
      make_current = i;
    ImGui::PopID();
  }
  if (make_current) {
    ws.page = *make_current;
    ws.selection.clear();
    ws.focused_terminal.reset();
  }
  if (rename) {
    ws.focused_terminal.reset();
    // The field edits a copy of the name, so the page keeps its old name until the rename ends.
    rename_space_ = {ws.pages[*rename].id, ws.pages[*rename].name};
  }
}

}  // namespace ui::chrome
