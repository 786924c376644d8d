#pragma once
// The small controls of the Appearance tab, laid out in the settings rows. A control never changes a preference: it stores one
// `Act` in the page's pending action, which the page applies after drawing.
#include <imgui.h>

#include <functional>
#include <string>
#include <optional>
#include <string_view>

#include "appearance/theme.hpp"
#include "ui/kit/icons.hpp"
// Before the rules: inside ui::settings the name `appearance` means this
// page's namespace once the rules are seen.
#include "ui/settings/widgets.hpp"
#include "ui/settings/appearance_rules.hpp"
#include "ui/kit/widgets.hpp"


namespace ui::settings::appearance {

using Pending = std::optional<Act>;

// One interactive rectangle at a given place, outside the layout flow.
widgets::Response hot(ImVec2 min, ImVec2 size, ImGuiID id);

// A label of one size and colour, wrapped at the available width.
void wrapped_label(std::string_view text, float size, ImU32 colour);

// These place themselves in the current settings row (right to left).
widgets::Response square_button(icons::Icon icon, std::string_view tooltip);
void aa(ImDrawList* dl, ImVec2 centre, const ::appearance::ThemeColors& theme);
widgets::Response theme_option(std::string_view name, const ::appearance::ThemeColors& theme, bool selected);
// Returns the hex field's box (for the test harness's hot spots).
std::pair<ImVec2, ImVec2> color_row(std::string_view title, std::string_view description, Rgb current, bool overridden, Pending& pending,
               const std::function<Act(std::optional<Rgb>)>& make);
void font_menu(std::string_view key, Font current, std::string_view label0, std::string_view label1,
               Pending& pending, const std::function<Act(Font)>& make);

}  // namespace ui::settings::appearance
