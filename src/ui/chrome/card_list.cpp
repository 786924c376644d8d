// "On this canvas": the current page's cards in the page's order, indented by
// depth, virtualised so that only the rows in view are built and drawn.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/chrome/panels.hpp"
#include "ui/chrome/draw.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/popup_menu.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/share/sharing.hpp"

namespace ui::chrome {

// One visible row of the card list, built for the rows in view only.
struct Row {
  std::string name;
  std::string detail;
  std::optional<std::string> face;
  std::optional<ImU32> dot;
  std::uint64_t id = 0;
  std::uint16_t depth = 0;
  bool working = false;
  bool zone = false;
  std::uint8_t icon = 0;
};

namespace {

// A terminal counts as busy for 1.2 seconds after its last output: output at 10.0 still counts at
// 11.0 and no longer at 11.5. A card without a terminal, a terminal that has printed nothing yet
// and a time stamp later than `now` all give false.
bool recent_output(const terminal::Terms& terms, std::uint64_t id, base::Instant now) {
  auto it = terms.find(id);
  if (it == terms.end() || !it->second.last_output) return false;
  return now >= *it->second.last_output && base::seconds_between(*it->second.last_output, now) < 1.2;
}

}  // namespace

void Panels::components_list() {
  using paint::Family;
  const auto t = paint::tones();
  ImGui::Dummy(ImVec2(0, 6));
  const Workspace ws = host_.workspace();
  doc::Page& page = ws.current();
  const std::size_t shown = std::min(ws.page, ws.pages.size() - 1);
  auto [open, add] = widgets::section_header("On this canvas", unsigned(host_.page_card_count(shown)), std::nullopt);
  (void)add;
  // A folded section builds no rows at all, so a rename in progress stays in `rename_card_` and
  // its field returns when the section is opened again.
  if (!open) return;
  const share::Sharing& sharing = host_.sharing();
  const std::uint32_t own = sharing.my_peer();
  // The spinner's angle grows by 5 radians a second, so one turn takes about 1.26 seconds whatever
  // the frame rate.
  const float spin_t = float(ImGui::GetTime() * 5.0);
  const base::Instant now = host_.ctx().clock().now();
  const std::vector<doc::TreeInfo>& tree = host_.current_tree();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Clicks are only noted while the rows are drawn and carried out after the loop.
  std::optional<std::uint64_t> reveal_id;
  std::optional<std::pair<std::uint64_t, std::string>> rename;
  bool spinning = false;

  const auto rows = widgets::visible_rows(page.nodes.size(), "component-row", 40.0f);
  for (const auto& vr : rows) {
    // `tree` and `page.nodes` are read with the same index, so a row that either of them lacks is
    // skipped.
    if (vr.index >= tree.size() || vr.index >= page.nodes.size()) continue;
    const doc::Node& n = page.nodes[vr.index];
    chrome::Row row;
    const chrome::CardStatus look = chrome::card_status(n, recent_output(host_.terms(), n.id, now));
    row.name = n.name;
    row.detail = chrome::card_detail(n, tree[vr.index].children, look.word);
    // A face appears only on cards that another participant owns.
    if (n.owner != own) row.face = sharing.peer_face(n.owner);
    if (look.dot != chrome::Dot::None) row.dot = chrome::dot_colour(look.dot);
    row.id = n.id;
    row.depth = tree[vr.index].depth;
    row.working = look.working;
    row.zone = n.kind == doc::Kind::Zone;
    row.icon = chrome::card_icon(n);

    const ImVec2 R0 = vr.min, R1 = vr.max;
    spot("card-row:" + std::to_string(row.id), R0.x, R0.y, R1.x, R1.y);
    const float cy = (R0.y + R1.y) / 2;
    const float x0 = R0.x + 10, x1 = R1.x - 10, x1p = x1 - 8;
    const bool selected = std::find(ws.selection.begin(), ws.selection.end(), row.id) != ws.selection.end();
    // The right and bottom edges are excluded, so a pointer on the border of two touching rows
    // highlights one of them. The window flag keeps the highlight while a mouse button is held on
    // an item.
    const bool over = ImGui::IsMousePosValid() && mouse.x >= R0.x && mouse.x < R1.x && mouse.y >= R0.y && mouse.y < R1.y &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (selected)
      dl->AddRectFilled(ImVec2(x0, R0.y + 1), ImVec2(x1, R1.y - 1), t.fill, 7.0f);
    else if (over)
      dl->AddRectFilled(ImVec2(x0, R0.y + 1), ImVec2(x1, R1.y - 1), t.fill_hover, 7.0f);
    // Each level of depth adds 16 pixels and one vertical guide. With `x0` at 0 and depth 2, the
    // guides stand at 20.5 and 36.5 and the icon starts at 44. The half pixel centres the
    // one-pixel line on a pixel column.
    float x = x0 + 12;
    for (std::uint16_t k = 0; k < row.depth; ++k) {
      const float lx = std::floor(x + 8 + 16.0f * float(k)) + 0.5f;
      dl->AddLine(ImVec2(lx, R0.y), ImVec2(lx, R1.y), t.line, 1.0f);
    }
    x += 16.0f * float(row.depth);
    icons::paint_sized(dl, ImVec2(x, cy - 8), ImVec2(x + 16, cy + 8), icons::Icon(row.icon),
                       selected ? t.foreground : t.text_quiet, 16.0f);

    if (rename_card_ && rename_card_->first == row.id) {
      ImGui::PushID(int(vr.index));
      // The name field is placed by its own rectangle. Restoring the cursor afterwards keeps it
      // from shifting the list's layout.
      const ImVec2 keep = ImGui::GetCursorScreenPos();
      const bool ended = chrome::name_field("##card-name", rename_card_->second, ImVec2(x + 22, R0.y + 7),
                                            ImVec2(x1 - 6, R1.y - 7));
      ImGui::SetCursorScreenPos(keep);
      ImGui::PopID();
      if (ended) {
        // The text and id are taken out before the reset, which ends the editing state whether or
        // not the name is accepted. A blank name keeps the old one, other text is stored with its
        // outer spaces, and a card that is no longer on the page is passed over.
        std::string text = std::move(rename_card_->second);
        const std::uint64_t id = rename_card_->first;
        rename_card_.reset();
        if (text.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
          if (doc::Node* c = page.find(id)) c->name = std::move(text);
      }
      // A row being renamed draws no texts, button or status and handles none of the row's clicks.
      continue;
    }

    // The text stops short of what stands at the right end. In a row from 0 to 260 at depth 0,
    // `x1p` is 242 and the text starts at 48, which leaves 166 pixels under the pointer and 168
    // otherwise. The zoom button begins 24 pixels left of `x1p`.
    const float room = over ? (x1p - 28) - (x + 26) : (x1p - 26) - (x + 26);
    const bool cut = widgets::text_fit(dl, row.name, Family::Proportional, 13.5f, row.zone ? t.text_quiet : t.foreground,
                                       x + 26, cy - 7.5f, room);
    widgets::text_fit(dl, row.detail, Family::Proportional, 11.5f, t.text_faint, x + 26, cy + 8.5f, room);
    bool button_hovered = false;
    if (over) {
      const ImVec2 bc(x1p - 12, cy);
      const ImVec2 bmin(bc.x - 12, bc.y - 12), bmax(bc.x + 12, bc.y + 12);
      // The row's own widget lies under the button: the press is told
      // apart by where it lands.
      button_hovered = chrome::pointer_in(bmin, bmax) && vr.response.hovered;
      const bool zoom = button_hovered && vr.response.clicked;
      if (button_hovered) {
        dl->AddRectFilled(bmin, bmax, t.fill, 6.0f);
        ImGui::SetTooltip("Zoom to");
      }
      icons::paint_sized(dl, bmin, bmax, icons::Icon::Maximize, button_hovered ? t.foreground : t.text_quiet, 14.0f);
      if (zoom) reveal_id = row.id;
    } else {
      if (row.face) chrome::paint_face(dl, *row.face, ImVec2(x1p - 22, cy), 7.0f);
      if (row.working) {
        ImVec2 pts[13];
        for (int j = 0; j < 13; ++j) {
          // Thirteen points 0.32 radians apart span 3.84 radians, an open arc of about 220 degrees
          // whose gap makes the turning visible.
          const float a = spin_t + 0.32f * float(j);
          pts[j] = ImVec2(x1p - 8 + 4.5f * std::cos(a), cy + 4.5f * std::sin(a));
        }
        dl->AddPolyline(pts, 13, t.accent, 0, 1.6f);
        spinning = true;
      } else if (row.dot) {
        dl->AddCircleFilled(ImVec2(x1p - 8, cy), 3.0f, *row.dot, 12);
      }
    }
    // The full name is offered only when it was shortened, and not over the zoom button, which has
    // its own tooltip.
    if (cut && over && !button_hovered) widgets::set_tooltip(row.name);

    // The row's own clicks: the context menu, a double click, a click.
    ImGui::PushID(int(vr.index));
    const bool right_clicked = vr.response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    // This runs for each visible row in every frame, because an open popup must be submitted again
    // to stay open. The pushed index keeps the rows' menus apart although they share one name.
    widgets::popup_menu("##card-menu", right_clicked, false, [&] {
      if (widgets::menu_row(std::nullopt, "Rename", "").clicked) {
        ImGui::CloseCurrentPopup();
        rename_card_ = {row.id, row.name};
      }
    });
    ImGui::PopID();
    if (!button_hovered) {
      // The double click is tested first, so the second press starts a rename instead of selecting
      // and revealing the card once more.
      if (vr.response.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        rename = std::pair{row.id, row.name};
      } else if (vr.response.clicked) {
        ws.selection = {row.id};
        reveal_id = row.id;
      }
    }
  }
  if (reveal_id) {
    // The zoom button and a plain click both end here, so either way the card becomes the whole
    // selection before the camera moves to it.
    ws.selection = {*reveal_id};
    host_.reveal(*reveal_id);
  }
  if (rename) {
    // The terminal gives up its focus because the name field asks for the keyboard from the next
    // frame on.
    ws.focused_terminal.reset();
    rename_card_ = std::move(rename);
  }
  // The spinner moves without any input, so the next frame has to be requested, at about 30 a
  // second. With no working card in view, the list asks for none.
  if (spinning) host_.ctx().request_repaint_after(0.033);
}

}  // namespace ui::chrome
