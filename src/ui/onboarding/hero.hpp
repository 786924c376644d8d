#pragma once
// The demonstration canvas beside the onboarding steps: a terminal running
// the tests, a code card, three agent cards replaying their scripts, a
// checklist and three teammates' pointers, all a pure function of the clock.
#include <imgui.h>

#include <optional>
#include <string_view>
#include <utility>

#include "ui/kit/icons.hpp"
#include "ui/onboarding/model.hpp"

namespace ui::onboarding::hero {

// Paints the whole scene into the stage rectangle at clock t.
void canvas(ImDrawList* dl, ImVec2 min, ImVec2 max, float t);
// A card's frame; returns the content rectangle.
std::pair<ImVec2, ImVec2> card(ImDrawList* dl, ImVec2 min, ImVec2 max, icons::Icon icon, std::string_view title, float s,
                               std::optional<std::pair<std::string_view, ImU32>> status,
                               std::optional<std::string_view> owner);
void agent_card(ImDrawList* dl, ImVec2 min, ImVec2 max, const model::AgentScript& script, float s, float t);

}  // namespace ui::onboarding::hero
