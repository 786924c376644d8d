#pragma once
// The avatar editor: a studio of five tabs (Shape, Eyes, Color, Finish,
// Motion) in which every option is a live miniature of the user's own avatar
// with that option applied (or a colour swatch), a large animated preview, and
// the hosts' rows of two buttons. Immediate mode: the host calls these every
// frame, keeps the tab, the style and the change time, and stores what the
// user picked. Two hosts use it: onboarding's name step and the settings
// window's Profile tab (`profile_editor` below is the latter's sequence).
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avatar/style.hpp"

namespace ui::onboarding::editor {

using ::avatar::style::Style;

enum class Tab : std::uint8_t { Shape, Eyes, Color, Finish, Motion };
inline constexpr std::size_t kTabCount = 5;
// "Shape", "Eyes", "Color", "Finish", "Motion".
std::string_view tab_name(Tab tab);

struct Item {
  Style style;
  std::string label;  // the option's display name
};

// --- the model (no toolkit) ---

// The tiles of a tab other than Color, in enumeration order: the given style
// with the tab's field set to each option.
std::vector<Item> items(Tab tab, const Style& style);
// The tile marked: the option in effect, chosen or derived from the seed.
std::size_t selected(Tab tab, const Style& style);

// The colour the avatar has when none is chosen.
std::string own_colour(const Style& style);
// The own colour first, then the twelve palette colours.
std::vector<std::string> swatches(const Style& style);
// The marked swatch: 0 while no colour is chosen; 1 + i when the colour is
// the i-th palette colour; none for any other colour.
std::optional<std::size_t> selected_swatch(const Style& style);
// The style a click on swatch `index` yields (the own swatch clears the colour).
Style with_swatch(const Style& style, std::size_t index);

// The result of a pick: the picked style when it differs from the given one
// in any of the six fields, else none.
std::optional<Style> changed(const Style& given, const Style& picked);

// A new random 64-bit value on every call.
std::uint64_t entropy();
// Exactly 16 lower-case hexadecimal digits, zero-padded.
std::string seed_text(std::uint64_t value);
// The same choices with a new random seed.
Style reroll(const Style& style);
// A new random seed and nothing chosen.
Style random_style();
// The face of a person who has chosen nothing: the seed is the normalised
// display name, cleaned as every stored style is (at most 64 characters), so
// that a first pick keeps the face. Blank names give the seed "?".
Style unstyled(std::string_view display_name);

// The style the settings editor shows: the user's own, else `unstyled`.
Style shown_style(const std::optional<Style>& my_style, std::string_view my_name);

// --- drawing (GUI thread, inside a toolkit window) ---

// Tab bar and the tab's options; returns the tab to show next frame and a
// picked style that changes the given one.
std::pair<Tab, std::optional<Style>> studio(const Style& style, Tab tab);
// A grid of tiles for the tab, `selected` marked; the index clicked.
std::optional<std::size_t> tiles(Tab tab, const std::vector<Item>& items, std::size_t selected);
// The large animated avatar, popping after `changed_at`.
void preview(const Style& style, std::optional<std::chrono::steady_clock::time_point> changed_at, float size);

// Button rows; each returns (first clicked, second clicked).
std::pair<bool, bool> onboarding_row(float button_w);                 // "Shuffle", "Done"
std::pair<bool, bool> settings_row(float button_w, bool can_start_over);  // "Shuffle", "Start over"

// Avatar keys the editor registers styles under.
std::string preview_key();
std::string tile_key(Tab tab, std::size_t index);

// The settings Profile tab's editor: the studio over the user's style (or the
// face derived from the name), then "Shuffle" and "Start over" ("Start over"
// only while a style is set). `store` keeps a new style (none clears it) the
// way the host does: in memory, avatar.json and to peers.
using Store = std::function<void(std::optional<Style>)>;
void profile_editor(const std::optional<Style>& my_style, std::string_view my_name, const Store& store);
// What the settings row's buttons do, apart from drawing them.
void apply_settings_row(std::pair<bool, bool> clicked, const std::optional<Style>& my_style, const Style& shown,
                        const Store& store);

}  // namespace ui::onboarding::editor
