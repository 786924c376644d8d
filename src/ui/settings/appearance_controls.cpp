// The Appearance tab's controls.
#include "ui/settings/appearance_controls.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"

namespace ui::settings::appearance {

// Registers the rectangle as an item and runs the button logic on it, without moving the layout
// cursor. Callers reserve the space first, through next_in_row or ItemSize. A click counts when
// the mouse is released over the item it was pressed on.
widgets::Response hot(ImVec2 min, ImVec2 size, ImGuiID id) {
  widgets::Response r;
  r.min = min;
  r.max = ImVec2(min.x + size.x, min.y + size.y);
  r.id = id;
  ImRect bb(r.min, r.max);
  ImGui::ItemAdd(bb, id);
  bool held = false;
  r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  return r;
}

namespace {

using paint::Family;

// The next control's corner in the current row; the layout cursor when
// drawn outside a row.
ImVec2 next_in_row(ImVec2 size) {
  // A row hands out its own corners. Outside one, the cursor has to be read before ItemSize moves
  // it past the control.
  if (RightToLeft* row = current_row()) return row->next(size);
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(size, 0.0f);
  return at;
}

void text_at(ImDrawList* dl, Family f, float size, ImVec2 pos, ImU32 col, std::string_view s, float wrap = 0.0f) {
  dl->AddText(paint::font(f, size), size, pos, col, s.data(), s.data() + s.size(), wrap);
}

}  // namespace

void wrapped_label(std::string_view text, float size, ImU32 colour) {
  // The lower bound of 1 matters because ImGui takes a wrap width of 0 as no wrapping. The same
  // width is used to measure and to draw, so the reserved height fits the lines drawn.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImFont* f = paint::font(Family::Proportional, size);
  const ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, w, text.data(), text.data() + text.size());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(s, 0.0f);
  ImGui::ItemAdd(ImRect(min, ImVec2(min.x + s.x, min.y + s.y)), 0);
  text_at(ImGui::GetWindowDrawList(), Family::Proportional, size, min, ink(colour), text, w);
}

widgets::Response square_button(icons::Icon icon, std::string_view tooltip) {
  const auto t = paint::tones();
  ImVec2 at = next_in_row(ImVec2(32, 32));
  // The tooltip is also the button's identity, so two of these buttons in one ID scope need
  // different tooltips. The copy gives GetID a terminated string.
  widgets::Response r = hot(at, ImVec2(32, 32), ImGui::GetID(std::string(tooltip).c_str()));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.min, r.max, ink(t.fill_strong), 8.0f);
  const ImVec2 mid((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
  paint::icon(dl, ImVec2(mid.x - 7.5f, mid.y - 7.5f), ImVec2(mid.x + 7.5f, mid.y + 7.5f), std::uint8_t(icon),
              ink(r.hovered ? t.foreground : t.text_quiet), 16.0f);
  if (r.hovered && !tooltip.empty()) widgets::set_tooltip(tooltip);
  return r;
}

// The disc and the letters use the colours of the theme being shown, while the outline uses the
// current one, so the disc keeps an edge when its fill matches the row behind it.
void aa(ImDrawList* dl, ImVec2 centre, const ::appearance::ThemeColors& theme) {
  dl->AddCircleFilled(centre, 11.0f, ink(theme::col(theme.background)), 32);
  dl->AddCircle(centre, 11.0f, ink(paint::tones().line), 32, 1.0f);
  const ImVec2 s = paint::text_size(Family::Medium, 10.0f, "Aa");
  text_at(dl, Family::Medium, 10.0f, ImVec2(centre.x - s.x / 2, centre.y - s.y / 2), ink(theme::col(theme.accent)),
          "Aa");
}

widgets::Response theme_option(std::string_view name, const ::appearance::ThemeColors& theme, bool selected) {
  const auto t = paint::tones();
  // With little room the option still takes 220 and may reach past the available width.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 220.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImVec2(w, 36), 0.0f);
  widgets::Response r = hot(min, ImVec2(w, 36), ImGui::GetID(std::string(name).c_str()));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cy = (r.min.y + r.max.y) / 2;
  if (r.hovered) dl->AddRectFilled(r.min, r.max, ink(t.fill_hover), 7.0f);
  aa(dl, ImVec2(r.min.x + 20, cy), theme);
  // The name starts 40 in, after the disc, and stops 36 before the right edge, where the check
  // mark takes the last 26. A 220 wide option leaves it 144.
  widgets::text_fit(dl, name, Family::Proportional, 13.5f, ink(t.foreground), r.min.x + 40, cy, w - 76);
  if (selected)
    paint::icon(dl, ImVec2(r.max.x - 26, cy - 8), ImVec2(r.max.x - 10, cy + 8), std::uint8_t(icons::Icon::Check),
                ink(t.foreground), 16.0f);
  return r;
}

// Changes are not applied here: a control stores an action from make in pending, with nullopt
// asking for the theme's own colour again. Reset, hex field and picker run in that order, so a
// later one replaces an earlier one in the same frame. The returned pair holds the hex field's
// corners.
std::pair<ImVec2, ImVec2> color_row(std::string_view title, std::string_view description, Rgb current,
                                    bool overridden, Pending& pending,
                                    const std::function<Act(std::optional<Rgb>)>& make) {
  std::pair<ImVec2, ImVec2> field;
  setting_row(title, description, 220.0f, true, [&] {
    const auto t = paint::tones();
    ImGui::PushID("appearance-hex");
    // The title keeps the fixed IDs "##hex" and "##picker" apart between rows, so titles must
    // differ.
    ImGui::PushID(std::string(title).c_str());
    if (overridden) {
      std::string lower(title);
      for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (square_button(icons::Icon::RotateCcw, "Use the theme's " + lower).clicked) pending = make(std::nullopt);
    }
    // The hex field. The toolkit keeps the typed text while the field has
    // the keyboard and drops it when the field loses it, so a field left
    // with an incomplete colour shows the current one again next frame.
    const ImVec2 box = next_in_row(ImVec2(96, 30));
    field = {box, ImVec2(box.x + 96, box.y + 30)};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(box, ImVec2(box.x + 96, box.y + 30), ink(t.fill), 8.0f);
    // Seven characters, enough for # and six digits, plus the terminator that the zero fill
    // provides. InputText gets the same size, so typing can't exceed it either.
    char buf[8] = {};
    const std::string hex = current.to_hex();
    std::memcpy(buf, hex.data(), std::min<std::size_t>(hex.size(), 7));
    ImFont* mono = paint::font(Family::Monospace, 12.5f);
    ImGui::PushFont(mono);
    // Brings the font from the size it was loaded at to 12.5; one loaded at 25 gets 0.5. The scale
    // belongs to the window, so it is set back to 1 below, or later text would change size.
    ImGui::SetWindowFontScale(12.5f / mono->FontSize);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ink(t.foreground));
    // Read after the padding is set to zero, so it is the bare text height and the field can be
    // centred in the 30 high box: a height of 13 puts it 8.5 down. The box itself is painted
    // above, which is why the frame colours are transparent.
    const float fh = ImGui::GetFrameHeight();
    // The controls below are placed by absolute position; putting the cursor back at the end keeps
    // them from shifting what the layout draws next.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(box.x + 10, box.y + 15 - fh / 2));
    ImGui::SetNextItemWidth(76);
    const bool changed = ImGui::InputText("##hex", buf, sizeof buf);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    if (auto colour = hex_edit(buf, changed, current)) pending = make(*colour);
    if (RightToLeft* row = current_row()) row->space(6);
    // The toolkit's colour button, which opens its colour picker.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, 7));
    // The button is square, with the font height plus 14 of padding as its side, so a 16 high font
    // gives 30.
    const float side = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(next_in_row(ImVec2(side, side)));
    float f[3] = {float(current.r) / 255.0f, float(current.g) / 255.0f, float(current.b) / 255.0f};
    if (ImGui::ColorEdit3("##picker", f, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
      // Rounding rather than truncating returns an untouched channel to its old byte, so the
      // comparison below sees only real changes.
      auto ch = [](float v) { return std::uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
      Rgb picked{ch(f[0]), ch(f[1]), ch(f[2])};
      if (picked != current) pending = make(picked);
    }
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(keep);
    ImGui::PopID();
    ImGui::PopID();
  });
  return field;
}

void font_menu(std::string_view key, Font current, std::string_view label0, std::string_view label1,
               Pending& pending, const std::function<Act(Font)>& make) {
  const auto t = paint::tones();
  const std::string_view labels[2] = {label0, label1};
  // Any font other than Geist shows the first label; the menu below relies on the same order,
  // System then Geist.
  const std::string_view shown = labels[current == Font::Geist ? 1 : 0];
  const ImVec2 ts = paint::text_size(Family::Proportional, 12.5f, shown.data(), shown.data() + shown.size());
  // The 44 is 12 before the text, a gap of 10, the 12 wide arrow and 10 after it, so a 60 wide
  // label makes a 104 wide button.
  const ImVec2 size(ts.x + 44, 30);
  ImGui::PushID("appearance-font");
  ImGui::PushID(std::string(key).c_str());
  const ImVec2 at = next_in_row(size);
  widgets::Response r = hot(at, size, ImGui::GetID("button"));
  // An open menu keeps the button lit while the pointer is away from it, over the menu's rows.
  const bool active = menu_open(r) || r.hovered;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, ink(active ? t.fill_strong : t.fill), 8.0f);
  const ImU32 colour = ink(active ? t.foreground : t.text_quiet);
  const float cy = (r.min.y + r.max.y) / 2;
  text_at(dl, Family::Proportional, 12.5f, ImVec2(r.min.x + 12, cy - ts.y / 2), colour, shown);
  paint::icon(dl, ImVec2(r.max.x - 22, cy - 6), ImVec2(r.max.x - 10, cy + 6), std::uint8_t(icons::Icon::ChevronDown),
              colour, 12.0f);
  menu_popup(r, 220.0f, [&] {
    for (int i = 0; i < 2; ++i) {
      const Font value = i == 0 ? Font::System : Font::Geist;
      auto row =
          widgets::menu_row(value == current ? std::optional(icons::Icon::Check) : std::nullopt, labels[i], "");
      // Choosing the font already in use leaves pending untouched, so no needless action is
      // queued.
      if (row.clicked && value != current) pending = make(value);
    }
  });
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace ui::settings::appearance
