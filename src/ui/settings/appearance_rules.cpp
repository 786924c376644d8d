/*
 * Turns the Appearance tab's edits into changes of the stored choices, and computes the labels and
 * geometry the tab draws. Nothing here keeps state: the functions work on the values the caller
 * passes in. The tab draws its controls, collects one Act and gives it to apply; when that returns
 * true it calls bump, so the new look is applied and a save is scheduled. An imported theme takes
 * the same two steps.
 */
#include "ui/settings/appearance_rules.hpp"

#include <algorithm>
#include <cmath>

namespace ui::settings::appearance {

namespace {

// Merges several lambdas into one visitor whose call operators overload each other, so std::visit
// in apply picks by alternative, and an Act alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

}  // namespace

bool apply(Custom& custom, bool dark, const Act& act) {
  Slot& t = dark ? custom.dark : custom.light;
  return std::visit(Overload{
                        [&](const act::Theme& a) {
                          t.theme = a.name;
                          t.contrast.reset();
                          t.accent.reset();
                          t.background.reset();
                          t.foreground.reset();
                          return true;
                        },
                        [&](const act::Accent& a) {
                          t.accent = a.colour;
                          return true;
                        },
                        [&](const act::Background& a) {
                          t.background = a.colour;
                          return true;
                        },
                        [&](const act::Foreground& a) {
                          t.foreground = a.colour;
                          return true;
                        },
                        [&](const act::Contrast& a) {
                          t.contrast = a.value;
                          return true;
                        },
                        [&](const act::UiFont& a) {
                          custom.ui_font = a.font;
                          return true;
                        },
                        [&](const act::CodeFont& a) {
                          custom.code_font = a.font;
                          return true;
                        },
                        [&](const act::Reset&) {
                          // Clears the shown mode's slot but both fonts, which the two modes
                          // share; the other mode's slot keeps its theme and overrides.
                          t = Slot{};
                          custom.ui_font = Font::System;
                          custom.code_font = Font::System;
                          return true;
                        },
                        [](const act::Import&) { return false; },
                        [](const act::Copy&) { return false; },
                        [](const act::OpenFolder&) { return false; },
                    },
                    act);
}

std::optional<Rgb> hex_edit(std::string_view text, bool changed, Rgb current) {
  if (!changed) return std::nullopt;
  auto parsed = Rgb::parse_hex(text);
  // Returning nothing for the current colour keeps a field that merely shows the resolved colour
  // from creating an override.
  if (!parsed || *parsed == current) return std::nullopt;
  return parsed;
}

float contrast_step(float value) {
  // The comparison fails only for NaN, which std::clamp would pass through, as its own comparisons
  // with NaN are false.
  if (!(value == value)) value = 1.0f;  // NaN: the neutral contrast
  const float v = std::clamp(value, 0.5f, 3.0f);
  return std::round(v * 20.0f) / 20.0f;
}

bool edited(const Slot& slot) {
  return slot.accent || slot.background || slot.foreground || slot.contrast;
}

std::string picker_label(const Slot& slot) {
  std::string name = slot.theme.empty() ? std::string("Default") : slot.theme;
  return edited(slot) ? name + " · edited" : name;
}

std::string copy_name(const Slot& slot) {
  std::string name = slot.theme.empty() ? std::string("Default") : slot.theme;
  return edited(slot) ? name + " (edited)" : name;
}

bool is_selected(std::string_view option, const Slot& slot) {
  return ascii_iequal(option, slot.theme.empty() ? std::string_view("Default") : std::string_view(slot.theme));
}

bool can_reset(const Slot& shown, const Custom& custom) {
  return !shown.theme.empty() || edited(shown) || custom.ui_font != Font::System || custom.code_font != Font::System;
}

void bump(std::uint64_t& theme_rev, std::optional<base::Instant>& prefs_due, base::Instant now) {
  theme_rev += 1;
  prefs_due = now + kSaveDelay;
}

CardLayout card_layout(float width) {
  CardLayout l;
  // The 44 is two 20-pixel gaps plus 2 pixels at each side. A width of 500 gives cards 152 wide at
  // 2, 174 and 346, ending at 498. From 572 up the cards stay 176 wide, and below 332 they stay
  // 96.
  l.width = std::clamp((width - 44.0f) / 3.0f, 96.0f, 176.0f);
  for (int k = 0; k < 3; ++k) l.left[k] = 2.0f + float(k) * (l.width + 20.0f);
  return l;
}

}  // namespace ui::settings::appearance
