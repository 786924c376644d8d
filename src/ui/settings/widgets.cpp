/*
 * Draws the settings controls straight onto the window's draw list. A widget measures its text,
 * has `reserve` claim a rectangle and work out hover and click, then paints over that rectangle
 * and mostly hands it back as a Response. `reserve` takes the place from ImGui's layout cursor or,
 * while `g_row` is set, from the current row's right-to-left area. setting_row sets that area
 * through in_row for as long as its controls run; field and menu_popup clear it around content
 * that must not take row slots and put it back afterwards. menu_popup uses the opener's Response
 * as popup id and anchor.
 */
#include "ui/kit/fonts.hpp"
#include "ui/settings/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/shell/context.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/missing_glyphs.hpp"
#include "ui/kit/theme.hpp"

namespace ui::settings {

namespace {

using paint::Family;

RightToLeft* g_row = nullptr;  // the row whose controls are being added (GUI thread only)

// Inside a row this is the space between the row's left end and the item placed last: a row
// starting at x 300 with its edge at 460 gives 160. The gap that `next` takes before a further
// item is not subtracted. The floor of 1 keeps sizes positive when the space has run out.
float avail_w() {
  if (g_row) return std::max(g_row->left() - g_row->min().x, 1.0f);
  return std::max(ImGui::GetContentRegionAvail().x, 1.0f);
}

ImVec2 measure(Family f, float size, std::string_view s) {
  return paint::text_size(f, size, s.data(), s.data() + s.size());
}

void text_at(ImDrawList* dl, float size, ImVec2 pos, ImU32 col, std::string_view s, float wrap = 0.0f) {
  ImFont* font = paint::font(Family::Proportional, size);
  paint::note_text(font, s);
  theme::add_text(dl, font, size, pos, col, s, wrap);
}

// Paints the text left-centred on (x, cy).
void text_left(ImDrawList* dl, float size, float x, float cy, ImU32 col, std::string_view s) {
  const ImVec2 ts = measure(Family::Proportional, size, s);
  text_at(dl, size, ImVec2(x, cy - ts.y / 2), col, s);
}

ImVec2 centre(const Response& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }

void icon_at(ImDrawList* dl, ImVec2 c, float box, icons::Icon icon, ImU32 tint, float size) {
  icons::paint_sized(dl, ImVec2(c.x - box / 2, c.y - box / 2), ImVec2(c.x + box / 2, c.y + box / 2), icon, tint, size);
}

// Reserves a rectangle in the layout (or the next slot of the current row)
// and gives its interaction.
Response reserve(ImVec2 size, ImGuiID id, bool clickable) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // Moving the layout cursor to the row's slot lets the rest of the function work the same way
  // inside and outside a row.
  if (g_row) ImGui::SetCursorScreenPos(g_row->next(size));
  Response r;
  r.min = w->DC.CursorPos;
  r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
  r.id = id;
  const ImRect bb(r.min, r.max);
  ImGui::ItemSize(size, 0.0f);
  // A clipped item returns here with no hover or click, but its rectangle and id are already set
  // and ItemSize has advanced the layout, so callers can go on painting and placing as usual.
  if (!ImGui::ItemAdd(bb, id)) return r;
  if (clickable) {
    bool held = false;
    // The click is reported when the button is released over the item it was pressed on, not at
    // the press; menu_popup's closing relies on the same moment.
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  } else {
    r.hovered = ImGui::ItemHoverable(bb, id);
  }
  return r;
}

// Hashes `b` on top of `a`, starting from an id that depends on ImGui's id stack. The same label
// therefore gives different ids in rows with different titles, because setting_row pushes its
// title.
ImGuiID key_id(std::string_view a, std::string_view b) {
  return ImHashStr(b.data(), b.size(), ImHashStr(a.data(), a.size(), ImGui::GetID("settings-widget")));
}

int cap_chars(ImGuiInputTextCallbackData* d) {
  if (d->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  const std::size_t max_chars = *static_cast<const std::size_t*>(d->UserData);
  const std::string_view s(d->Buf, std::size_t(d->BufTextLen));
  const std::string keep = first_chars(s, max_chars);
  // DeleteChars counts bytes, so the byte length of the kept prefix is where the cut starts, and
  // everything after it goes.
  if (keep.size() < s.size()) d->DeleteChars(int(keep.size()), int(s.size() - keep.size()));
  return 0;
}

}  // namespace

ImU32 ink(ImU32 c) { return paint::fade(c, ImGui::GetStyle().Alpha); }

// ---------------------------------------------------------------- rows

ImVec2 RightToLeft::next(ImVec2 size) {
  // The gap goes before each item except the first. With the right edge at 500 and a gap of 8,
  // items 100 and 60 wide land at x 400 and 332. The y is rounded so that items start on whole
  // pixels.
  if (any_) x_ -= gap_;
  x_ -= size.x;
  any_ = true;
  return ImVec2(x_, std::round((min_.y + max_.y) / 2 - size.y / 2));
}

RightToLeft* current_row() { return g_row; }

void in_row(RightToLeft& area, const std::function<void()>& body) {
  RightToLeft* outer = std::exchange(g_row, &area);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImVec2 cursor = w->DC.CursorPos;
  body();
  g_row = outer;
  // Controls move the layout cursor as they are placed; putting it back lets the window continue
  // below the row instead of beside the last control.
  w->DC.CursorPos = cursor;
}

void row_space(float w) {
  if (g_row) g_row->space(w);
  else ImGui::Dummy(ImVec2(w, w));
}

Response slot(ImVec2 size) { return reserve(size, 0, false); }

// ---------------------------------------------------------------- widgets

Response nav_row(icons::Icon icon, std::string_view label, bool selected, std::string_view id_key) {
  Response r = reserve(ImVec2(avail_w(), 34.0f), key_id("settings-nav", id_key), true);
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 hmin(r.min.x + 10, r.min.y + 1), hmax(r.max.x - 10, r.max.y - 1);
  if (selected) dl->AddRectFilled(hmin, hmax, ink(t.fill), 8.0f);
  else if (r.hovered) dl->AddRectFilled(hmin, hmax, ink(t.fill_hover), 8.0f);
  const ImU32 c = ink(selected || r.hovered ? t.foreground : t.text_quiet);
  const float cy = (r.min.y + r.max.y) / 2;
  icon_at(dl, ImVec2(r.min.x + 28, cy), 16.0f, icon, c, 16.0f);
  // The label starts 48 in and stops 8 short of the highlight's right end, so a row 200 wide
  // leaves it 134.
  widgets::text_fit(dl, label, Family::Proportional, 13.5f, c, r.min.x + 48, cy, (r.max.x - 10 - 8) - (r.min.x + 48));
  return r;
}

Response busy_button(std::string_view idle_label, std::string_view busy_label) {
  // Measuring both labels keeps this at least as wide as icon_label_button is for the idle label,
  // which also adds 50.
  const float w = std::max(measure(Family::Proportional, 12.5f, idle_label).x,
                           measure(Family::Proportional, 12.5f, busy_label).x) + 50.0f;
  Response r = reserve(ImVec2(w, 32.0f), key_id("busy", busy_label), false);
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, ink(t.fill), 8.0f);
  // The spinner: a three-quarter arc 14 across, one turn a second.
  const float cy = (r.min.y + r.max.y) / 2;
  const ImVec2 c(r.min.x + 22, cy);
  const float a = float(std::fmod(ImGui::GetTime(), 1.0)) * 2.0f * IM_PI;
  dl->PathArcTo(c, 6.0f, a, a + 1.5f * IM_PI, 20);
  dl->PathStroke(ink(t.text_quiet), 0, 2.0f);
  // The arc's angle comes from the clock and not from input, so the spinner needs a new frame
  // asked for each time it is drawn.
  ask_repaint(0.0);
  text_left(dl, 12.5f, c.x + 7 + 10, cy, ink(t.text_quiet), busy_label);
  return r;
}

Response icon_label_button(icons::Icon icon, std::string_view label, bool primary) {
  const ImVec2 ts = measure(Family::Proportional, 12.5f, label);
  // The 50 is 36 before the label, where the icon sits, and 14 after it.
  Response r = reserve(ImVec2(ts.x + 50.0f, 32.0f), key_id("button", label), true);
  const auto [fill, content] = widgets::button_tones(primary, r.hovered);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, ink(fill), 8.0f);
  const float cy = (r.min.y + r.max.y) / 2;
  icon_at(dl, ImVec2(r.min.x + 22, cy), 14.0f, icon, ink(content), 16.0f);
  text_left(dl, 12.5f, r.min.x + 36, cy, ink(content), label);
  return r;
}

Response quiet(std::string_view label, ImU32 text_colour) {
  const ImVec2 ts = measure(Family::Proportional, 12.5f, label);
  Response r = reserve(ImVec2(ts.x + 28.0f, 32.0f), key_id("quiet", label), true);
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.min, r.max, ink(r.hovered ? t.fill_strong : t.fill), 8.0f);
  const ImVec2 c = centre(r);
  text_at(dl, 12.5f, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), ink(text_colour), label);
  return r;
}

void blurb(std::string_view text) {
  const float w = avail_w();
  ImFont* f = paint::font(Family::Proportional, 12.5f);
  // The height has to be known before the space is reserved, so the text is measured at the same
  // wrap width it is drawn with. Without a font, one line's height stands in.
  const ImVec2 ts = f ? f->CalcTextSizeA(12.5f, FLT_MAX, w, text.data(), text.data() + text.size()) : ImVec2(0, 12.5f);
  Response r = reserve(ImVec2(w, ts.y), 0, false);
  text_at(ImGui::GetWindowDrawList(), 12.5f, r.min, ink(paint::tones().text_quiet), text, w);
  ImGui::Dummy(ImVec2(0, 4));
}

Response value(std::string_view text) {
  const ImVec2 ts = measure(Family::Proportional, 13.5f, text);
  Response r = reserve(ts, key_id("value", text), false);
  text_at(ImGui::GetWindowDrawList(), 13.5f, r.min, ink(paint::tones().text_quiet), text);
  return r;
}

bool field(std::string& text, std::string_view hint, std::string_view id_key) {
  // Space of 80 gives 120, which may overrun the row, and space of 400 gives 232.
  const float w = std::min(std::max(avail_w(), 120.0f), 232.0f);
  Response r = reserve(ImVec2(w, 34.0f), 0, false);
  const auto t = paint::tones();
  ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, ink(t.fill), 9.0f);
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  const ImVec2 after = win->DC.CursorPos;
  // The field already has its slot, and the edit box goes over it at absolute coordinates. With
  // the row cleared, nothing laid out during the edit can take another slot; the saved cursor then
  // resumes the layout after the field.
  RightToLeft* outer = std::exchange(g_row, nullptr);
  const LineEdit e = line_edit(id_key, text, hint, 13.5f, t.foreground, 120, ImVec2(r.min.x + 12, r.min.y + 5),
                               ImVec2(r.max.x - 12, r.max.y - 5));
  g_row = outer;
  win->DC.CursorPos = after;
  return field_entered(e.lost_focus, enter_pressed());
}

Response role_option(std::string_view role, bool selected) {
  const float w = std::max(avail_w(), 240.0f);
  Response r = reserve(ImVec2(w, 48.0f), key_id("role-option", role), true);
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.min, r.max, ink(t.fill_hover), 7.0f);
  const float cy = (r.min.y + r.max.y) / 2;
  // The text starts at 10 and ends 38 before the right edge, clear of the check mark, which takes
  // up the stretch from 26 to 10 before it. The space is kept even when no check is drawn, so
  // selecting a role does not change how its text fits.
  const float tw = (r.max.x - r.min.x) - 48;
  widgets::text_fit(dl, role_label(role), Family::Proportional, 13.5f, ink(t.foreground), r.min.x + 10, cy - 8, tw);
  widgets::text_fit(dl, role_description(role), Family::Proportional, 11.5f, ink(t.text_faint), r.min.x + 10, cy + 10,
                    tw);
  if (selected) icon_at(dl, ImVec2(r.max.x - 18, cy), 16.0f, icons::Icon::Check, ink(t.foreground), 16.0f);
  return r;
}

Response role_chip(std::string_view label, bool menu, std::string_view key_text, std::string_view key_string) {
  const ImVec2 ts = measure(Family::Proportional, 12.5f, label);
  // `menu` is also the clickable flag, so a plain label can report hover but never a click, and
  // menu_popup will not open from it.
  Response r = reserve(ImVec2(ts.x + (menu ? 44.0f : 24.0f), 30.0f), key_id(key_text, key_string), menu);
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 text = t.text_quiet;
  if (menu) {
    // While the menu is open the pointer is usually over the menu and not the chip, so hover alone
    // would let the highlight drop.
    const bool active = r.hovered || menu_open(r);
    dl->AddRectFilled(r.min, r.max, ink(active ? t.fill_strong : t.fill), 8.0f);
    if (active) text = t.foreground;
  }
  const float cy = (r.min.y + r.max.y) / 2;
  text_left(dl, 12.5f, r.min.x + 12, cy, ink(text), label);
  if (menu) icon_at(dl, ImVec2(r.max.x - 16, cy), 12.0f, icons::Icon::ChevronDown, ink(text), 12.0f);
  return r;
}

// Colours come from `p` and not from paint::tones(), so a card shows the palette it stands for
// whatever theme is in use. Positions are offsets from `q`, and most are fixed; the background,
// side strip and panel follow the size given.
void theme_preview(ImDrawList* dl, ImVec2 q, ImVec2 qmax, const ::appearance::Palette& p) {
  using theme::col;
  auto rect = [&](float x0, float y0, float x1, float y1, appearance::Rgb c, float r,
                  ImDrawFlags flags = ImDrawFlags_RoundCornersAll) {
    dl->AddRectFilled(ImVec2(q.x + x0, q.y + y0), ImVec2(q.x + x1, q.y + y1), ink(col(c)), r, flags);
  };
  const float w = qmax.x - q.x, h = qmax.y - q.y;
  rect(0, 0, w, h, p.background, 10);
  rect(0, 0, 48, h, p.background_lift, 10, ImDrawFlags_RoundCornersLeft);
  rect(9, 18, 31, 23, p.fill, 3);
  rect(9, 30, 39, 35, p.text_quiet, 3);
  rect(9, 42, 39, 47, p.fill, 3);
  rect(9, 54, 39, 59, p.fill, 3);
  // Leaves 14 to the right of the panel: a width of 200 ends it at 186. Below a width of 96 the
  // panel stays 20 wide, ending at 82.
  const float panel_right = 62 + std::max(w - 76, 20.0f);
  rect(62, 18, panel_right, 74, p.surface, 7);
  dl->AddRectFilled(ImVec2(q.x + 71, q.y + 27), ImVec2(q.x + 111, q.y + 32), ink(col(p.foreground, 0.8f)), 3);
  rect(71, 40, 131, 44, p.fill, 2);
  rect(71, 50, 119, 54, p.fill, 2);
  dl->AddCircleFilled(ImVec2(q.x + panel_right - 4, q.y + 88), 4.0f, ink(col(p.accent)), 16);
}

// ---------------------------------------------------------------- layout

void setting_row(std::string_view title, std::optional<std::string_view> description, float controls_w, bool line,
                 const std::function<void()>& controls) {
  const float W = avail_w();
  // With W 600 and controls_w 200 the text gets 376 and the controls start at 388, 12 being kept
  // between them. In a narrow window the text keeps 120 and the controls get what is left, even if
  // that is less than controls_w.
  const float T = std::max(W - controls_w - 24.0f, 120.0f);
  ImFont* f13 = paint::font(Family::Proportional, 13.5f);
  ImFont* f12 = paint::font(Family::Proportional, 12.5f);
  auto wrapped = [&](ImFont* f, float size, std::string_view s) {
    return f ? f->CalcTextSizeA(size, FLT_MAX, T, s.data(), s.data() + s.size()) : ImVec2(0, size);
  };
  const ImVec2 th = wrapped(f13, 13.5f, title);
  const ImVec2 dh = description ? wrapped(f12, 12.5f, *description) : ImVec2(0, 0);
  const float B = th.y + (description ? 4.0f + dh.y : 0.0f);
  // A text block 40 high makes a row of 70; one 16 high would make 46 and is raised to 58.
  const float H = std::max(B + 30.0f, 58.0f);
  // The row itself must come from the window's layout, not from a slot of an enclosing row, so the
  // outer area is set aside until the controls have run.
  RightToLeft* outer = std::exchange(g_row, nullptr);
  Response r = reserve(ImVec2(W, H), 0, false);
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float top = std::round((r.min.y + r.max.y) / 2 - B / 2);
  text_at(dl, 13.5f, ImVec2(r.min.x, top), ink(t.foreground), title, T);
  if (description) text_at(dl, 12.5f, ImVec2(r.min.x, top + th.y + 4), ink(t.text_quiet), *description, T);
  if (line)
    dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f), ink(t.line), 1.0f);
  RightToLeft area(ImVec2(r.min.x + T + 12, r.min.y), r.max, 8.0f);
  // Keeps apart the ids of equally labelled controls in different rows. Two rows with the same
  // title under the same id stack would still share them.
  ImGui::PushID(std::string(title).c_str());
  in_row(area, controls);
  ImGui::PopID();
  g_row = outer;
}

void section_heading(std::string_view title) {
  ImGui::Dummy(ImVec2(0, 28));
  const ImVec2 ts = measure(Family::Proportional, 17.0f, title);
  Response r = reserve(ImVec2(std::max(ts.x, 1.0f), ts.y), 0, false);
  text_at(ImGui::GetWindowDrawList(), 17.0f, r.min, ink(paint::tones().foreground), title);
  ImGui::Dummy(ImVec2(0, 6));
}

// --------------------------------------------------------------- helpers

LineEdit line_edit(std::string_view id_key, std::string& text, std::string_view hint, float size, ImU32 colour,
                   std::size_t max_chars, ImVec2 min, ImVec2 max) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImVec2 cursor = w->DC.CursorPos;
  const std::string label = "##" + std::string(id_key);
  const std::string hint_text(hint);
  std::size_t cap = max_chars;
  // The text as it stood when this frame began, so after Escape the edits already in it stay.
  const std::string before = text;
  // The callback gets a pointer to the local `cap`, which is enough because it is used only during
  // this call.
  LineEdit e = widgets::line_field(label.c_str(), text, min, max, {size, colour, false},
                                   ImGuiInputTextFlags_CallbackEdit, hint_text.c_str(), cap_chars, &cap);
  // Escape only leaves the field: the toolkit would also put back the text
  // the field had when it took the keyboard.
  if (e.lost_focus && escape_pressed()) {
    e.changed = e.changed && text != before;
    text = before;
  }
  w->DC.CursorPos = cursor;
  return e;
}

bool enter_pressed() {
  // Passing false ignores key repeat, so a held key counts once.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// Responses from slot and other non-interactive rectangles carry id 0, which never counts as an
// open menu.
bool menu_open(const Response& opener) { return opener.id != 0 && ImGui::IsPopupOpen(opener.id, 0); }

bool menu_popup(const Response& opener, float width, const std::function<void()>& body) {
  if (opener.clicked && !menu_open(opener)) ImGui::OpenPopupEx(opener.id);
  // Leaves before the SetNextWindow calls, which would otherwise apply to whichever window is
  // begun next.
  if (!menu_open(opener)) return false;
  const auto t = paint::tones();
  // The pivot (1, 0) puts the popup's top right corner at this point: with the opener ending at x
  // 500 and a width of 200, the menu covers 300 to 500.
  ImGui::SetNextWindowPos(ImVec2(opener.max.x, opener.max.y + 4), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 10.0f);
  // Passed without `ink`, because ImGui applies the style opacity to a popup's background itself
  // and would dim it twice.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, t.surface);
  const bool open = ImGui::BeginPopupEx(opener.id, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
  // Popped before the result is tested, so the style stacks balance on both paths and the entries
  // do not inherit these values. EndPopup belongs only to a true result.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (!open) return false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  // The opener often sits in a row, whose area would otherwise place the menu's entries back among
  // that row's controls.
  RightToLeft* outer = std::exchange(g_row, nullptr);
  body();
  g_row = outer;
  ImGui::PopStyleVar();
  // Runs after `body`, so an entry sees its click, which also comes on release, in the frame that
  // closes the menu. A release on the padding closes it too.
  if (ImGui::IsWindowHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return true;
}

}  // namespace ui::settings
