#pragma once
// The arithmetic of the onboarding screen, without the toolkit: the reveal
// timing, the code filter, the stage's split, and the demonstration canvas
// as a pure function of the clock (terminal script, agent scripts, pointer
// routes). The drawing code asks these; the tests check them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::onboarding::model {

// --- widgets ---

// Opacity of block `index` when the step has been shown `start` seconds; none
// when `start` is not a number (the opacity is then left as it is).
std::optional<float> reveal_alpha(float start, std::uint32_t index);
// The code as the boxes keep it: ASCII digits only, at most six.
std::string filter_code(std::string_view text);

// --- stage ---

struct StageSplit {
  bool canvas = false;  // the demonstration canvas is shown
  float column_end = 0;  // right end of the column area (x)
};
StageSplit stage_split(float x0, float x1);

// --- demonstration canvas ---

// The scene's scale for a stage of w × h points.
float scene_scale(float w, float h);

struct TermLine {
  std::string text;
  std::uint8_t colour = 0;  // 0 foreground, 1 quiet, 2 green
};
struct TermFrame {
  bool working = false;
  std::vector<TermLine> lines;
  std::size_t typed = 0;  // characters of the command shown
  bool cursor = false;    // the cursor block is shown
  bool cursor_after_command = false;  // on the first line after the typed text
};
// The terminal card at clock t (seconds).
TermFrame terminal_at(float t);

struct ScriptStep {
  enum class Kind : std::uint8_t { Say, Tool, Diff, Done } kind;
  std::string_view a, b;  // Say/Done text; Tool name and argument
  std::uint32_t added = 0, removed = 0;
};
struct AgentScript {
  std::string_view owner, prompt;
  std::vector<ScriptStep> steps;
  float offset = 0;
};
// The three cards' scripts, A, B and C.
const std::array<AgentScript, 3>& scripts();

struct AgentFrame {
  bool working = false;
  float pulse = 1;          // opacity of the "Working" status
  std::size_t shown = 0;    // lines shown
  std::size_t current = 0;  // the line being typed (meaningful while working)
  float progress = 1;       // typing progress of the current line
};
AgentFrame agent_at(const AgentScript& script, float t);
// The first ⌈c × p⌉ characters of a text of c characters.
std::string_view typed(std::string_view text, float p);

// Teammates' pointers.
struct Vec {
  float x = 0, y = 0;
};
inline constexpr std::array<Vec, 10> kWaypoints = {{{-330, -220}, {-230, -160}, {40, -230}, {190, -180}, {70, -30},
                                                     {230, 20}, {-320, -10}, {-260, 188}, {110, 170}, {320, 250}}};
std::uint64_t mix(std::uint64_t z);
struct Route {
  std::array<std::uint32_t, 11> stops{};  // s0 … s10
  std::array<float, 10> travel{}, pause{};
};
Route route(std::uint32_t person, std::uint32_t cycle);
struct PointerAt {
  Vec pos;
  std::optional<float> click;  // 0..1 progress of the arrival ring
};
PointerAt pointer_at(std::uint32_t person, float t);

}  // namespace ui::onboarding::model
