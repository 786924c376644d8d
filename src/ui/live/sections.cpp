/*
 * Draws the inspector's Changes and Outline boxes in Dear ImGui's immediate mode: each call lays
 * out the rows, paints them and returns the click found in that same frame. `list_row` comes first
 * for each row, since it reserves the space, senses the pointer and paints the hover plate; the
 * section then draws its text on top, using the returned rectangle. Both sections cap the number
 * of rows, and hold a click in a local until the group is finished.
 */
#include "ui/kit/fonts.hpp"
#include "ui/live/sections.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "appearance/text.hpp"

namespace ui::live {
namespace {

using paint::Family;

float width_of(Family f, float size, std::string_view s) { return paint::text_size(f, size, s.data(), s.data() + s.size()).x; }

// `cy` is the middle of the text, so the top is `cy` minus half the measured height. `x` is the
// left edge; callers that align right subtract `width_of` first.
void text_at(ImDrawList* dl, Family f, float size, float x, float cy, ImU32 colour, std::string_view s) {
  const ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  theme::add_text(dl, paint::font(f, size), size, ImVec2(x, cy - ts.y / 2), colour, s);
}

void tooltip_if(bool cut, const widgets::Response& r, std::string_view full) {
  if (cut && r.hovered) widgets::set_tooltip(full);
}

}  // namespace

widgets::Response list_row(const char* id, float height, bool last, bool clickable) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  widgets::Response r;
  // At least one point wide, so that a box with no room left still gives the row a real rectangle.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  r.min = w->DC.CursorPos;
  r.max = ImVec2(r.min.x + width, r.min.y + height);
  r.id = ImGui::GetID(id);
  const ImRect bb(r.min, r.max);
  // The layout moves on whether or not the row is visible. When `ItemAdd` reports the row as
  // clipped, `hovered` and `clicked` stay false but the rectangle is still returned.
  ImGui::ItemSize(bb.GetSize(), 0.0f);
  if (ImGui::ItemAdd(bb, r.id, nullptr, ImGuiItemFlags_NoNav)) {
    bool held = false;
    // A row that isn't clickable still senses hovering, which the tooltips for cut text need.
    if (clickable)
      r.clicked = ImGui::ButtonBehavior(bb, r.id, &r.hovered, &held, 0);
    else
      r.hovered = ImGui::ItemHoverable(bb, r.id);
  }
  auto t = paint::tones();
  ImDrawList* dl = w->DrawList;
  // The plate reaches 6 points past the row on both sides and stops 2 points short of its top and
  // bottom. It has to be painted before the caller's text, or it would cover it.
  if (r.hovered && clickable) {
    dl->AddRectFilled(ImVec2(r.min.x - 6, r.min.y + 2), ImVec2(r.max.x + 6, r.max.y - 2), t.fill_hover, 6.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (!last) dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f), t.line, 1.0f);
  return r;
}

void note_row(const std::string& key, const widgets::Response& r) { spot(key, r.min, r.max); }

std::optional<std::filesystem::path> changes_section(const GitResult& result) {
  std::optional<std::filesystem::path> clicked;
  widgets::group("Changes", [&] {
    auto t = paint::tones();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (result.kind == GitResult::Kind::NoGit) {
      widgets::Response r = list_row("no-git", 32.0f, true, false);
      text_at(dl, Family::Proportional, 12.5f, r.min.x, (r.min.y + r.max.y) / 2, t.text_faint,
              "git isn't on this computer's PATH");
      return;
    }
    // A result without a `Changes`, as for NoRepo, adds no rows.
    if (!result.changes) return;
    const Changes& c = *result.changes;
    // Header: the branch, and the upstream note at the right.
    {
      widgets::Response r = list_row("branch", 32.0f, false, false);
      const float cy = (r.min.y + r.max.y) / 2;
      const std::string ahead = appearance::text::sanitize(c.ahead);
      const std::string branch = appearance::text::sanitize(c.branch);
      // The note is measured before the branch is drawn because the branch gets what is left: in a
      // row 300 wide, a note of 60 and the gap of 10 leave 230.
      const float aw = width_of(Family::Proportional, 11.5f, ahead);
      text_at(dl, Family::Proportional, 11.5f, r.max.x - aw, cy, t.text_faint, ahead);
      const bool cut = widgets::text_fit(dl, branch, Family::Medium, 12.5f, t.foreground, r.min.x, cy,
                                         r.max.x - r.min.x - aw - 10.0f);
      tooltip_if(cut, r, branch);
    }
    if (c.files.empty()) {
      widgets::Response r = list_row("nothing", 32.0f, true, false);
      text_at(dl, Family::Proportional, 12.5f, r.min.x, (r.min.y + r.max.y) / 2, t.text_faint, "Nothing changed");
      return;
    }
    // With 15 files, 12 rows are drawn and the last row says "3 more". The count is taken from the
    // kept list, so files beyond `kMaxChangedFiles` are not in it.
    const std::size_t shown = std::min(c.files.size(), kShownChanges);
    const bool more = c.files.size() > kShownChanges;
    for (std::size_t i = 0; i < shown; ++i) {
      const ChangedFile& f = c.files[i];
      const bool deleted = f.letter == 'D';
      // The rows share the id "file", so the index tells them apart. It can be popped at once
      // because `list_row` has already computed the id.
      ImGui::PushID(int(i));
      widgets::Response r = list_row("file", 30.0f, i + 1 == shown, !deleted);
      ImGui::PopID();
      const float cy = (r.min.y + r.max.y) / 2;
      // Added is green and deleted red; the other letters, 'R' and 'M', share amber.
      const ImU32 ink = f.letter == 'A' ? t.green : deleted ? t.red : t.amber;
      const char letter[2] = {f.letter, 0};
      const float lw = width_of(Family::Proportional, 11.5f, letter);
      // Centres the letter in a column 16 points wide; the path starts at 22, so paths line up
      // whatever the letter's width.
      text_at(dl, Family::Proportional, 11.5f, r.min.x + (16 - lw) / 2, cy, ink, letter);
      const std::string shown_path = appearance::text::sanitize(f.path);
      const bool cut = widgets::path_fit(dl, shown_path, Family::Proportional, 12.5f, t.foreground, r.min.x + 22, cy,
                                         r.max.x - r.min.x - 22);
      note_row("change:" + shown_path, r);
      // A deleted file can't be opened, so its row stops here: a tooltip for a cut path, but no
      // invitation to open and no click.
      if (deleted) {
        tooltip_if(cut, r, shown_path);
        continue;
      }
      if (r.hovered) widgets::set_tooltip(cut ? shown_path + "\nOpen on the canvas" : std::string("Open on the canvas"));
      // The path as git printed it, bytes unchanged, so that a name that is
      // not UTF-8 still names the file.
      if (r.clicked) clicked = std::filesystem::path(c.root) / f.path;
    }
    if (more) {
      widgets::Response r = list_row("more", 28.0f, true, false);
      text_at(dl, Family::Proportional, 11.5f, r.min.x, (r.min.y + r.max.y) / 2, t.text_faint,
              std::to_string(c.files.size() - kShownChanges) + " more");
    }
  });
  return clicked;
}

std::optional<std::size_t> outline_section(const Outline& items) {
  std::optional<std::size_t> clicked;
  widgets::group("Outline", [&] {
    auto t = paint::tones();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::size_t shown = std::min(items.size(), kShownOutline);
    for (std::size_t i = 0; i < shown; ++i) {
      const OutlineItem& it = items[i];
      ImGui::PushID(int(i));
      widgets::Response r = list_row("item", 30.0f, i + 1 == shown);
      ImGui::PopID();
      const float cy = (r.min.y + r.max.y) / 2;
      // The key holds the line counted from 0, while the number painted below is one higher:
      // "outline:9" is the row showing 10.
      note_row("outline:" + std::to_string(it.line), r);
      // Indentation stops growing at level 4, which is 48 points, so that deep entries keep room
      // for their names.
      const float indent = float(std::min<std::size_t>(it.level, 4)) * 12.0f;
      // Functions get a faint dot; the other kinds, headings included, get the accent colour.
      const bool quiet = it.kind == "fn" || it.kind == "def";
      dl->AddCircleFilled(ImVec2(r.min.x + indent + 8, cy), 2.5f, quiet ? t.text_faint : t.accent, 12);
      const std::string number = std::to_string(it.line + 1);
      const float nw = width_of(Family::Proportional, 11.5f, number);
      text_at(dl, Family::Proportional, 11.5f, r.max.x - nw, cy, t.text_faint, number);
      // The name gets what the indent, the dot's 22 points and the number with its gap leave: at
      // level 2 in a row 300 wide, with a number 20 wide, 300 - 24 - 22 - 30 = 224.
      const bool cut = widgets::text_fit(dl, it.name, Family::Proportional, 12.5f, t.foreground, r.min.x + indent + 22,
                                         cy, r.max.x - r.min.x - indent - 22 - (nw + 10));
      if (r.hovered) {
        const std::string kind(it.kind);
        widgets::set_tooltip(cut ? (it.name + "\n" + kind).c_str() : kind);
      }
      if (r.clicked) clicked = it.line;
    }
  });
  return clicked;
}

}  // namespace ui::live
