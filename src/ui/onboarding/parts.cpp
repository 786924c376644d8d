/*
 * Paints the onboarding widgets in immediate mode: each call reserves its space, handles input and
 * draws at the current opacity. A frame begins with begin_reveal; each reveal then takes the next
 * index and sets the opacity that ink applies to every colour until the following one. Most
 * widgets call reveal themselves, while centered, button_w, crowd and last_used paint at whatever
 * opacity is in force. Movement is reported through still_moving, which asks for another frame,
 * and end_moving_frame closes the tally that moved reads. Looping animations go through
 * animate_after instead and pause when the window is not awake.
 */
#include "ui/onboarding/parts.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/avatar/paint.hpp"
#include "ui/shell/context.hpp"
#include "ui/onboarding/model.hpp"
#include "ui/kit/text_field.hpp"

namespace ui::onboarding::parts {

namespace {

// The reveal record and the opacity live in the toolkit's global storage
// under fixed keys.
ImGuiStorage& store() { return *ImGui::GetStateStorage(); }
// GetStateStorage belongs to the window being drawn, so a value is found again only from the
// window that stored it; elsewhere the getters return their defaults.
const ImGuiID kStart = ImHashStr("onboarding-reveal-start");
const ImGuiID kNext = ImHashStr("onboarding-reveal-next");
const ImGuiID kAlpha = ImHashStr("onboarding-opacity");

ImVec2 cursor() { return ImGui::GetCursorScreenPos(); }

// Dummy advances the layout, so the position is read first and returned as the top left corner to
// paint from.
ImVec2 allocate(float w, float h) {
  const ImVec2 p = cursor();
  ImGui::Dummy(ImVec2(w, h));
  return p;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte letter counts
// once.
std::size_t glyph_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// `spacing`: points added between neighbouring characters (negative draws
// them tighter); the toolkit lays text out without it, so spaced text is
// placed a character at a time.
void text_at(ImDrawList* dl, paint::Family f, float size, ImVec2 pos, ImU32 col, std::string_view s, float spacing = 0) {
  ImFont* font = paint::font(f, size);
  // A null font must leave here too, since the spaced path reads FontSize from it.
  if (spacing == 0 || !font) {
    dl->AddText(font, size, pos, col, s.data(), s.data() + s.size());
    return;
  }
  const float scale = size / font->FontSize;
  const char* p = s.data();
  const char* const end = s.data() + s.size();
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    // Without this exit, a decode that consumes nothing would loop forever.
    if (n <= 0) break;
    dl->AddText(font, size, pos, col, p, p + n);
    pos.x += font->GetCharAdvance(static_cast<ImWchar>(c)) * scale + spacing;
    p += n;
  }
}

ImVec2 measure(paint::Family f, float size, std::string_view s, float spacing = 0) {
  ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  const std::size_t n = glyph_count(s);
  // Spacing lies between characters, so three characters at -0.6 narrow the text by 1.2, not 1.8.
  if (n > 1) ts.x += spacing * float(n - 1);
  return ts;
}

void hand_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

}  // namespace

float animate_value(ImGuiID id, float target, float seconds) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  // A negative stored value means not yet set, and the first call then jumps straight to the
  // target. Targets must therefore be zero or more. The pointer holds only until something is
  // added to this storage.
  float* v = st->GetFloatRef(id, -1.0f);
  if (*v < 0.0f) *v = target;
  const float step = seconds > 0 ? ImGui::GetIO().DeltaTime / seconds : 1.0f;
  // Far from the target the step grows with the distance; within one unit it is constant, so the
  // value arrives instead of creeping. With step 0.1, a move from 0 to 100 goes to 10, then 19.
  // The min and max land exactly on the target, which the equality test below relies on.
  if (*v < target) *v = std::min(target, *v + step * std::max(1.0f, std::fabs(target - *v)));
  else if (*v > target) *v = std::max(target, *v - step * std::max(1.0f, std::fabs(target - *v)));
  if (*v != target) still_moving();
  return *v;
}

float animate(ImGuiID id, bool target, float seconds) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  // The default is the target itself, so a widget seen for the first time does not animate. A
  // reversal halfway continues from the current value.
  float* v = st->GetFloatRef(id, target ? 1.0f : 0.0f);
  const float step = seconds > 0 ? ImGui::GetIO().DeltaTime / seconds : 1.0f;
  *v = target ? std::min(1.0f, *v + step) : std::max(0.0f, *v - step);
  if (*v != (target ? 1.0f : 0.0f)) still_moving();
  return *v;
}

// Blends each of the four bytes on its own, alpha included, so the channel order does not matter.
// 0 and 200 at t 0.25 give 50.
ImU32 mix(ImU32 a, ImU32 b, float t) {
  auto ch = [&](int shift) {
    const float x = float((a >> shift) & 0xff), y = float((b >> shift) & 0xff);
    return ImU32(std::clamp(std::lround(x * (1 - t) + y * t), 0l, 255l)) << shift;
  };
  return ch(0) | ch(8) | ch(16) | ch(24);
}

const ImGuiID kAwake = ImHashStr("onboarding-awake");
void set_awake(bool a) { store().SetBool(kAwake, a); }
// Counts as awake until set_awake has stored something.
bool awake() { return store().GetBool(kAwake, true); }
void animate_after(double seconds) {
  if (awake()) ask_repaint(seconds);
}

namespace {
thread_local bool moving = false, moved_last = false;  // the GUI thread's flow only
}  // namespace
// Unlike animate_after this ignores awake, so a fade that has begun runs to its end in an
// unfocused window.
void still_moving() {
  moving = true;
  ask_repaint(0.0);
}
// Call once per frame, after the widgets: a second call would overwrite the result with false.
void end_moving_frame() { moved_last = std::exchange(moving, false); }
bool moved() { return moved_last; }

const ImGuiID kEnter = ImHashStr("onboarding-enter");
// Nothing here clears the value, so false has to be stored as well on frames without Enter, or a
// field would submit again.
void set_enter(bool pressed) { store().SetBool(kEnter, pressed); }
bool enter_pressed() { return store().GetBool(kEnter, false); }

// Needed every frame, because reveal counts upward; without the reset the blocks would take ever
// higher indices and fade in later and later.
void begin_reveal(float start) {
  store().SetFloat(kStart, start);
  store().SetInt(kNext, 0);
  set_opacity(1.0f);
}

// The index is simply the order of calls, so inserting a block delays all those after it. If
// begin_reveal never ran, the default of 10 s makes the early blocks fully visible.
void reveal() {
  const int i = store().GetInt(kNext, 0);
  store().SetInt(kNext, i + 1);
  if (auto a = model::reveal_alpha(store().GetFloat(kStart, 10.0f), std::uint32_t(i))) {
    set_opacity(*a);
    if (*a < 1.0f) still_moving();
  }
}

float opacity() { return store().GetFloat(kAlpha, 1.0f); }
// The opacity is kept twice: the stored value is for ink, because draw list calls ignore the
// style, and Style.Alpha is for the toolkit's own widgets. The style stays changed for whatever is
// drawn next.
void set_opacity(float a) {
  store().SetFloat(kAlpha, a);
  ImGui::GetStyle().Alpha = std::max(a, 0.001f);
}
ImU32 ink(ImU32 c) { return paint::fade(c, opacity()); }

void gap(float h) { ImGui::Dummy(ImVec2(kColumn, h)); }

void title(std::string_view text) {
  reveal();
  centered({{text, paint::Family::Display, 32, paint::tones().foreground, -0.6f}});
}

// Works in two passes, since a line can be centred only once its full width is known: the first
// splits the runs into pieces and lines, the second paints them. The pieces point into the runs
// and their texts.
void centered(const std::vector<Run>& runs) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = cursor();
  // Lines: runs are laid out one after another; a run that does not fit on
  // the current line wraps at word boundaries.
  struct Piece {
    std::string_view text;
    const Run* run;
    float w;
  };
  std::vector<std::vector<Piece>> lines(1);
  float line_w = 0, line_h = 0, total_h = 0;
  std::vector<float> widths, heights;
  for (const auto& r : runs) {
    std::string_view rest = r.text;
    // The height only grows, so a wrapped line is at least as tall as the largest run so far.
    line_h = std::max(line_h, r.size * 1.25f);
    while (!rest.empty()) {
      ImFont* f = paint::font(r.family, r.size);
      const char* end = f->CalcWordWrapPositionA(r.size / f->FontSize, rest.data(), rest.data() + rest.size(),
                                                 kColumn - line_w);
      // Nothing fits after the earlier runs, so the line is closed and the same text tried again
      // at full width. The line_w test keeps this from repeating on an empty line.
      if (end == rest.data() && line_w > 0) {
        widths.push_back(line_w);
        heights.push_back(line_h);
        lines.emplace_back();
        line_w = 0;
        continue;
      }
      // On an empty line at least one byte is taken, so the loop always moves on.
      if (end == rest.data()) end = rest.data() + 1;
      std::string_view piece = rest.substr(0, std::size_t(end - rest.data()));
      const float w = measure(r.family, r.size, piece, r.spacing).x;
      lines.back().push_back({piece, &r, w});
      line_w += w;
      rest.remove_prefix(piece.size());
      // Text left over means the line wrapped; the spaces at the break are dropped so the next
      // line does not start with a gap.
      if (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        widths.push_back(line_w);
        heights.push_back(line_h);
        lines.emplace_back();
        line_w = 0;
      }
    }
  }
  widths.push_back(line_w);
  heights.push_back(line_h);
  float y = p.y;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float x = p.x + (kColumn - widths[i]) / 2;
    for (const auto& pc : lines[i]) {
      // Runs of different sizes share the bottom of the line: beside a size 32 run (40 high), a
      // size 15 run (18.75 high) starts 21.25 lower.
      text_at(dl, pc.run->family, pc.run->size, ImVec2(x, y + (heights[i] - pc.run->size * 1.25f)), ink(pc.run->colour),
              pc.text, pc.run->spacing);
      x += pc.w;
    }
    y += heights[i];
    total_h += heights[i];
  }
  ImGui::Dummy(ImVec2(kColumn, total_h));
}

// Paints the frame first, then moves the cursor back and lays a transparent edit over it. The salt
// must be unique within the ID scope, as both the animation and the edit are keyed by it.
std::pair<bool, bool> field(std::string& text, const char* hint, icons::Icon icon, const char* salt, bool enabled) {
  reveal();
  const ImGuiID id = ImGui::GetID(salt);
  const ImVec2 p = allocate(kColumn, 44);
  const ImVec2 q(p.x + kColumn, p.y + 44);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto t = paint::tones();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Must be built from the same label and ID scope as the edit below, so that focus is known
  // before the edit runs.
  const ImGuiID edit_id = ImGui::GetID((std::string("##") + salt).c_str());
  const float f = animate(id, g.ActiveId == edit_id, 0.15f);
  dl->AddRectFilled(p, q, ink(t.fill), 12);
  dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(q.x - 0.5f, q.y - 0.5f), ink(mix(t.line, paint::scale(t.foreground, 0.4f), f)), 12);
  if (f > 0)
    dl->AddRect(ImVec2(p.x - 0.5f, p.y - 0.5f), ImVec2(q.x + 0.5f, q.y + 0.5f), ink(paint::scale(t.foreground, 0.06f * f)), 14, 0, 3);
  paint::icon(dl, ImVec2(p.x + 14, p.y + 14), ImVec2(p.x + 30, p.y + 30), std::uint8_t(icon),
              ink(mix(t.text_faint, t.text_quiet, f)), 16);
  const ImVec2 back = cursor();
  ImGui::SetCursorScreenPos(ImVec2(p.x + 42, p.y + 4));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, t.foreground);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, t.text_faint);
  // The padding of 10.75 above and below 14.5 point text makes the edit 36 high, which its offset
  // of 4 centres in the 44 high frame.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, (36 - 14.5f) / 2));
  ImGui::PushFont(paint::font(paint::Family::Proportional, 14.5f));
  ImGui::SetNextItemWidth(kColumn - 42 - 14);
  if (!enabled) ImGui::BeginDisabled();
  const std::string before = text;
  // Read before the edit runs, because Enter can end the editing inside that call and the
  // submission would then be missed.
  const bool was_active = g.ActiveId == edit_id;
  input_text((std::string("##") + salt).c_str(), text, 0, hint);
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  // Moving the cursor submits no item, so the edit is still the previous one, which
  // SetKeyboardFocusHere(-1) below relies on.
  ImGui::SetCursorScreenPos(back);
  // Enter in the field submits it. (A key pressed and released between two
  // frames never shows as held to the toolkit, so the frame's own key events
  // decide, not the edit's loss of focus.)
  const bool submitted = enabled && was_active && enter_pressed();
  // The field keeps the keyboard while nothing else has it, but never takes it
  // back while a button is held: that would steal the press of a click on a
  // button below it (Continue), which then never fires.
  if (enabled && (submitted || (g.ActiveId == 0 && !ImGui::IsAnyMouseDown()))) ImGui::SetKeyboardFocusHere(-1);
  return {submitted, text != before};
}

Clicked button_w(std::string_view label, std::optional<icons::Icon> icon, bool secondary, float width, bool enabled) {
  Clicked out;
  const ImVec2 p = cursor();
  // The label is the ID, so two buttons with the same label in one scope would clash.
  const ImGuiID id = ImGui::GetID(std::string(label).c_str());
  const ImRect bb(p, ImVec2(p.x + width, p.y + 44));
  ImGui::ItemSize(bb.GetSize(), 0.0f);
  out.min = bb.Min;
  out.max = bb.Max;
  bool hovered = false, held = false;
  // A disabled button still takes its space and is registered, but never reaches ButtonBehavior,
  // so it cannot report a click.
  if (ImGui::ItemAdd(bb, id) && enabled)
    out.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  const float h = animate(id, hovered && enabled, 0.12f);
  const auto t = paint::tones();
  ImU32 fill, label_c;
  if (!secondary) {
    fill = mix(t.foreground, t.dark ? IM_COL32_WHITE : IM_COL32_BLACK, h);
    label_c = t.background;
  } else {
    fill = mix(t.fill, t.fill_strong, h);
    label_c = t.foreground;
  }
  const float dim = enabled ? 1.0f : 0.4f;
  ImVec2 a = bb.Min, b = bb.Max;
  // Only the painted box shrinks while pressed; the area that takes the mouse stays the same.
  if (held && enabled) {
    a = ImVec2(a.x + 1, a.y + 1);
    b = ImVec2(b.x - 1, b.y - 1);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, ink(paint::scale(fill, dim)), 12);
  if (secondary)
    dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                ink(paint::scale(mix(t.line, t.text_faint, 0.6f * h), dim)), 12);
  const ImU32 lc = ink(paint::scale(label_c, dim));
  const ImVec2 ts = measure(paint::Family::Medium, 14, label);
  const float cy = (a.y + b.y) / 2;
  if (icon && *icon == icons::Icon::ArrowRight) {
    // Label and arrow are centred as one group. A 60 wide label in a 340 wide button makes a group
    // of 82 that starts at 129; hovering slides the arrow 2 points right.
    const float gx = (a.x + b.x) / 2 - (ts.x + 22) / 2;
    text_at(dl, paint::Family::Medium, 14, ImVec2(gx, cy - ts.y / 2), lc, label);
    const float ax = gx + ts.x + 14 + 2 * h;
    paint::icon(dl, ImVec2(ax - 7.5f, cy - 7.5f), ImVec2(ax + 7.5f, cy + 7.5f), std::uint8_t(*icon), lc, 16);
  } else {
    // Other icons sit at a fixed distance from the left edge and do not shift the label, so
    // stacked buttons keep their labels on one centre line.
    if (icon) paint::icon(dl, ImVec2(a.x + 24 - 8.5f, cy - 8.5f), ImVec2(a.x + 24 + 8.5f, cy + 8.5f), std::uint8_t(*icon), lc, 16);
    text_at(dl, paint::Family::Medium, 14, ImVec2((a.x + b.x) / 2 - ts.x / 2, cy - ts.y / 2), lc, label);
  }
  if (hovered && enabled) hand_cursor();
  return out;
}

bool link(std::string_view text, bool enabled) {
  reveal();
  const ImVec2 ts = measure(paint::Family::Proportional, 13.5f, text);
  const ImVec2 p = allocate(kColumn, ts.y + 8);
  const ImVec2 c(p.x + kColumn / 2, p.y + (ts.y + 8) / 2);
  // The layout reserves the full column, but only the text with 6 points on either side reacts to
  // the mouse.
  const ImRect bb(ImVec2(c.x - (ts.x + 12) / 2, c.y - (ts.y + 8) / 2), ImVec2(c.x + (ts.x + 12) / 2, c.y + (ts.y + 8) / 2));
  // The prefix keeps a link from sharing an ID with a button of the same text.
  const ImGuiID id = ImGui::GetID(("onboarding-link" + std::string(text)).c_str());
  bool hovered = false, held = false, clicked = false;
  if (ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav) && enabled)
    clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  const auto t = paint::tones();
  const ImU32 col = !enabled ? t.text_faint : hovered ? t.foreground : t.text_quiet;
  text_at(ImGui::GetWindowDrawList(), paint::Family::Proportional, 13.5f, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), ink(col), text);
  if (hovered && enabled) hand_cursor();
  return clicked;
}

// Only paints, adding no item or layout, so a button underneath still receives the click.
void last_used(ImVec2 min, ImVec2 max) {
  const auto t = paint::tones();
  const ImVec2 ts = measure(paint::Family::Proportional, 11, "Last used");
  const float right = max.x - 12, cy = (min.y + max.y) / 2;
  const ImVec2 a(right - (ts.x + 14), cy - 10), b(right, cy + 10);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, ink(t.surface_low), 10);
  text_at(dl, paint::Family::Proportional, 11, ImVec2(a.x + 7, cy - ts.y / 2), ink(t.text_quiet), "Last used");
}

void crowd(ImVec2 min, ImVec2 max, float hop) {
  static constexpr std::string_view kBack[] = {"Mia", "Leo", "Noor", "Ivy", "Sam", "Zoe", "Eli", "Aria", "Jun"};
  static constexpr std::string_view kMiddle[] = {"Ravi", "Ana", "Theo", "Yuki", "Omar", "Lena", "Kai"};
  static constexpr std::string_view kFront[] = {"Ruvo", "Tarlo", "Vesk", "Mirel", "Tesk"};
  const float w = max.x - min.x, h = max.y - min.y;
  const float T = float(ImGui::GetTime());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  int k = 0;
  auto row = [&](const std::string_view* names, int count, float radius, float x_shift, float y_frac) {
    for (int i = 0; i < count; ++i) {
      // Counts on across the rows, so each face has its own number and with it a fixed offset and
      // rhythm from frame to frame.
      ++k;
      const float l = float(k);
      auto frac = [](float m) { return m - std::trunc(m); };
      // trunc keeps the sign, so frac lies between -1 and 1 and the shift between -12 and 4: a
      // fraction of -0.75 gives -10.
      const float jx = 8 * (frac(std::sin(12.9898f * l) * 43758.547f) - 0.5f);
      const float jy = 6 * (frac(std::sin(78.233f * l) * 12345.679f) - 0.5f);
      // Negative is up on screen. With hop at 0 only the gentle sway remains.
      const float bounce = -11 * hop * std::fabs(std::sin((0.4f * float(k % 3) + 5) * T + l));
      const float sway = 1.5f * std::sin((0.13f * l + 1.1f) * T + l);
      const float x = min.x + (w / float(count)) * (float(i) + x_shift) + jx;
      const float y = min.y + y_frac * h + jy + bounce + sway;
      avatar::paint(dl, names[i], x, y, radius);
    }
  };
  // Back to front, so that nearer, larger faces cover those behind.
  row(kBack, 9, 13, 0.4f, 0.2f);
  row(kMiddle, 7, 16.5f, 0.75f, 0.5f);
  row(kFront, 5, 21, 0.4f, 0.82f);
  animate_after(0.033);
}

namespace {
// Only ASCII digits get into the code, typed or pasted.
int digits_only(ImGuiInputTextCallbackData* d) {
  // For the toolkit's character filter, zero keeps the character and anything else drops it.
  return d->EventChar >= '0' && d->EventChar <= '9' ? 0 : 1;
}
}  // namespace

bool code_boxes(std::string& code, bool error, bool interactive) {
  reveal();
  const ImVec2 p = allocate(kColumn, 58);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImVec2 back = cursor();
  // An invisible edit over the boxes takes the keys; six digits fill it.
  char buf[7] = {};
  // At most six digits come back, so the copy fits and the last byte of buf stays as the
  // terminator.
  const std::string before = model::filter_code(code);
  std::copy(before.begin(), before.end(), buf);
  ImGui::SetCursorScreenPos(p);
  // Zero alpha hides the edit while it still takes keys. The boxes are unaffected, since ink reads
  // the stored opacity and not the style.
  const float keep = ImGui::GetStyle().Alpha;
  ImGui::GetStyle().Alpha = 0.0f;
  ImGui::SetNextItemWidth(kColumn);
  if (!interactive) ImGui::BeginDisabled();
  ImGui::InputText("##onboarding-code", buf, sizeof buf, ImGuiInputTextFlags_CallbackCharFilter, digits_only);
  const ImGuiID edit = ImGui::GetItemID();
  if (interactive && g.ActiveId == 0) ImGui::SetKeyboardFocusHere(-1);
  if (!interactive) ImGui::EndDisabled();
  ImGui::GetStyle().Alpha = keep;
  ImGui::SetCursorScreenPos(back);
  const std::string now = model::filter_code(buf);
  // Compared with the caller's text as it came in, so stripping stray characters from it also
  // counts as a change.
  const bool changed = now != code;
  code = now;
  const bool focused = g.ActiveId == edit;
  const auto t = paint::tones();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float T = float(ImGui::GetTime());
  for (std::size_t i = 0; i < 6; ++i) {
    const ImVec2 a(p.x + float(i) * (kColumn / 6), p.y), b(a.x + 48.333f, p.y + 58);
    // The next empty box is the active one; with six digits entered there is none, and no caret.
    const bool active = focused && i == code.size();
    const ImU32 border = error ? paint::scale(t.red, 0.7f) : active ? paint::scale(t.foreground, 0.4f) : t.line;
    dl->AddRectFilled(a, b, ink(t.fill), 12);
    dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), ink(border), 12);
    if (i < code.size()) {
      const std::string_view d(code.data() + i, 1);
      const ImVec2 ts = measure(paint::Family::Display, 26, d);
      text_at(dl, paint::Family::Display, 26, ImVec2((a.x + b.x - ts.x) / 2, (a.y + b.y - ts.y) / 2), ink(t.foreground), d);
    } else if (active && (long(std::floor(1.8f * T)) % 2) == 0) {
      const float cx = (a.x + b.x) / 2;
      dl->AddLine(ImVec2(cx, a.y + 18), ImVec2(cx, b.y - 18), ink(t.foreground), 1.5f);
    }
  }
  // The caret flips every 0.56 s, so a frame each 0.45 s misses no flip.
  if (focused) animate_after(0.45);
  return changed;
}

void waiting_panel(icons::Icon icon, std::string_view text) {
  reveal();
  const auto t = paint::tones();
  const ImVec2 p = allocate(kColumn, 72);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + kColumn, p.y + 72), ink(t.fill), 14);
  dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(p.x + kColumn - 0.5f, p.y + 71.5f), ink(t.line), 14);
  const float cy = p.y + 36, x = p.x + 18;
  dl->AddCircleFilled(ImVec2(x + 18, cy), 18, ink(t.surface_low), 32);
  paint::icon(dl, ImVec2(x + 9, cy - 9), ImVec2(x + 27, cy + 9), std::uint8_t(icon), ink(t.foreground), 16);
  const ImVec2 ts = measure(paint::Family::Medium, 14, text);
  text_at(dl, paint::Family::Medium, 14, ImVec2(x + 44, cy - ts.y / 2), ink(t.foreground), text);
  // A spinner: an arc turning once a second.
  const float a0 = float(ImGui::GetTime()) * 6.2832f;
  // Radius 7 plus half the stroke makes 8, which leaves an 18 point margin on the right to match
  // the icon's on the left.
  const ImVec2 sc(p.x + kColumn - 18 - 8, cy);
  dl->PathArcTo(sc, 7, a0, a0 + 4.2f, 16);
  dl->PathStroke(ink(t.text_quiet), 0, 2);
  animate_after(0.033);
}

}  // namespace ui::onboarding::parts
