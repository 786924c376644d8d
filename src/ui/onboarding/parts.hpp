#pragma once
// The painted widgets every onboarding step is built from, laid out in a
// column 340 points wide: the staggered fade-in, titles, centred paragraphs,
// the framed field, the wide button, links, the "Last used" badge, the crowd
// of faces, the six code boxes and the browser waiting panel.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"

namespace ui::onboarding::parts {

inline constexpr float kColumn = 340.0f;

// The step has been shown `start` seconds; blocks fade in from index 0.
void begin_reveal(float start);
// Starts the next block: sets the opacity everything after it paints with.
void reveal();
// The opacity of the moment (a colour × it is what the widgets paint).
float opacity();
void set_opacity(float a);
ImU32 ink(ImU32 c);

void gap(float h);
void title(std::string_view text);
struct Run {
  std::string_view text;
  paint::Family family = paint::Family::Proportional;
  float size = 15;
  ImU32 colour = 0;
  float spacing = 0;  // letter spacing in points
};
void centered(const std::vector<Run>& runs);
// (submitted, changed)
std::pair<bool, bool> field(std::string& text, const char* hint, icons::Icon icon, const char* salt, bool enabled);
struct Clicked {
  ImVec2 min, max;
  bool clicked = false;
};
Clicked button_w(std::string_view label, std::optional<icons::Icon> icon, bool secondary, float width, bool enabled);
bool link(std::string_view text, bool enabled);
void last_used(ImVec2 min, ImVec2 max);
void crowd(ImVec2 min, ImVec2 max, float hop);
bool code_boxes(std::string& code, bool error, bool interactive);
void waiting_panel(icons::Icon icon, std::string_view text);

// Whether the window is focused and not minimised this frame: the looping
// animations (crowd, scene, spinner, caret) ask for frames only then.
void set_awake(bool awake);
bool awake();
// Asks for the next animation frame after `seconds`, while awake.
void animate_after(double seconds);
// A fade, slide or bounce still moving this frame (it asks for the next
// frame at once). `end_moving_frame` closes the flow's frame; `moved` tells
// whether anything moved in the last one closed, so that the flow can
// report when it has come to rest.
void still_moving();
void end_moving_frame();
bool moved();

// The toolkit-side animation of a boolean: 0..1 moving linearly toward the
// target over `seconds`, kept under `id`.
float animate(ImGuiID id, bool target, float seconds);
float animate_value(ImGuiID id, float target, float seconds);
ImU32 mix(ImU32 a, ImU32 b, float t);
// Any Enter press among this frame's events (the stage records it first).
void set_enter(bool pressed);
bool enter_pressed();

}  // namespace ui::onboarding::parts
