#pragma once
// Looping keyframe motion of the separately drawn avatar layers, modelled on
// style-sheet keyframe animations: offsets in percent, a cubic Bezier timing
// curve between keyframes, a duration, a negative delay and a direction.
// The same avatar at the same moment gives the same pose on every computer.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "avatar/geometry.hpp"
#include "avatar/resolve.hpp"

namespace avatar::motion {

// The seven motion parameters, in this order; each rounded to two decimals.
enum class Param : std::uint8_t { Amplitude, Rotation, Squash, Skew, Reach, DriftRotation, DriftShift };
using Params = std::array<double, 7>;
Params params_of(const Avatar& a);

// One property of a keyframe: unset (its identity value), v, or v + c * p.
struct Value {
  enum class Kind : std::uint8_t { Unset, Fixed, Param } kind = Kind::Unset;
  double v = 0;
  double c = 0;
  motion::Param p = motion::Param::Amplitude;
};

// The seven animated properties, in order.
enum Prop : std::uint8_t { TranslateX, TranslateY, Rotate, Skew, ScaleX, ScaleY, Opacity, kPropCount };
using Frame = std::array<Value, kPropCount>;
using Sample = std::array<double, kPropCount>;

// Offsets in percent that share one frame.
struct Rule {
  std::span<const double> offsets;
  Frame frame;
};
using Track = std::span<const Rule>;

struct Easing {
  double x1, y1, x2, y2;
};
Easing easing_curve(avatar::Easing index);
inline constexpr Easing kStandardEasing{0.42, 0, 0.58, 1};
inline constexpr Easing kBlinkEasing{0.25, 0.1, 0.25, 1};

// The eased progress at h for the curve.
double ease(const Easing& curve, double h);

// The seven property values of the track at progress x in [0, 1).
Sample sample(Track track, const Easing& curve, const Params& params, double x);

struct Gaze {
  double x, y;
};

struct Pose {
  std::optional<double> holo;  // degrees, for the holo material only
  Transform body;
  Transform eyes;
  Transform floor;
  double floor_opacity = 0.5;
};

// The pose at time t in seconds. With a gaze offset the gaze track is not
// evaluated and the offset is used in its place. Never fails.
Pose pose_at(const Avatar& a, double t, std::optional<Gaze> gaze = std::nullopt);

// A gaze offset pointing in the direction (dx, dy), reaching `maximum` at
// `radius`; the vertical reach is four fifths of the horizontal one.
Gaze look_toward(double dx, double dy, double radius, double maximum);

// The body bottom, floor centre and eye centre that motion and reactions
// move layers about (floor and eye centre rounded to two decimals).
struct Anchors {
  double body_bottom;
  double floor_y;
  double eye_y;
};
Anchors anchors(const Avatar& a);

}  // namespace avatar::motion
