#pragma once
// The decisions behind the Appearance tab's controls, without a window: the
// edit a control asks for (`Act`), what applying it does to the appearance
// choices, what a colour field's text means, the contrast slider's steps, the
// theme picker's label and the preview cards' layout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "appearance/custom.hpp"
#include "appearance/rgb.hpp"
#include "base/clock.hpp"

namespace ui::settings::appearance {

using ::appearance::Rgb;
using ::appearance::custom::Custom;
using ::appearance::custom::Font;
using ::appearance::custom::Slot;

// One requested edit of the appearance choices. The page keeps at most one
// per frame: the last control to fire in drawing order wins.
namespace act {
struct Theme {
  std::string name;
};
struct Accent {
  std::optional<Rgb> colour;
};
struct Background {
  std::optional<Rgb> colour;
};
struct Foreground {
  std::optional<Rgb> colour;
};
struct Contrast {
  std::optional<float> value;
};
struct UiFont {
  Font font;
};
struct CodeFont {
  Font font;
};
struct Import {};
struct Copy {};
struct OpenFolder {};
struct Reset {};
}  // namespace act
using Act = std::variant<act::Theme, act::Accent, act::Background, act::Foreground, act::Contrast, act::UiFont,
                         act::CodeFont, act::Import, act::Copy, act::OpenFolder, act::Reset>;

// Applies an edit of the choices to the shown mode's slot (and the fonts).
// True when the choices changed in a way that must be applied and saved
// ("bump"); Import, Copy and OpenFolder change nothing here. No edit compares
// its value with the current one: choosing the current theme again still
// clears that mode's overrides.
bool apply(Custom& custom, bool dark, const Act& act);

// What a colour row's hex field asks for in a frame: a colour when the field
// changed this frame and its text reads as a colour other than the current
// one; nothing otherwise (five digits, the current colour, not a colour).
std::optional<Rgb> hex_edit(std::string_view text, bool changed, Rgb current);

// The contrast slider's value as stored: clamped to 0.5..3.0, then rounded to
// steps of 0.05, halves away from zero (1.2371 -> 1.25).
float contrast_step(float value);

// Whether the slot holds any override (accent, background, foreground or contrast).
bool edited(const Slot& slot);
// The theme picker's label: "Default" for no name, "{} · edited" once edited.
std::string picker_label(const Slot& slot);
// The name a copied theme carries: "Default" or the name, "{} (edited)" once edited.
std::string copy_name(const Slot& slot);
// Whether a menu option is the selected theme: names equal ignoring ASCII
// case, an empty stored name counting as "Default".
bool is_selected(std::string_view option, const Slot& slot);
// Whether "Reset to default" is offered.
bool can_reset(const Slot& shown, const Custom& custom);

// The preview cards: width and the left edges of the three cards relative
// to the row's left edge, for a row `width` wide.
struct CardLayout {
  float width = 0;
  float left[3] = {0, 0, 0};
};
CardLayout card_layout(float width);

// The deferred save after an applied edit: 0.4 s after the latest one.
inline constexpr std::chrono::milliseconds kSaveDelay{400};
// An applied edit: the frame applies the theme again, and the preferences are
// saved 0.4 s after this edit, replacing an earlier due time, so a burst of
// edits (a slider drag, typing a colour) is saved once.
void bump(std::uint64_t& theme_rev, std::optional<base::Instant>& prefs_due, base::Instant now);

}  // namespace ui::settings::appearance
