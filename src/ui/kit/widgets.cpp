// The drawn half of the widget kit.
#include "ui/kit/fonts.hpp"
#include "ui/kit/widgets.hpp"

#include <imgui_internal.h>

#include "ui/shell/context.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/text_rules.hpp"
#include "ui/kit/missing_glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::widgets {

namespace {

using paint::Family;

// The returned function holds its own copies of family and size, so it stays usable after this
// call. It passes both ends of the view, so the text need not end in a zero byte.
Measure measurer(Family f, float size) {
  return [f, size](std::string_view s) { return paint::text_size(f, size, s.data(), s.data() + s.size()).x; };
}

// Text drawn through here is first reported with its font through `note_text`. Code that draws
// without this helper, as `para` does to wrap, has to make that call itself.
void text_at(ImDrawList* dl, Family f, float size, ImVec2 pos, ImU32 col, std::string_view s) {
  ImFont* font = paint::font(f, size);
  paint::note_text(font, s);
  theme::add_text(dl, font, size, pos, col, s);
}

// Reserves a rectangle in the current layout and gives its interaction.
Response reserve(ImVec2 size, ImGuiID id, bool clickable, ImGuiButtonFlags flags = 0) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  Response r;
  r.min = w->DC.CursorPos;
  r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
  r.id = id;
  ImRect bb(r.min, r.max);
  // The space is taken before the clip test, so a control scrolled out of view still pushes the
  // next ones down. On the early return the rectangle and id are already set and every flag stays
  // false, which lets callers draw without checking.
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, id)) return r;
  if (clickable) {
    // A press held across frames stays this control's only while its id is
    // kept alive each frame; without it the toolkit dropped some controls'
    // presses after a frame of holding, and the release did nothing.
    ImGui::KeepAliveID(id);
    bool held = false;
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, flags | ImGuiButtonFlags_PressedOnClickRelease);
    // The toolkit reports a double click at the second press, but `clicked` at a release. A double
    // click therefore gives `clicked`, then `double_clicked`, then `clicked` again, each in its
    // own frame when the frames are short enough to tell them apart.
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Stays true in each frame of the drag, from the moment the pointer passes the toolkit's drag
    // threshold until the button is let go.
    r.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  } else {
    r.hovered = ImGui::ItemHoverable(bb, id);
  }
  return r;
}

// The space left can be zero or negative in a very narrow window or past its edge; the floor of 1
// keeps reserved rectangles from turning inside out.
float avail_w() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }

void tooltip(const Response& r, std::string_view tip) {
  if (!tip.empty() && r.hovered) set_tooltip(tip);
}

// The frame starts at -1, which no frame count equals, so nothing is reported before the first
// tooltip.
struct ShownTip {
  int frame = -1;
  std::string text;
};
// One record serves the whole program: a second tooltip in the same frame replaces the first.
ShownTip& shown_tip() {
  static ShownTip t;
  return t;
}

void icon_in(ImDrawList* dl, ImVec2 centre, float box, std::optional<icons::Icon> icon, ImU32 tint, float size) {
  if (!icon) return;
  paint::icon(dl, ImVec2(centre.x - box / 2, centre.y - box / 2), ImVec2(centre.x + box / 2, centre.y + box / 2),
              std::uint8_t(*icon), tint, size);
}

}  // namespace

Response icon_button(icons::Icon icon, bool active, std::string_view tip, float size) {
  // Buttons without a tip share one name, so the icon's byte is mixed into the id to tell them
  // apart. Two buttons with the same tip and the same icon need different id scopes around them.
  ImGuiID id = ImGui::GetID(tip.empty() ? "icon_button" : std::string(tip).c_str());
  id ^= ImHashData(&icon, 1);
  Response r = reserve(ImVec2(size, size), id, true);
  auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (active)
    dl->AddRectFilled(r.min, r.max, t.fill, 8.0f);
  else if (r.hovered)
    dl->AddRectFilled(r.min, r.max, t.fill_hover, 8.0f);
  ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
  icon_in(dl, c, size, icon, (active || r.hovered) ? t.foreground : t.text_quiet, 16.0f);
  tooltip(r, tip);
  return r;
}

void window_drag(ImVec2 min, ImVec2 max, const char* id_name) {
  // The window moves when the strip is dragged: the strip is handed to the
  // native window's hit test, which starts the move itself. A double click
  // toggles the maximised state.
  if (auto* ctx = current_context()) {
    ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    ImRect r(min, max);
    // Only the visible part of the strip may move the window. A strip wholly outside the clip
    // leaves a width or height of zero or less, and nothing is handed over.
    r.ClipWith(clip);
    if (r.GetWidth() > 0 && r.GetHeight() > 0) ctx->add_drag_rect({r.Min.x, r.Min.y, r.Max.x, r.Max.y});
  }
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImGuiID id = w->GetID(id_name);
  ImRect bb(min, max);
  // No layout space is taken here: the strip lies over coordinates the caller chose and does not
  // move the cursor. Keyboard navigation skips it.
  if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav)) return;
  bool hovered = false, held = false;
  ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
    if (auto* ctx = current_context(); ctx && ctx->window().toggle_maximise) ctx->window().toggle_maximise();
}

// Hovering changes the fill alone, never the label. A primary button goes to full white in a dark
// palette and full black in a light one; the others go from `fill` to `fill_strong`.
ButtonTones button_tones(bool primary, bool hovered) {
  const auto t = paint::tones();
  if (primary) return {hovered ? (t.dark ? IM_COL32_WHITE : IM_COL32_BLACK) : t.foreground, t.background};
  return {hovered ? t.fill_strong : t.fill, t.foreground};
}

Response action_sized(std::string_view label, std::optional<icons::Icon> icon, bool primary_, float width) {
  Response r = reserve(ImVec2(width, 34.0f), ImGui::GetID(std::string(label).c_str()), true);
  const auto [fill, ink] = button_tones(primary_, r.hovered);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, fill, 8.0f);
  ImVec2 ls = paint::text_size(Family::Medium, 13.5f, label.data(), label.data() + label.size());
  // Icon and label are centred as one piece: 16 for the icon and 6 for the gap. With a label 60
  // wide the piece is 82, so it starts 41 left of the centre, the label begins 22 further on and
  // ends 41 right of the centre.
  float slot = icon ? 22.0f : 0.0f;
  float cx = (r.min.x + r.max.x) / 2, cy = (r.min.y + r.max.y) / 2;
  float left = cx - (ls.x + slot) / 2;
  icon_in(dl, ImVec2(left + 8, cy), 16.0f, icon, ink, 16.0f);
  text_at(dl, Family::Medium, 13.5f, ImVec2(left + slot, cy - ls.y / 2), ink, label);
  return r;
}

void menu_divider() {
  float w = avail_w();
  Response r = reserve(ImVec2(w, 9.0f), ImGui::GetID("menu_divider"), false);
  float y = std::floor((r.min.y + r.max.y) / 2) + 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x + 6, y), ImVec2(r.max.x - 6, y), paint::tones().line, 1.0f);
}

void menu_heading(std::string_view text) {
  Response r = reserve(ImVec2(avail_w(), 28.0f), ImGui::GetID("menu_heading"), false);
  ImVec2 ts = paint::text_size(Family::Medium, 11.5f, text.data(), text.data() + text.size());
  // Set from the bottom, 7 above the row's lower edge, so the spare height lies above the heading
  // and ties it to the rows below.
  text_at(ImGui::GetWindowDrawList(), Family::Medium, 11.5f, ImVec2(r.min.x + 10, r.max.y - 7 - ts.y),
          paint::tones().text_faint, text);
}

// Space is reserved for all `count` rows, so scrolling covers the whole list, but only rows near
// the clip rectangle are built and returned. The caller draws them, using `index` to find the
// entry in its own list.
std::vector<Row> visible_rows(std::size_t count, std::string_view id_salt, float row_height) {
  std::vector<Row> rows;
  float w = avail_w();
  // The block is reserved without an id of its own: hovering it must not
  // take the hover from the rows inside it.
  Response all;
  all.min = ImGui::GetCurrentWindow()->DC.CursorPos;
  all.max = ImVec2(all.min.x + w, all.min.y + float(count) * row_height);
  ImGui::ItemSize(ImVec2(w, float(count) * row_height), 0.0f);
  ImGui::ItemAdd(ImRect(all.min, all.max), 0);
  ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  auto [first, end] = visible_range(count, all.min.y, row_height, clip.Min.y, clip.Max.y);
  // Row ids come from the index alone, so two lists in one window need different salts or their
  // rows would share ids.
  ImGui::PushID(std::string(id_salt).c_str());
  for (std::size_t i = first; i < end; ++i) {
    Row row;
    row.index = i;
    // Placed from the index, not from the previous row: with the block at y 100 and rows 30 high,
    // row 5 spans 250 to 280 whichever row came first.
    row.min = ImVec2(all.min.x, all.min.y + float(i) * row_height);
    row.max = ImVec2(all.min.x + w, row.min.y + row_height);
    // The index is hashed as a pointer value and never followed. The id belongs to the position,
    // so when an entry is inserted above, a press being held stays with the position and not with
    // the entry.
    ImGuiID id = ImGui::GetID(reinterpret_cast<const void*>(std::uintptr_t(i)));
    ImRect bb(row.min, row.max);
    // Only the area that takes the pointer is clipped; `row.min` and `row.max` keep the full size,
    // so a half-scrolled row is still drawn in its proper place.
    bb.ClipWith(clip);
    row.response.min = row.min;
    row.response.max = row.max;
    row.response.id = id;
    if (ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav)) {
      bool held = false;
      row.response.clicked = ImGui::ButtonBehavior(bb, id, &row.response.hovered, &held, 0);
    }
    // A row the toolkit rejects as clipped is returned too, with its hover and click false. Rows
    // carry no double click or drag.
    rows.push_back(row);
  }
  ImGui::PopID();
  return rows;
}

// Draws the header alone and returns whether the section is open and whether the add button was
// clicked; showing the contents is up to the caller. The open state lives in the window's storage
// under the same id the row uses for its clicks.
std::pair<bool, bool> section_header(std::string_view title, unsigned count, std::optional<std::string_view> add_tip) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  ImGui::PushID("section-open");
  ImGuiID id = ImGui::GetID(std::string(title).c_str());
  ImGui::PopID();
  // A section not yet toggled has no stored value and counts as open.
  bool open = st->GetBool(id, true);
  // The add button is laid out first so that it, not the row, takes a click on it.
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImVec2 min = w->DC.CursorPos;
  float width = avail_w();
  ImVec2 max(min.x + width, min.y + 28.0f);
  float cy = (min.y + max.y) / 2;
  bool add_clicked = false, add_hovered = false;
  auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (add_tip) {
    // Seeded with the section's id, so each section's add button has an id of its own.
    ImGuiID aid = ImHashStr("add", 0, id);
    // A square of 22 whose centre is 22 from the right edge: with the edge at 300 it spans 267 to
    // 289, and the row's height of 28 leaves 3 above and below.
    ImRect ab(ImVec2(max.x - 22 - 11, cy - 11), ImVec2(max.x - 22 + 11, cy + 11));
    spot("add:" + std::string(title), ab.Min, ab.Max);
    if (ImGui::ItemAdd(ab, aid)) {
      // Laid out before its row, the button is not kept alive by the row's
      // path, and the toolkit dropped its press after a frame of holding: a
      // press held across frames (a slow hand, a slow frame) did nothing.
      ImGui::KeepAliveID(aid);
      bool held = false;
      add_clicked = ImGui::ButtonBehavior(ab, aid, &add_hovered, &held, 0);
      if (add_hovered) {
        dl->AddRectFilled(ab.Min, ab.Max, t.fill_hover, 6.0f);
        set_tooltip(*add_tip);
      }
      paint::icon(dl, ab.Min, ab.Max, std::uint8_t(icons::Icon::Plus), add_hovered ? t.foreground : t.text_faint, 14.0f);
    }
  }
  // No overlap is allowed on the add button: the row, submitted after it,
  // must not take the hover (and with it the press) from it.
  Response r = reserve(ImVec2(width, 28.0f), id, true, ImGuiButtonFlags_AllowItemOverlap);
  ImU32 c = r.hovered ? t.text_quiet : t.text_faint;
  paint::icon(dl, ImVec2(min.x + 15, cy - 6), ImVec2(min.x + 27, cy + 6),
              open ? std::uint8_t(icons::Icon::ChevronDown) : std::uint8_t(icons::Icon::ChevronRight), c, 12.0f);
  ImVec2 ts = paint::text_size(Family::Medium, 11.5f, title.data(), title.data() + title.size());
  text_at(dl, Family::Medium, 11.5f, ImVec2(min.x + 32, cy - ts.y / 2), c, title);
  std::string n = std::to_string(count);
  ImVec2 ns = paint::text_size(Family::Proportional, 11.5f, n.data(), n.data() + n.size());
  text_at(dl, Family::Proportional, 11.5f, ImVec2(min.x + 38 + ts.x, cy - ns.y / 2), t.text_faint, n);
  // A click on the add button must not fold the section as well. `open` is changed before it is
  // returned, so the caller follows the new state in this same frame.
  if (!add_clicked && r.clicked) {
    open = !open;
    st->SetBool(id, open);
  }
  return {open, add_clicked};
}

void kv(std::string_view key, std::string_view value, bool mono, bool last) {
  float w = avail_w();
  Response r = reserve(ImVec2(w, 38.0f), ImGui::GetID(std::string(key).c_str()), false);
  auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float cy = (r.min.y + r.max.y) / 2;
  ImVec2 ks = paint::text_size(Family::Proportional, 12.5f, key.data(), key.data() + key.size());
  text_at(dl, Family::Proportional, 12.5f, ImVec2(r.min.x, cy - ks.y / 2), t.text_quiet, key);
  // The left 92 are kept for the key: in a row 300 wide, a value wider than 208 is cut.
  float budget = w - 92.0f;
  Family vf = mono ? Family::Monospace : Family::Proportional;
  float vsize = mono ? 12.0f : 12.5f;
  ImVec2 vs = paint::text_size(vf, vsize, value.data(), value.data() + value.size());
  if (vs.x <= budget) {
    text_at(dl, vf, vsize, ImVec2(r.max.x - vs.x, cy - vs.y / 2), t.foreground, value);
  } else {
    // Cut with "…": a path keeps its end (the folder's own name), any other
    // value its start.
    const Measure measure = [&](std::string_view s) { return paint::text_size(vf, vsize, s.data(), s.data() + s.size()).x; };
    // A slash anywhere in the value makes it count as a path.
    const std::string shown = value.find('/') != std::string_view::npos ? fit_path(value, budget, measure, "").shown
                                                                         : fit_text(value, budget, measure).shown;
    // Measured again, because the cut text is narrower than the width taken above and must still
    // end at the right edge.
    text_at(dl, vf, vsize, ImVec2(r.max.x - measure(shown), cy - vs.y / 2), t.foreground, shown);
    if (r.hovered) set_tooltip(value);
  }
  if (!last) dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f), t.line, 1.0f);
}

void para(std::string_view text, Family family, float size, ImU32 colour) {
  float w = avail_w();
  ImFont* f = paint::font(family, size);
  // The height must be known before the space is reserved, so the text is measured with the same
  // font, size and wrap width it is drawn with below. Without a font one line's height is assumed.
  ImVec2 ts = f ? theme::text_extent(f, size, text, w) : ImVec2(0, size);
  Response r = reserve(ImVec2(w, ts.y), ImGui::GetID("para"), false);
  paint::note_text(f, text);
  theme::add_text(ImGui::GetWindowDrawList(), f, size, r.min, colour, text, w);
}

// Paints into a rectangle the caller has already placed; it reserves no space and takes no clicks.
// The letter size follows the height: 30 high gives 14.4.
void badge(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view name) {
  auto t = paint::tones();
  dl->AddRectFilled(min, max, t.fill, 7.0f);
  std::string s = first_upper(name);
  float size = 0.48f * (max.y - min.y);
  ImVec2 ts = paint::text_size(Family::Semibold, size, s.data(), s.data() + s.size());
  text_at(dl, Family::Semibold, size, ImVec2((min.x + max.x - ts.x) / 2, (min.y + max.y - ts.y) / 2), t.foreground, s);
}

// Flips the caller's flag in place and reports it through `changed`. The flag must keep its
// address from frame to frame, since the id is made from it: a moved flag loses a held press and
// the knob's stored position.
Response switch_(bool& value, bool enabled, std::optional<ImU32> off_track) {
  ImGuiID id = ImGui::GetID("switch");
  // Told apart by the flag's address: its bytes (the flag itself) would
  // change the id when the flag changes.
  const bool* where = &value;
  id ^= ImHashData(&where, sizeof where);
  Response r = reserve(ImVec2(32, 18), id, enabled);
  if (enabled && r.clicked) {
    value = !value;
    r.changed = true;
  }
  // The knob eases over the toolkit's standard animation time.
  ImGuiStorage* st = ImGui::GetStateStorage();
  // A switch seen for the first time starts at its resting place, so it does not slide when a
  // panel opens.
  float tpos = st->GetFloat(id, value ? 1.0f : 0.0f);
  float target = value ? 1.0f : 0.0f;
  // The full travel takes 0.1 s: at 16 ms a frame each step is 0.16, and the seventh reaches the
  // end. The clamp lands exactly on the target, which the comparison below relies on to stop
  // asking for frames.
  float step = ImGui::GetIO().DeltaTime / 0.1f;
  tpos = tpos < target ? std::min(target, tpos + step) : std::max(target, tpos - step);
  st->SetFloat(id, tpos);
  if (tpos != target) ask_repaint(0.0);
  auto t = paint::tones();
  ImU32 track = value ? t.green : off_track.value_or(t.fill);
  if (!enabled) track = paint::scale(track, 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, track, 9.0f);
  // The knob's centre runs from 9 to 23 across a track of 32, which leaves a rim of 2 around its
  // radius of 7 at either end.
  ImVec2 c(r.min.x + 9 + (32 - 18) * tpos, (r.min.y + r.max.y) / 2);
  ImU32 knob = !enabled ? t.text_quiet : (t.dark ? t.foreground : IM_COL32_WHITE);
  dl->AddCircleFilled(c, 7.0f, knob, 24);
  if (!t.dark) dl->AddCircle(c, 7.0f, t.line, 24, 1.0f);
  return r;
}

namespace {
// The text gets at least 12 on each side: text 50 wide gives a button of 74, or of `min_width` if
// that is larger. The colours are fixed before hovering is known, so the button looks the same
// under the pointer.
Response text_button(std::string_view text, float min_width, ImU32 fill, ImU32 ink) {
  ImVec2 ts = paint::text_size(Family::Medium, 12.5f, text.data(), text.data() + text.size());
  float w = std::max(min_width, ts.x + 24.0f);
  Response r = reserve(ImVec2(w, 30.0f), ImGui::GetID(std::string(text).c_str()), true);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, fill, 8.0f);
  text_at(dl, Family::Medium, 12.5f, ImVec2((r.min.x + r.max.x - ts.x) / 2, (r.min.y + r.max.y - ts.y) / 2), ink, text);
  return r;
}
}  // namespace

Response primary(std::string_view text, float min_width) {
  auto t = paint::tones();
  return text_button(text, min_width, t.foreground, t.background);
}

Response secondary(std::string_view text, float min_width) {
  auto t = paint::tones();
  return text_button(text, min_width, t.fill, t.foreground);
}

Response menu_row(std::optional<icons::Icon> icon, std::string_view label, std::string_view hint) {
  // May exceed the space left, so that a menu sized by its rows does not shrink to a sliver.
  float w = std::max(avail_w(), 200.0f);
  Response r = reserve(ImVec2(w, 32.0f), ImGui::GetID(std::string(label).c_str()), true);
  spot("menu:" + std::string(label), r.min.x, r.min.y, r.max.x, r.max.y);  // tests click rows by label
  auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float cy = (r.min.y + r.max.y) / 2;
  if (r.hovered) dl->AddRectFilled(r.min, r.max, t.fill_hover, 7.0f);
  icon_in(dl, ImVec2(r.min.x + 18, cy), 16.0f, icon, r.hovered ? t.foreground : t.text_quiet, 16.0f);
  // The icon's box spans 10 to 26, so the label follows after a gap of 10; without an icon it
  // starts where the box would have.
  float lx = r.min.x + (icon ? 36.0f : 10.0f);
  ImVec2 ls = paint::text_size(Family::Proportional, 13.5f, label.data(), label.data() + label.size());
  text_at(dl, Family::Proportional, 13.5f, ImVec2(lx, cy - ls.y / 2), t.foreground, label);
  if (!hint.empty()) {
    ImVec2 hs = paint::text_size(Family::Proportional, 12.5f, hint.data(), hint.data() + hint.size());
    text_at(dl, Family::Proportional, 12.5f, ImVec2(r.max.x - 10 - hs.x, cy - hs.y / 2), t.text_faint, hint);
  }
  return r;
}

// Draws at a place the caller chose, centred vertically on `cy`, and reserves nothing. The result
// tells whether the path was shortened, so the caller can offer the full one elsewhere.
bool path_fit(ImDrawList* dl, std::string_view path, Family family, float size, ImU32 colour, float x, float cy,
              float max_w) {
  const char* home = std::getenv("HOME");
  // `getenv` gives null when the variable is unset, and a null pointer must not be turned into
  // text.
  Fitted f = fit_path(path, max_w, measurer(family, size), home ? home : "");
  ImVec2 ts = paint::text_size(family, size, f.shown.data(), f.shown.data() + f.shown.size());
  text_at(dl, family, size, ImVec2(x, cy - ts.y / 2), colour, f.shown);
  return f.cut;
}

bool text_fit(ImDrawList* dl, std::string_view text, Family family, float size, ImU32 colour, float x, float cy,
              float max_w) {
  Fitted f = fit_text(text, max_w, measurer(family, size));
  ImVec2 ts = paint::text_size(family, size, f.shown.data(), f.shown.data() + f.shown.size());
  text_at(dl, family, size, ImVec2(x, cy - ts.y / 2), colour, f.shown);
  return f.cut;
}

// The body runs exactly once, inside this call, so it may safely refer to the caller's locals.
void group(std::string_view title, const std::function<void()>& body) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  auto t = paint::tones();
  const float width = avail_w();
  // Pushed before the title is reserved, so that the toolkit adds no gap of its own between title
  // and frame or between the body's items.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImVec2 ts = paint::text_size(Family::Medium, 11.5f, title.data(), title.data() + title.size());
  Response head = reserve(ImVec2(width, ts.y + 8.0f), ImGui::GetID(std::string(title).c_str()), false);
  text_at(w->DrawList, Family::Medium, 11.5f, head.min, t.text_faint, title);
  const ImVec2 top = w->DC.CursorPos;
  // The body is drawn first on the upper channel; the frame goes under it
  // once its height is known.
  ImDrawList* dl = w->DrawList;
  // The toolkit does not allow a draw list to be split twice at once, so the body must not split
  // this one; that rules out a group directly inside a group in the same window.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  const float content_max = w->ContentRegionRect.Max.x, work_max = w->WorkRect.Max.x;
  // Together with the indent this insets the body by 12 on both sides: in a group 300 wide,
  // `avail_w` gives 276. Both rectangles are narrowed because toolkit functions differ in which
  // they read, and both are put back after the body.
  w->ContentRegionRect.Max.x = w->WorkRect.Max.x = top.x + width - 12.0f;
  ImGui::Indent(12.0f);
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  ImGui::Unindent(12.0f);
  w->ContentRegionRect.Max.x = content_max;
  w->WorkRect.Max.x = work_max;
  // The group made the body one item, so its lower edge is the body's; read it before submitting
  // anything else. An empty body must not give a frame of negative height.
  const float bottom = std::max(ImGui::GetItemRectMax().y, top.y);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, ImVec2(top.x + width, bottom), t.surface, 10.0f);
  dl->ChannelsMerge();
  ImGui::PopStyleVar();
}

void set_tooltip(std::string_view text) {
  paint::note_text(ImGui::GetFont(), text);
  ShownTip& t = shown_tip();
  t.frame = ImGui::GetFrameCount();
  t.text = std::string(text);
  // Must live until the call below has formatted it. The text goes in as an argument with its
  // length, so percent signs in it stay plain and no ending zero is needed.
  const theme::AtlasText drawn(text);
  ImGui::SetTooltip("%.*s", int(drawn.view().size()), drawn.view().data());
}

// The frame count moves on when the next frame begins, so ask after drawing and before that; later
// the record counts as stale and the answer is empty.
std::string last_tooltip() {
  const ShownTip& t = shown_tip();
  return t.frame == ImGui::GetFrameCount() ? t.text : std::string();
}

}  // namespace ui::widgets
