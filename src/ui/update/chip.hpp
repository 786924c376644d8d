#pragma once
// Drawn pieces of self-update's face that the settings window's Updates tab
// shares with the chip: the release-notes block and the confirmation's buttons.
#include <string_view>

#include "ui/widgets.hpp"

namespace ui::update_ui {

// The release notes as a block of headings and bullets (at most 14 lines),
// or "Bug fixes and improvements." when they give none.
void notes_ui(std::string_view notes);

// A button of the restart confirmation: max(text + 28, 76) × 30.
widgets::Response dialog_button(std::string_view label, bool primary);

// The accent moved 14 % toward white (dark palette) or black (light), for a
// hovered accent fill.
ImU32 accent_hover();

}  // namespace ui::update_ui
