/*
 * Derives a complete avatar from an identity text, with user choices taking precedence over
 * derived values. resolve hashes the normalised id once, and Draws turns that hash plus a field's
 * name into a number for that field. Since a draw depends on nothing else, skipping one for a
 * chosen field leaves the others unchanged. Some fields must be settled first, though: points
 * depend on the shape, the drawn angle on the material, and the drawn duration and direction on
 * the motion. Changing a draw key, a weight, a range or the order of a table alters the faces of
 * existing ids.
 */
#include "avatar/resolve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "avatar/color.hpp"
#include "avatar/seed.hpp"

namespace avatar {
namespace {

// The draw of a key: a number in [0, 1) from the identity hash and the key.
class Draws {
 public:
  // The high 32 bits of the hash go into the text and the low 32 into the seed, so both halves
  // take part in each draw. The NUL keeps the digits apart from the key.
  explicit Draws(std::uint64_t h) : prefix_(std::to_string(h >> 32)), seed_(static_cast<std::uint32_t>(h)) {
    prefix_.push_back('\0');
    base_ = prefix_.size();
  }

  double u(std::string_view key) {
    // Cuts off the previous key and keeps the prefix. The buffer is shared between calls, so one
    // object must not be used from two threads at once.
    prefix_.resize(base_);
    prefix_.append(key);
    return static_cast<double>(seed::cyrb53(prefix_, seed_)) / 9007199254740992.0;  // 2^53
  }

  double range(std::string_view key, double lo, double hi) { return lo + (hi - lo) * u(key); }

  template <class T>
  T uniform(std::string_view key, std::span<const T> items) {
    // With 3 items a draw of 0.7 gives floor(2.1) = 2, the last one. The list must not be empty,
    // or size() - 1 wraps around.
    const auto i = static_cast<std::size_t>(std::floor(u(key) * static_cast<double>(items.size())));
    return items[std::min(i, items.size() - 1)];
  }

  template <class T>
  T weighted(std::string_view key, std::span<const std::pair<T, double>> rows) {
    // Walks the rows until the scaled draw is used up. For the gaze weights, 0.5 gives 50, less 40
    // is 10, less 25 is negative: Mode1. The last row catches a remainder left by rounding.
    double total = 0;
    for (const auto& r : rows) total += r.second;
    double x = u(key) * total;
    for (const auto& r : rows) {
      x -= r.second;
      if (x < 0) return r.first;
    }
    return rows.back().first;
  }

 private:
  std::string prefix_;
  std::size_t base_;
  std::uint32_t seed_;
};

double round_half_up(double v) {
  // Halves go upwards for negative numbers too: -2.5 becomes -2, where std::round gives -3.
  const double f = std::floor(v);
  return v - f >= 0.5 ? f + 1 : f;
}

// A user number: used when finite, clamped to the field's limits.
std::optional<double> user(const std::optional<double>& v, double lo, double hi) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return std::clamp(*v, lo, hi);
}

double pick(const std::optional<double>& v, double lo, double hi, auto&& draw) {
  // The draw runs only when no finite user value exists. User limits are often wider than the
  // drawn range, so a choice may lie outside anything that is drawn.
  if (auto u = user(v, lo, hi)) return *u;
  return draw();
}

// Limits of the drawn duration, and whether the direction may be drawn as reversed.
struct MotionRange {
  double lo, hi;
  bool reverse_drawn;
};

// Indexed by the motion's enum value, so the rows must keep the order of MotionType.
constexpr std::array<MotionRange, 8> kMotionRanges{{
    {3.6, 6.4, false},  // float
    {3.0, 5.5, true},   // sway
    {2.8, 4.8, false},  // breathe
    {1.6, 2.6, false},  // bounce
    {2.2, 3.6, false},  // jelly
    {2.8, 5.0, false},  // hop
    {1.8, 3.2, false},  // pulse
    {5.0, 9.0, true},   // orbit
}};

constexpr std::pair<Material, double> kMaterialWeights[] = {
    {Material::Satin, 20}, {Material::Gloss, 22}, {Material::Chrome, 16},
    {Material::Grain, 14}, {Material::Holo, 15},  {Material::Velvet, 13},
};
constexpr std::pair<EyeStyle, double> kEyeWeights[] = {
    {EyeStyle::Dot, 22},  {EyeStyle::Big, 12},  {EyeStyle::Ring, 10}, {EyeStyle::Happy, 12}, {EyeStyle::Sleepy, 9},
    {EyeStyle::Half, 10}, {EyeStyle::Line, 8},  {EyeStyle::Wink, 7},  {EyeStyle::Pixel, 10},
};
// Weights are relative and need not add up to 100: these make 95, so Float comes up in 18 of 95
// draws.
constexpr std::pair<MotionType, double> kMotionWeights[] = {
    {MotionType::Float, 18}, {MotionType::Sway, 14}, {MotionType::Breathe, 13}, {MotionType::Bounce, 12},
    {MotionType::Jelly, 10}, {MotionType::Hop, 11},  {MotionType::Pulse, 8},    {MotionType::Orbit, 9},
};
constexpr std::pair<GazeMode, double> kGazeWeights[] = {
    {GazeMode::Mode0, 40}, {GazeMode::Mode1, 25}, {GazeMode::Mode2, 20}, {GazeMode::Mode3, 15}};

constexpr auto kShapes = all<Shape>();
constexpr std::uint32_t kFlowerPoints[] = {5, 6, 8};
constexpr std::uint32_t kCookiePoints[] = {6, 7, 8};
constexpr Easing kEasings[] = {0, 1, 2, 3};

// HSL to RGB as the CSS Color Module converts it, hue darkened near yellow-green.
std::string derived_color(double u_hue, double u_saturation) {
  const double hue = 360 * u_hue;
  const double s = 0.85 + (1 - 0.85) * u_saturation;
  // At hue 90 the cosine is 1 and the lightness 0.5; from 150 to 270 it is not above 0 and the
  // lightness stays at 0.6.
  const double l = 0.6 - 0.1 * std::max(0.0, std::cos((hue - 90) * std::numbers::pi / 120));
  const double h = std::fmod(std::fmod(hue, 360) + 360, 360);
  const double a = s * std::min(l, 1 - l);
  // The offsets 0, 8 and 4 select red, green and blue. Draws of hue 0 and saturation 1 give l 0.6
  // and a 0.4, so red is 1.0 and the others 0.2: #ff3333.
  auto channel = [&](double n) {
    const double k = std::fmod(n + h / 30, 12);
    const double f = l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    return static_cast<std::uint8_t>(std::clamp(round_half_up(f * 255), 0.0, 255.0));
  };
  return color::to_hex({channel(0), channel(8), channel(4)});
}

}  // namespace

// Carries over each choice but the id, which is passed separately. render relies on this: a field
// forgotten here would be drawn anew from the id and the picture would differ from the avatar
// given.
Options Options::of(const Avatar& a) {
  Options o;
  o.shape = a.shape;
  o.points = a.points;
  o.color = a.color;
  o.background = a.background;
  o.material = a.material;
  o.material_angle = a.material_angle;
  o.material_grain = a.material_grain;
  o.eyes = a.eyes;
  o.eyes_gap = a.eyes_gap;
  o.eyes_offset = a.eyes_offset;
  o.motion = a.motion;
  o.motion_duration = a.motion_duration;
  o.motion_amplitude = a.motion_amplitude;
  o.motion_rotation = a.motion_rotation;
  o.motion_squash = a.motion_squash;
  o.motion_skew = a.motion_skew;
  o.motion_easing = a.motion_easing;
  o.motion_reverse = a.motion_reverse;
  o.motion_phase = a.motion_phase;
  o.drift_duration = a.drift_duration;
  o.drift_rotation = a.drift_rotation;
  o.drift_shift = a.drift_shift;
  o.drift_phase = a.drift_phase;
  o.blink_interval = a.blink_interval;
  o.blink_double = a.blink_double;
  o.blink_phase = a.blink_phase;
  o.gaze = a.gaze;
  o.gaze_interval = a.gaze_interval;
  o.gaze_reach = a.gaze_reach;
  o.gaze_phase = a.gaze_phase;
  return o;
}

Avatar resolve(std::string_view id, const Options& o) {
  Avatar a;
  // Hashing the normalised id gives the same face to spellings that normalise alike.
  a.id = seed::normalize_id(id);
  Draws d(seed::cyrb53(a.id, 0));

  a.shape = o.shape ? *o.shape : d.uniform<Shape>("shape", kShapes);
  const bool lobed = a.shape == Shape::Flower || a.shape == Shape::Cookie;
  // Shapes without lobes get 0 even when the user chose a number.
  if (!lobed) {
    a.points = 0;
  } else if (auto p = user(o.points, 3, 12)) {
    // Clamped before rounding; the limits are whole numbers, so the result stays within 3 to 12:
    // 4.5 becomes 5.
    a.points = static_cast<std::uint32_t>(round_half_up(*p));
  } else {
    a.points = d.uniform<std::uint32_t>("points", a.shape == Shape::Flower ? std::span(kFlowerPoints)
                                                                             : std::span(kCookiePoints));
  }

  // A colour that does not parse counts as not given and falls back to the derived one.
  std::optional<std::string> chosen = o.color ? color::parse_hex(*o.color) : std::nullopt;
  a.color = chosen ? *chosen : derived_color(d.u("hue"), d.u("saturation"));
  std::optional<std::string> bg = o.background ? color::parse_hex(*o.background) : std::nullopt;
  a.background = bg ? *bg : std::string(kDefaultBackground);

  a.material = o.material ? *o.material : d.weighted<Material>("material", kMaterialWeights);
  // Only Chrome and Holo draw an angle, but a user's angle is kept for any material.
  a.material_angle = pick(o.material_angle, -360, 720, [&] {
    if (a.material == Material::Chrome) return d.range("material.angle", -20, 20);
    if (a.material == Material::Holo) return d.range("material.angle", 0, 360);
    return 0.0;
  });
  if (auto g = user(o.material_grain, 0, 999)) {
    a.material_grain = static_cast<std::uint32_t>(round_half_up(*g));
  } else {
    // A draw of 0.4567 gives 456.
    a.material_grain = static_cast<std::uint32_t>(std::min(999.0, std::floor(1000 * d.u("material.grain"))));
  }

  a.eyes = o.eyes ? *o.eyes : d.weighted<EyeStyle>("eyes", kEyeWeights);
  a.eyes_gap = pick(o.eyes_gap, 4, 16, [&] { return d.range("eyes.gap", 8, 10.5); });
  a.eyes_offset = pick(o.eyes_offset, -8, 8, [&] { return d.range("eyes.offset", -2, 1); });

  a.motion = o.motion ? *o.motion : d.weighted<MotionType>("motion", kMotionWeights);
  // The row belongs to the final motion, chosen or drawn, and sets the range for a drawn duration
  // only.
  const MotionRange& m = kMotionRanges[index(a.motion)];
  a.motion_duration = pick(o.motion_duration, 0.4, 30, [&] { return d.range("motion.duration", m.lo, m.hi); });
  a.motion_amplitude = pick(o.motion_amplitude, 0, 8, [&] { return d.range("motion.amplitude", 1.8, 3.8); });
  a.motion_rotation = pick(o.motion_rotation, 0, 20, [&] { return d.range("motion.rotation", 3, 8); });
  a.motion_squash = pick(o.motion_squash, 0, 0.2, [&] { return d.range("motion.squash", 0.03, 0.07); });
  a.motion_skew = pick(o.motion_skew, 0, 20, [&] { return d.range("motion.skew", 3, 7); });
  // Only four curves exist: a larger index would select none.
  a.motion_easing = o.motion_easing ? std::min<Easing>(*o.motion_easing, kEasingCount - 1)
                                    : d.uniform<Easing>("motion.easing", kEasings);
  if (o.motion_reverse) {
    a.motion_reverse = *o.motion_reverse;
  } else {
    // Of the motions only Sway and Orbit can be drawn as reversed, half of the time; a user's
    // choice applies to any motion.
    a.motion_reverse = m.reverse_drawn && d.u("motion.reverse") < 0.5;
  }
  a.motion_phase = pick(o.motion_phase, 0, 1, [&] { return d.u("motion.phase"); });

  a.drift_duration = pick(o.drift_duration, 1, 60, [&] { return d.range("drift.duration", 7, 13); });
  a.drift_rotation = pick(o.drift_rotation, 0, 10, [&] { return d.range("drift.rotation", 0.6, 2.4); });
  a.drift_shift = pick(o.drift_shift, -5, 5, [&] { return d.range("drift.shift", -1.4, 1.4); });
  a.drift_phase = pick(o.drift_phase, 0, 1, [&] { return d.u("drift.phase"); });

  a.blink_interval = pick(o.blink_interval, 1, 30, [&] { return d.range("blink.interval", 3.2, 8); });
  // About three in ten ids blink twice.
  a.blink_double = o.blink_double ? *o.blink_double : d.u("blink.double") < 0.3;
  a.blink_phase = pick(o.blink_phase, 0, 1, [&] { return d.u("blink.phase"); });

  a.gaze = o.gaze ? *o.gaze : d.weighted<GazeMode>("gaze", kGazeWeights);
  a.gaze_interval = pick(o.gaze_interval, 1, 60, [&] { return d.range("gaze.interval", 6, 12); });
  a.gaze_reach = pick(o.gaze_reach, 0, 5, [&] { return d.range("gaze.reach", 1.4, 2.6); });
  a.gaze_phase = pick(o.gaze_phase, 0, 1, [&] { return d.u("gaze.phase"); });
  return a;
}

}  // namespace avatar
