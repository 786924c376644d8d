/*
 * Draws the avatar editor (tab bar, option tiles or colour swatches, preview, button row) and
 * works out the style each choice leads to. A style is not edited in place: a choice yields a
 * changed copy, `studio` returns it only if it differs from the given one, and `profile_editor`
 * passes it to the store. Hover and tab animations live in ImGui's state storage under widget ids,
 * so they carry over between frames. Blocks call `parts::reveal` before painting, and their
 * colours go through `parts::ink`.
 */
#include "ui/onboarding/editor.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "avatar/color.hpp"
#include "avatar/registry.hpp"
#include "avatar/resolve.hpp"
#include "avatar/seed.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/icons.hpp"
#include "ui/onboarding/parts.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"
#include "ui/kit/widgets.hpp"

namespace ui::onboarding::editor {

namespace av = ::avatar;

namespace {

constexpr float kWidth = 340;
constexpr std::array<std::string_view, kTabCount> kTabNames{"Shape", "Eyes", "Color", "Finish", "Motion"};

// The avatar of a style: its seed with its five choices, nothing else set.
av::Avatar resolved(const Style& s) { return av::registry::resolved({}, &s); }

// One item for each value of the enum, each a copy of `style` with just the field behind the
// member pointer replaced. The list follows the order of `av::all`, while `selected` counts by
// `av::index`; the two must agree or the wrong tile is marked.
template <class E>
std::vector<Item> items_of(const Style& style, std::optional<E> Style::*field) {
  std::vector<Item> out;
  for (E e : av::all<E>()) {
    Item it{style, std::string(av::display_name(e))};
    it.style.*field = e;
    out.push_back(std::move(it));
  }
  return out;
}

// Every colour the editor paints carries the opacity of its revealed block,
// so that it fades in with the rest of the column.
ImU32 tone(appearance::Rgb c) { return parts::ink(theme::col(c)); }

// Blends each channel linearly: 100 and 200 at h = 0.25 give 125. `h` must stay within 0 to 1 for
// the result to fit a byte.
ImU32 mix_tones(appearance::Rgb a, appearance::Rgb b, float h) {
  auto ch = [h](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(x * (1 - h) + y * h)); };
  return parts::ink(IM_COL32(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255));
}

// A value that moves linearly towards `target` over `seconds`, kept per id.
float animate(ImGuiID id, float target, float seconds) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  // The first call for an id stores the target itself, so a widget that has just appeared doesn't
  // animate.
  float* v = st->GetFloatRef(id, target);
  // `seconds` is the time for a distance of 1, not for the whole way: the tab pill at 0.2 needs
  // 0.8 s to cross four tabs. The min and max below stop it from overshooting.
  const float step = ImGui::GetIO().DeltaTime / seconds;
  if (*v < target) *v = std::min(*v + step, target);
  else if (*v > target) *v = std::max(*v - step, target);
  if (*v != target) parts::still_moving();
  return *v;
}

struct Hit {
  bool hovered = false, clicked = false;
};

// Senses a rectangle without moving the layout, so the caller must have reserved the space with
// `area`. A clipped item reports neither hover nor click; a click counts when the button is
// released over the item it was pressed on.
Hit hit(ImVec2 min, ImVec2 max, ImGuiID id) {
  const ImRect bb(min, max);
  Hit h;
  if (!ImGui::ItemAdd(bb, id)) return h;
  bool held = false;
  h.clicked = ImGui::ButtonBehavior(bb, id, &h.hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
  return h;
}

// Reserves a w x h area at the cursor and returns its top-left corner.
ImVec2 area(float w, float h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({w, h});
  return at;
}

void space(float h) { ImGui::Dummy({0, h}); }

// An empty tip still sets the hand; the tab bar uses it that way.
void hand_and_tip(bool hovered, std::string_view tip) {
  if (!hovered) return;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (!tip.empty()) widgets::set_tooltip(tip);
}

std::optional<Style> color_tab(const Style& style) {
  const appearance::Palette& pal = theme::tok::PALETTE;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::vector<std::string> colours = swatches(style);
  const std::optional<std::size_t> marked = selected_swatch(style);
  std::optional<Style> picked;
  parts::reveal();
  for (std::size_t row = 0; row * 7 < colours.size(); ++row) {
    if (row > 0) space(12);
    const ImVec2 at = area(kWidth, 34);
    const std::size_t n = std::min<std::size_t>(7, colours.size() - row * 7);
    // A full row of 7 is 7 * 34 + 6 * 17 = 340 wide, exactly `kWidth`. A shorter last row is
    // centred: 3 swatches take 136 and start 102 in.
    const float content = float(n) * 34 + float(n - 1) * 17;
    const float left = at.x + (kWidth - content) / 2;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = row * 7 + k;
      // Centres are 51 apart, the 34 of a swatch plus the 17 of a gap.
      const ImVec2 c{left + 51 * float(k) + 17, at.y + 17};
      const ImGuiID id = ImGui::GetID(fmt::format("onboarding-swatch-{}", i).c_str());
      const Hit h = hit({c.x - 17, c.y - 17}, {c.x + 17, c.y + 17}, id);
      const float hv = animate(id, h.hovered ? 1.0f : 0.0f, 0.12f);
      const av::color::Rgb rgb = av::color::rgb(colours[i]);
      // The radius grows from 14 to 16 under the pointer and so stays inside the ring drawn at 18.
      dl->AddCircleFilled(c, 14 + 2 * hv, parts::ink(IM_COL32(rgb[0], rgb[1], rgb[2], 255)), 48);
      // `marked` is empty when the style's colour isn't in the palette; then no swatch gets the
      // ring.
      if (marked == i) dl->AddCircle(c, 18, tone(pal.foreground), 48, 2);
      if (i == 0)
        icons::paint_sized(dl, {c.x - 7, c.y - 7}, {c.x + 7, c.y + 7}, icons::Icon::Dices,
                           parts::ink(IM_COL32(0, 0, 0, pal.dark ? 150 : 37)), 14);
      hand_and_tip(h.hovered, i == 0 ? "Your avatar's own colour" : "Pick this colour");
      if (h.clicked) picked = with_swatch(style, i);
    }
  }
  return picked;
}

}  // namespace

// The modulo keeps a value outside the enum from reading past the table.
std::string_view tab_name(Tab tab) { return kTabNames[std::size_t(tab) % kTabCount]; }

std::vector<Item> items(Tab tab, const Style& style) {
  switch (tab) {
    case Tab::Shape: return items_of<av::Shape>(style, &Style::shape);
    case Tab::Eyes: return items_of<av::EyeStyle>(style, &Style::eyes);
    case Tab::Finish: return items_of<av::Material>(style, &Style::material);
    case Tab::Motion: return items_of<av::MotionType>(style, &Style::motion);
    case Tab::Color: break;
  }
  // The colour tab has no tiles; `studio` sends it to `color_tab` instead.
  return {};
}

std::size_t selected(Tab tab, const Style& style) {
  // The style is resolved first so that a choice left unset marks the value its avatar really
  // shows.
  const av::Avatar a = resolved(style);
  switch (tab) {
    case Tab::Shape: return av::index(a.shape);
    case Tab::Eyes: return av::index(a.eyes);
    case Tab::Finish: return av::index(a.material);
    case Tab::Motion: return av::index(a.motion);
    case Tab::Color: break;
  }
  // A colour outside the palette gives 0 here, the same as no colour; callers that must tell the
  // two apart need `selected_swatch`.
  return selected_swatch(style).value_or(0);
}

std::string own_colour(const Style& style) {
  Style plain = style;
  // With the explicit colour removed, resolving falls back to the one the avatar has by itself.
  plain.color.reset();
  return resolved(plain).color;
}

std::vector<std::string> swatches(const Style& style) {
  // The avatar's own colour takes index 0, so palette entry i sits at i + 1. `selected_swatch` and
  // `with_swatch` count on the same shift.
  std::vector<std::string> out{own_colour(style)};
  for (std::string& c : av::style::palette()) out.push_back(std::move(c));
  return out;
}

std::optional<std::size_t> selected_swatch(const Style& style) {
  if (!style.color) return 0;
  const std::vector<std::string> pal = av::style::palette();
  for (std::size_t i = 0; i < pal.size(); ++i)
    if (pal[i] == *style.color) return i + 1;
  return std::nullopt;
}

Style with_swatch(const Style& style, std::size_t index) {
  Style s = style;
  if (index == 0) {
    s.color.reset();
  } else {
    const std::vector<std::string> pal = av::style::palette();
    // An index past the palette leaves the colour as it was.
    if (index - 1 < pal.size()) s.color = pal[index - 1];
  }
  return s;
}

std::optional<Style> changed(const Style& given, const Style& picked) {
  // Clicking the option already in use is no change, so callers don't store the same style again.
  if (picked == given) return std::nullopt;
  return picked;
}

std::uint64_t entropy() {
  // Each thread seeds its own generator on first use, so calls need no lock. Two draws fill the
  // high and low halves of the 64-bit seed.
  thread_local std::mt19937_64 gen{(std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()};
  return gen();
}

// Padded to 16 digits, so seeds have one length: 255 gives "00000000000000ff".
std::string seed_text(std::uint64_t value) { return fmt::format("{:016x}", value); }

// Choices already set are kept; only the seed changes, and with it whatever the style leaves open.
Style reroll(const Style& style) {
  Style s = style;
  s.seed = seed_text(entropy());
  return s;
}

Style random_style() { return Style{.seed = seed_text(entropy())}; }

Style unstyled(std::string_view display_name) {
  Style s{.seed = av::seed::normalize_id(display_name)};
  // When `sanitized` yields nothing, the style is used as built, so the caller gets one in either
  // case.
  if (auto clean = s.sanitized()) return *clean;
  return s;
}

Style shown_style(const std::optional<Style>& my_style, std::string_view my_name) {
  return my_style ? *my_style : unstyled(my_name);
}

std::string preview_key() { return "\x01onboarding-me"; }

// Tab and index are both in the key, so tiles at the same place in two tabs share neither avatar
// nor hover state.
std::string tile_key(Tab tab, std::size_t index) {
  return fmt::format("\x01onboarding-tile-{}-{}", tab_name(tab), index);
}

std::pair<Tab, std::optional<Style>> studio(const Style& style, Tab tab) {
  const appearance::Palette& pal = theme::tok::PALETTE;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  parts::reveal();
  // Tab bar.
  const ImVec2 bar = area(kWidth, 36);
  dl->AddRectFilled(bar, {bar.x + kWidth, bar.y + 36}, tone(pal.fill), 11);
  // Five tabs share what is left inside a margin of 3 on both sides: 334 / 5 = 66.8 each.
  const float w = (kWidth - 6) / float(kTabCount);
  // The pill heads for the tab passed in, so after a click it starts to move once the caller
  // passes the returned tab back. It is painted before the labels, which stay on top.
  const float p = animate(ImGui::GetID("onboarding-tab-pill"), float(tab), 0.2f);
  const ImVec2 pill{bar.x + 3 + p * w, bar.y + 3};
  dl->AddRectFilled(pill, {pill.x + w, bar.y + 33}, tone(pal.surface_low), 8);
  dl->AddRect({pill.x + 0.5f, pill.y + 0.5f}, {pill.x + w - 0.5f, bar.y + 32.5f}, tone(pal.line), 8, 0, 1);
  Tab next = tab;
  for (std::size_t i = 0; i < kTabCount; ++i) {
    const ImVec2 min{bar.x + 3 + float(i) * w, bar.y + 3}, max{min.x + w, bar.y + 33};
    ImGui::PushID("onboarding-tab");
    const Hit h = hit(min, max, ImGui::GetID(reinterpret_cast<const void*>(i)));
    ImGui::PopID();
    const bool current = Tab(i) == tab;
    const std::string_view label = kTabNames[i];
    const paint::Family fam = current ? paint::Family::Medium : paint::Family::Proportional;
    const ImVec2 ts = paint::text_size(fam, 12.5f, label.data(), label.data() + label.size());
    const ImU32 ink = current || h.hovered ? tone(pal.foreground) : tone(pal.text_quiet);
    dl->AddText(paint::font(fam, 12.5f), 12.5f, {(min.x + max.x - ts.x) / 2, (min.y + max.y - ts.y) / 2}, ink,
                label.data(), label.data() + label.size());
    hand_and_tip(h.hovered, {});
    if (h.clicked) next = Tab(i);
  }
  space(16);
  // The tab shown is the one clicked in this frame.
  std::optional<Style> picked;
  if (next == Tab::Color) {
    picked = color_tab(style);
  } else {
    const std::vector<Item> list = items(next, style);
    // The index refers to this very list, whose items already hold the finished style.
    if (auto i = tiles(next, list, selected(next, style))) picked = list[*i].style;
  }
  return {next, picked ? changed(style, *picked) : std::nullopt};
}

std::optional<std::size_t> tiles(Tab tab, const std::vector<Item>& list, std::size_t marked) {
  const appearance::Palette& pal = theme::tok::PALETTE;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::optional<std::size_t> clicked;
  parts::reveal();
  for (std::size_t row = 0; row * 5 < list.size(); ++row) {
    if (row > 0) space(10);
    const ImVec2 at = area(kWidth, 60);
    const std::size_t n = std::min<std::size_t>(5, list.size() - row * 5);
    // A full row is 5 * 60 + 4 * 10 = 340, again `kWidth`; a shorter one is centred. Tiles
    // therefore start 70 apart.
    const float left = at.x + kWidth / 2 - (float(n) * 60 + float(n - 1) * 10) / 2;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = row * 5 + k;
      const ImVec2 min{left + 70 * float(k), at.y}, max{min.x + 60, at.y + 60};
      const std::string key = tile_key(tab, i);
      const ImGuiID id = ImGui::GetID(key.c_str());
      const Hit h = hit(min, max, id);
      const float hv = animate(id, h.hovered ? 1.0f : 0.0f, 0.12f);
      const bool sel = i == marked;
      // The selected tile keeps a fixed fill; the others blend towards the stronger one while
      // hovered.
      dl->AddRectFilled(min, max, sel ? tone(pal.surface_low) : mix_tones(pal.fill, pal.fill_strong, hv), 14);
      if (sel) {
        // Insetting by half the stroke keeps the border of 1.5 inside the tile.
        const float t = 1.5f / 2;
        dl->AddRect({min.x + t, min.y + t}, {max.x - t, max.y - t},
                    parts::ink(theme::to_imgui(theme::Premul::opaque(pal.foreground).gamma_multiply(0.85f))), 14, 0,
                    1.5f);
      } else {
        dl->AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f}, tone(pal.line), 14, 0, 1);
      }
      // The style has to be filed under the key before `paint`, which is given just the key.
      avatar::put_style(key, list[i].style, false);
      // Hovering lifts the avatar by up to 2 points.
      avatar::paint(dl, key, (min.x + max.x) / 2, (min.y + max.y) / 2 - 2 * hv, 18, parts::opacity());
      hand_and_tip(h.hovered, list[i].label);
      if (h.clicked) clicked = i;
    }
  }
  return clicked;
}

void preview(const Style& style, std::optional<std::chrono::steady_clock::time_point> changed_at, float size) {
  parts::reveal();
  const ImVec2 at = area(kWidth, 3.3f * size);
  const std::string key = preview_key();
  avatar::put_style(key, style, false);
  // Without a change time the wobble starts at t = 1, where it has practically died out. A time in
  // the future is held at 0.
  double t = 1;
  if (changed_at) t = std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - *changed_at).count());
  // By 0.9 s the swing is below 0.16 * exp(-6.3), about 0.0003 of the size, so no more motion is
  // reported.
  if (t < 0.9) parts::still_moving();
  // A damped swing around 1: at t = 0.1 it is about 1 + 0.16 * 0.9996 * 0.497 = 1.08.
  const float m = float(1 + 0.16 * std::sin(16 * t) * std::exp(-7 * t));
  const av::color::Rgb c = av::color::rgb(resolved(style).color);
  const ImVec2 centre{at.x + kWidth / 2, at.y + 1.65f * size};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The three faint discs overlap, so the tint grows stronger towards the avatar, which is painted
  // last.
  dl->AddCircleFilled(centre, 1.55f * size * m, parts::ink(IM_COL32(c[0], c[1], c[2], 10)), 64);
  dl->AddCircleFilled(centre, 1.3f * size * m, parts::ink(IM_COL32(c[0], c[1], c[2], 16)), 64);
  dl->AddCircleFilled(centre, 1.12f * size * m, parts::ink(IM_COL32(c[0], c[1], c[2], 22)), 64);
  avatar::paint(dl, key, centre.x, centre.y, size * m, parts::opacity());
}

namespace {

// Returns the clicks on Shuffle and on the second button, in that order. A disabled second button
// reports no click.
std::pair<bool, bool> row(float button_w, std::string_view second, bool second_primary, bool second_enabled) {
  const bool a = widgets::action_sized("Shuffle", icons::Icon::Dices, false, button_w).clicked;
  ImGui::SameLine(0, 10);
  if (!second_enabled) ImGui::BeginDisabled();
  const widgets::Response r = widgets::action_sized(second, std::nullopt, second_primary, button_w);
  if (!second_enabled) {
    ImGui::EndDisabled();
    // The widget kit paints its own colours; dim the disabled button.
    ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, paint::fade(paint::tones().background, 0.55f), 8);
  }
  return {a, second_enabled && r.clicked};
}

}  // namespace

std::pair<bool, bool> onboarding_row(float button_w) { return row(button_w, "Done", true, true); }

std::pair<bool, bool> settings_row(float button_w, bool can_start_over) {
  return row(button_w, "Start over", false, can_start_over);
}

void apply_settings_row(std::pair<bool, bool> clicked, const std::optional<Style>& my_style, const Style& shown,
                        const Store& store) {
  // Shuffle starts from the style on show, so it works before anything has been stored. Starting
  // over stores "no style", and only if there is one to remove.
  if (clicked.first) store(reroll(shown));
  else if (clicked.second && my_style) store(std::nullopt);
}

void profile_editor(const std::optional<Style>& my_style, std::string_view my_name, const Store& store) {
  // Long shown: every block of the studio at full opacity at once.
  parts::begin_reveal(10.0f);
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID tab_id = ImGui::GetID("avatar-settings-tab");
  // The stored number is clamped so that it always names an existing tab.
  const Tab tab = Tab(std::clamp(st->GetInt(tab_id, 0), 0, int(kTabCount) - 1));
  const Style shown = shown_style(my_style, my_name);
  auto [next, picked] = studio(shown, tab);
  st->SetInt(tab_id, int(next));
  if (picked) store(std::move(picked));
  space(16);
  // Two buttons of 165 and the gap of 10 match the editor's width of 340. Starting over is enabled
  // only while a style of one's own exists.
  apply_settings_row(settings_row(165, my_style.has_value()), my_style, shown, store);
  space(6);
}

}  // namespace ui::onboarding::editor
