#pragma once
// Drawing helpers of self-update's face that the settings window's Updates tab
// shares with the chip: the release-notes block and the confirmation's buttons;
// the question that asks before an action, shared with the account's actions.
#include <string_view>

#include "ui/kit/widgets.hpp"

namespace ui::update_ui {

// The release notes as a block of headings and bullets (at most 14 lines),
// or "Bug fixes and improvements." when they give none.
void notes_ui(std::string_view notes);

// A button of the restart confirmation: max(text + 28, 76) × 30.
widgets::Response dialog_button(std::string_view label, bool primary);

// A question asked before an action that cannot be taken back, in the
// restart confirmation's style: a title, a sentence, and a primary yes
// button at the right with a secondary no button to its left.
struct Question {
  std::string_view title, body, yes, no;
  // The names under which the popup and its buttons are reported to tests.
  std::string_view popup_spot, yes_spot, no_spot;
};
// Draws the question while its popup (opened by the caller with
// ImGui::OpenPopupEx) is open, hanging 8 under the control between min and
// max, or above it when there is no room below. True in the frame its yes
// button is pressed; yes, no, Escape and a click outside close it.
bool question(ImGuiID popup, ImVec2 min, ImVec2 max, const Question& q);

// The accent moved 14 % toward white (dark palette) or black (light), for a
// hovered accent fill.
ImU32 accent_hover();

}  // namespace ui::update_ui
