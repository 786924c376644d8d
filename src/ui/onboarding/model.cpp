/*
 * Computes what the onboarding screen shows from plain numbers, keeping no state between calls, so
 * frames can be computed in any order or skipped. Terminal and agent frames wrap the clock into a
 * loop and compare it with fixed marks. For pointers, pointer_at turns person and time into a
 * cycle, route draws that cycle's stops and timings from hashed keys, and pointer_at then finds
 * the leg and the point on it.
 */
#include "ui/onboarding/model.hpp"

#include <algorithm>
#include <cmath>

#include "appearance/text.hpp"

namespace ui::onboarding::model {

// Cubic ease-out over 0.34 s, each block starting 0.045 s after the one before. Start 0.26 with
// index 2 gives x = 0.5 and opacity 1 - 0.125 = 0.875. A NaN start passes through clamp and is
// caught by isfinite.
std::optional<float> reveal_alpha(float start, std::uint32_t index) {
  const float x = std::clamp((start - 0.045f * float(index)) / 0.34f, 0.0f, 1.0f);
  const float v = 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
  if (!std::isfinite(v)) return std::nullopt;
  return std::clamp(v, 0.0f, 1.0f);
}

std::string filter_code(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
    if (out.size() == 6) break;
  }
  return out;
}

StageSplit stage_split(float x0, float x1) {
  const float w = x1 - x0;
  // The column takes 44% of the width but at least 480: 480 at width 1000, 528 at 1200.
  if (w >= 1000.0f) return {true, x0 + std::max(0.44f * w, 480.0f)};
  return {false, x1};
}

float scene_scale(float w, float h) {
  return std::clamp(std::min((w - 80.0f) / 720.0f, (h - 80.0f) / 560.0f), 0.5f, 1.3f);
}

namespace {
constexpr std::string_view kCommand = "cargo test --workspace";
}

TermFrame terminal_at(float t) {
  TermFrame f;
  // The script loops every 12 s. Its 22 characters, the length of kCommand, are typed in 1.6 s, so
  // tau 0.8 shows 11; a different command needs the 22s changed too.
  const float tau = std::fmod(std::max(t, 0.0f), 12.0f);
  f.working = tau >= 0.5f && tau < 6.0f;
  f.typed = std::min<std::size_t>(22, std::size_t(std::floor(std::clamp(tau / 1.6f, 0.0f, 1.0f) * 22.0f)));
  f.lines.push_back({"$ " + std::string(kCommand.substr(0, f.typed)), 0});
  if (tau >= 2.0f) f.lines.push_back({"   Compiling quillmesh-net v0.1.0", 1});
  if (tau >= 2.8f) f.lines.push_back({"   Compiling quillmesh-ui v0.1.0", 1});
  if (tau >= 4.2f) f.lines.push_back({"    Finished in 3.4s", 1});
  if (tau >= 5.0f) f.lines.push_back({"running 45 tests", 1});
  if (tau >= 6.0f) f.lines.push_back({"test result: ok. 45 passed", 2});
  // Blinking follows t rather than tau; 12 s holds a whole number of blinks, so the wrap shows no
  // jump.
  if (f.working)
    f.cursor = tau < 1.6f;
  else
    f.cursor = (static_cast<long long>(std::floor(2.0f * t)) % 2) == 0;
  f.cursor_after_command = tau < 1.6f;
  return f;
}

const std::array<AgentScript, 3>& scripts() {
  using K = ScriptStep::Kind;
  static const std::array<AgentScript, 3> all = {{
      {"Tarlo",
       "Add GitHub sign-in to onboarding",
       {{K::Tool, "Read", "onboarding/steps.rs"},
        {K::Say, "I'll add GitHub next to Google and email.", {}},
        {K::Tool, "Edit", "onboarding/steps.rs"},
        {K::Diff, {}, {}, 84, 12},
        {K::Tool, "Bash", "cargo test -p quillmesh-ui"},
        {K::Done, "45 passed. Sign-in works end to end.", {}}},
       0.0f},
      {"Vesk",
       "Fix the flaky reconnect test",
       {{K::Tool, "Read", "crates/net/src/lib.rs"},
        {K::Say, "The probe races the host's restart.", {}},
        {K::Tool, "Edit", "crates/net/src/lib.rs"},
        {K::Diff, {}, {}, 6, 2},
        {K::Tool, "Bash", "cargo test reconnect \xc3\x97 50"},
        {K::Done, "50 of 50 green.", {}}},
       2.7f},
      {"Mirel",
       "Write the v0.2 release notes",
       {{K::Tool, "Bash", "gh pr list --state merged"},
        {K::Say, "Drafting notes from 6 merged PRs.", {}},
        {K::Tool, "Edit", "CHANGELOG.md"},
        {K::Done, "v0.2: accounts, onboarding, handshake.", {}}},
       5.9f},
  }};
  return all;
}

AgentFrame agent_at(const AgentScript& script, float t) {
  AgentFrame f;
  const float n = float(script.steps.size());
  const float period = 1.1f * n + 3.5f;
  // Six steps of 1.1 s plus a 3.5 s hold give a period of 10.1 s. fmod keeps its input's sign,
  // hence the correction below.
  float local = std::fmod(t + script.offset, period);
  if (local < 0) local += period;
  f.working = local < 1.1f * n;
  f.pulse = std::fabs(std::sin(3.0f * (t + script.offset))) * 0.45f + 0.55f;
  if (f.working) {
    // At local 2.5, floor(2.27) + 1 = 3 lines show, index 2 is being typed and its progress is 0.3
    // / 0.77 = 0.39.
    f.shown = std::min(script.steps.size(), std::size_t(std::floor(local / 1.1f)) + 1);
    f.current = f.shown - 1;
    f.progress = std::min(1.0f, std::fmod(local, 1.1f) / 0.77f);
  } else {
    f.shown = script.steps.size();
    // One past the last line, so it must not index the steps during the hold.
    f.current = f.shown;
    f.progress = 1.0f;
  }
  return f;
}

std::string_view typed(std::string_view text, float p) {
  const std::size_t c = appearance::text::char_count(text);
  const auto k = std::size_t(std::ceil(float(c) * std::clamp(p, 0.0f, 1.0f)));
  return appearance::text::first_chars(text, std::min(k, c));
}

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

namespace {
std::uint32_t low(std::uint64_t v) { return std::uint32_t(v & 0xffffffffu); }
double r(std::uint64_t key) { return double(low(mix(key)) % 10000u) / 10000.0; }
// The stream number n goes in the upper half of the key, leaving the lower 32 bits for the leg
// number, so travel, bend, click and pause draw independently.
std::uint64_t salt(std::uint32_t person, std::uint64_t n) { return (7919ull * person + n) << 32; }
double distance(Vec a, Vec b) { return std::hypot(double(b.x - a.x), double(b.y - a.y)); }
std::uint32_t first_stop(std::uint32_t person, std::uint64_t c32) {
  return low(mix(((std::uint64_t(person) ^ 0x5eedull) << 32) + c32)) % 10u;
}
}  // namespace

Route route(std::uint32_t person, std::uint32_t cycle) {
  Route rt;
  const std::uint64_t c32 = cycle;
  rt.stops[0] = first_stop(person, c32);
  rt.stops[10] = first_stop(person, c32 + 1);
  // Adding 1 to 9 modulo 10 reaches every stop except the previous one, so no leg stays in place.
  for (std::uint32_t j = 1; j <= 9; ++j)
    rt.stops[j] = (rt.stops[j - 1] + 1 + low(mix(((31ull * person + j) << 32) + c32)) % 9u) % 10u;
  // The last stop is the next cycle's first and cannot move, so stop 9 gives way. With stops 8, 9,
  // 10 as 4, 3, 3 it becomes 4, clashes with stop 8, and ends as 5.
  if (rt.stops[9] == rt.stops[10]) {
    rt.stops[9] = (rt.stops[10] + 1) % 10u;
    if (rt.stops[9] == rt.stops[8]) rt.stops[9] = (rt.stops[8] + 1) % 10u;
  }
  double travel_sum = 0, pause_sum = 0;
  std::array<double, 10> travel{}, pause{};
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::uint32_t m = 10u * cycle + i;
    const double d = distance(kWaypoints[rt.stops[i]], kWaypoints[rt.stops[i + 1]]);
    const double ra = r(salt(person, 1) | m), rb = r(salt(person, 4) | m);
    travel[i] = 0.35 + (0.85 + 0.45 * ra) * d / 700.0;
    pause[i] = 0.15 + 3.0 * rb * rb * rb;
    travel_sum += travel[i];
    pause_sum += pause[i];
  }
  // Pauses are stretched or shrunk so that the ten legs fill 38 s. Each raw pause is at least
  // 0.15, so the divisor is never zero.
  const double k = std::max(0.0, 38.0 - travel_sum) / pause_sum;
  for (std::size_t i = 0; i < 10; ++i) {
    rt.travel[i] = float(travel[i]);
    rt.pause[i] = float(pause[i] * k);
  }
  return rt;
}

PointerAt pointer_at(std::uint32_t person, float t) {
  const double phase = 11.3 * person + double(t);
  const double c = std::floor(phase / 38.0);
  double u = phase - 38.0 * c;
  const auto cycle = std::uint32_t(static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) & 0xffffffffu);
  const Route rt = route(person, cycle);
  std::size_t i = 0;
  // Stopping at 9 leaves any rounding remainder to the last leg.
  for (; i < 9; ++i) {
    if (u < double(rt.travel[i]) + double(rt.pause[i])) break;
    u -= double(rt.travel[i]) + double(rt.pause[i]);
  }
  const std::uint32_t m = 10u * cycle + std::uint32_t(i);
  const Vec a = kWaypoints[rt.stops[i]], b = kWaypoints[rt.stops[i + 1]];
  PointerAt out;
  if (u < double(rt.travel[i])) {
    const double p = u / double(rt.travel[i]);
    const double f = p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2;
    const double rc = r(salt(person, 2) | m) - 0.5;
    // The control point is the leg's midpoint pushed sideways by up to a fifth of the leg's
    // length, to either side, which bends the path.
    const double cx = a.x + (b.x - a.x) / 2.0 - rc * (b.y - a.y) * 0.4;
    const double cy = a.y + (b.y - a.y) / 2.0 + rc * (b.x - a.x) * 0.4;
    const double g = 1 - f;
    out.pos = {float(g * g * a.x + 2 * g * f * cx + f * f * b.x), float(g * g * a.y + 2 * g * f * cy + f * f * b.y)};
    return out;
  }
  const float k = float(person);
  out.pos = {b.x + std::sin(1.7f * t + k) * 1.6f + std::sin(3.1f * t + k) * 0.6f, b.y + std::cos(2 * k + 1.3f * t) * 1.4f};
  const double since = u - double(rt.travel[i]);
  // The draw depends on the leg, not the time, so a click chosen on arrival lasts its full 0.4 s.
  if (r(salt(person, 3) | m) < 0.55 && since < 0.4) out.click = float(since / 0.4);
  return out;
}

}  // namespace ui::onboarding::model
