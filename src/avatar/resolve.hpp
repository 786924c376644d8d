#pragma once
// Turns an identifier and optional user choices into the fully resolved
// parameters of one avatar. Every parameter left open is drawn from its own
// hash of the identifier and the parameter's key, so the same identifier
// gives the same avatar on every computer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avatar/kinds.hpp"

namespace avatar {

// Index 0 to 3 of one of the four easing curves of the body motion.
using Easing = std::uint8_t;
inline constexpr Easing kEasingCount = 4;

// Fully resolved, immutable avatar parameters. Lengths are in units of the
// 100 x 100 drawing box, durations in seconds, angles in degrees.
struct Avatar {
  std::string id;  // the normalised identifier that was resolved
  Shape shape = Shape::Egg;
  std::uint32_t points = 0;  // lobes or teeth of flower and cookie, else 0
  std::string color;         // body colour "#rrggbb"
  std::string background;    // background square colour "#rrggbb"
  Material material = Material::Satin;
  double material_angle = 0;
  std::uint32_t material_grain = 0;
  EyeStyle eyes = EyeStyle::Dot;
  double eyes_gap = 0;
  double eyes_offset = 0;
  MotionType motion = MotionType::Float;
  double motion_duration = 0;
  double motion_amplitude = 0;
  double motion_rotation = 0;
  double motion_squash = 0;
  double motion_skew = 0;
  Easing motion_easing = 0;
  bool motion_reverse = false;
  double motion_phase = 0;
  double drift_duration = 0;
  double drift_rotation = 0;
  double drift_shift = 0;
  double drift_phase = 0;
  double blink_interval = 0;
  bool blink_double = false;
  double blink_phase = 0;
  GazeMode gaze = GazeMode::Mode0;
  double gaze_interval = 0;
  double gaze_reach = 0;
  double gaze_phase = 0;

  friend bool operator==(const Avatar&, const Avatar&) = default;
};

// Optional user choices, one per Avatar field but id; absent fields are drawn.
// Numbers are used only when finite, and are clamped to their field's limits.
struct Options {
  std::optional<Shape> shape;
  std::optional<double> points;
  std::optional<std::string> color;
  std::optional<std::string> background;
  std::optional<Material> material;
  std::optional<double> material_angle;
  std::optional<double> material_grain;
  std::optional<EyeStyle> eyes;
  std::optional<double> eyes_gap;
  std::optional<double> eyes_offset;
  std::optional<MotionType> motion;
  std::optional<double> motion_duration;
  std::optional<double> motion_amplitude;
  std::optional<double> motion_rotation;
  std::optional<double> motion_squash;
  std::optional<double> motion_skew;
  std::optional<Easing> motion_easing;  // clamped to 0..3
  std::optional<bool> motion_reverse;
  std::optional<double> motion_phase;
  std::optional<double> drift_duration;
  std::optional<double> drift_rotation;
  std::optional<double> drift_shift;
  std::optional<double> drift_phase;
  std::optional<double> blink_interval;
  std::optional<bool> blink_double;
  std::optional<double> blink_phase;
  std::optional<GazeMode> gaze;
  std::optional<double> gaze_interval;
  std::optional<double> gaze_reach;
  std::optional<double> gaze_phase;

  // Every field present, holding the avatar's own value.
  static Options of(const Avatar& a);
};

inline constexpr std::string_view kDefaultBackground = "#26272c";

// Never fails and never blocks; pure.
Avatar resolve(std::string_view id, const Options& options = {});

}  // namespace avatar
