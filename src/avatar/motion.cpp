/*
 * Computes where the body, eyes and floor of an avatar are at a given time, from constant keyframe
 * tables. pose_at drives it: time becomes progress through each loop, sample blends the two
 * surrounding keyframes, and the resulting values are composed into matrices about the anchors.
 * The tables hold multipliers of the avatar's parameters, so one table serves avatars of different
 * strength. Nothing is remembered between calls, so times may be asked for in any order.
 */
#include "avatar/motion.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace avatar::motion {
namespace {

using geometry::round2;

constexpr Value fixed(double v) { return {Value::Kind::Fixed, v, 0, Param::Amplitude}; }
constexpr Value par(double v, double c, Param p) { return {Value::Kind::Param, v, c, p}; }

// Properties not listed stay Unset and later resolve to their identity value.
constexpr Frame frame(std::initializer_list<std::pair<Prop, Value>> set) {
  Frame f{};
  for (const auto& [prop, value] : set) f[prop] = value;
  return f;
}

constexpr Param A = Param::Amplitude, R = Param::Rotation, Q = Param::Squash, K = Param::Skew, G = Param::Reach,
                DR = Param::DriftRotation, DS = Param::DriftShift;

// Offset lists shared by the tracks.
constexpr double k0_100[] = {0, 100};
// A Rule holds only a span over its offsets, so these arrays must live as long as the tracks;
// namespace scope gives them static storage.
constexpr double k0[] = {0};
constexpr double k100[] = {100};
constexpr double k50[] = {50};
constexpr double k25[] = {25};
constexpr double k75[] = {75};

// Body tracks, by motion.
constexpr Rule kFloat[] = {{k0_100, frame({{TranslateY, fixed(0)}})}, {k50, frame({{TranslateY, par(0, -1, A)}})}};
constexpr Rule kSway[] = {{k0_100, frame({{Rotate, par(0, -1, R)}})}, {k50, frame({{Rotate, par(0, 1, R)}})}};
// Width and height change in opposite senses: a squash of 0.04 gives 0.96 by 1.04 at the middle.
constexpr Rule kBreathe[] = {{k0_100, frame({{ScaleX, fixed(1)}, {ScaleY, fixed(1)}})},
                             {k50, frame({{ScaleX, par(1, -1, Q)}, {ScaleY, par(1, 1, Q)}})}};
constexpr double kBounceRest[] = {20, 80};
// The body is wide and flat at the loop ends, regains its form on the ground at 20 and 80, and
// stretches at the top. Up is negative y: an amplitude of 5 lifts it by 8.5.
constexpr Rule kBounce[] = {
    {k0_100, frame({{TranslateY, fixed(0)}, {ScaleX, par(1, 1, Q)}, {ScaleY, par(1, -1, Q)}})},
    {kBounceRest, frame({{TranslateY, fixed(0)}, {ScaleX, fixed(1)}, {ScaleY, fixed(1)}})},
    {k50, frame({{TranslateY, par(0, -1.7, A)}, {ScaleX, par(1, -0.5, Q)}, {ScaleY, par(1, 0.5, Q)}})},
};
// There is no keyframe at 50; the blend from +K to -K passes through zero there.
constexpr Rule kJelly[] = {{k0_100, frame({{Skew, fixed(0)}})},
                           {k25, frame({{Skew, par(0, 1, K)}})},
                           {k75, frame({{Skew, par(0, -1, K)}})}};
constexpr double kHopRest[] = {0, 66, 100};
constexpr double k72[] = {72};
constexpr double k82[] = {82};
constexpr double k91[] = {91};
// Still until 66, then a crouch at 72, the leap at 82 and a softer squash on landing at 91.
constexpr Rule kHop[] = {
    {kHopRest, frame({{TranslateY, fixed(0)}, {ScaleX, fixed(1)}, {ScaleY, fixed(1)}})},
    {k72, frame({{TranslateY, fixed(0)}, {ScaleX, par(1, 1, Q)}, {ScaleY, par(1, -1, Q)}})},
    {k82, frame({{TranslateY, par(0, -2.2, A)}, {ScaleX, par(1, -0.5, Q)}, {ScaleY, par(1, 0.5, Q)}})},
    {k91, frame({{TranslateY, fixed(0)}, {ScaleX, par(1, 0.7, Q)}, {ScaleY, par(1, -0.7, Q)}})},
};
constexpr double kPulseRest[] = {0, 45, 100};
constexpr double k10[] = {10};
constexpr double k20[] = {20};
constexpr double k30[] = {30};
// Two beats, the second at 0.6 of the first, then rest from 45 to the end.
constexpr Rule kPulse[] = {
    {kPulseRest, frame({{ScaleX, fixed(1)}, {ScaleY, fixed(1)}})},
    {k10, frame({{ScaleX, par(1, 1, Q)}, {ScaleY, par(1, 1, Q)}})},
    {k20, frame({{ScaleX, fixed(1)}, {ScaleY, fixed(1)}})},
    {k30, frame({{ScaleX, par(1, 0.6, Q)}, {ScaleY, par(1, 0.6, Q)}})},
};
// Both coordinates share one eased progress, so the body moves straight from each of the four
// points to the next.
constexpr Rule kOrbit[] = {
    {k0_100, frame({{TranslateX, par(0, 1, A)}, {TranslateY, fixed(0)}})},
    {k25, frame({{TranslateX, fixed(0)}, {TranslateY, par(0, 1, A)}})},
    {k50, frame({{TranslateX, par(0, -1, A)}, {TranslateY, fixed(0)}})},
    {k75, frame({{TranslateX, fixed(0)}, {TranslateY, par(0, -1, A)}})},
};

constexpr Frame floor_frame(double scale, double opacity) {
  return frame({{ScaleX, fixed(scale)}, {ScaleY, fixed(scale)}, {Opacity, fixed(opacity)}});
}
// The floor shrinks and fades as the body rises. Its extremes sit at the offsets where the body
// track peaks (50, 50 and 82), so move them together.
constexpr Rule kFloorFloat[] = {{k0_100, floor_frame(1, 0.55)}, {k50, floor_frame(0.8, 0.3)}};
constexpr double kFloorBounceRest[] = {0, 20, 80, 100};
constexpr Rule kFloorBounce[] = {{kFloorBounceRest, floor_frame(1, 0.55)}, {k50, floor_frame(0.7, 0.25)}};
constexpr double kFloorHopRest[] = {0, 72, 91, 100};
constexpr Rule kFloorHop[] = {{kFloorHopRest, floor_frame(1, 0.55)}, {k82, floor_frame(0.65, 0.22)}};

// The two ends differ, so this track relies on being played in alternating direction; a plain loop
// would jump at the wrap.
constexpr Rule kDrift[] = {{k0, frame({{TranslateX, par(0, -1, DS)}, {Rotate, par(0, -1, DR)}})},
                           {k100, frame({{TranslateX, par(0, 1, DS)}, {Rotate, par(0, 1, DR)}})}};

constexpr Frame look(Value x, Value y) { return frame({{TranslateX, x}, {TranslateY, y}}); }
constexpr double kGaze0Rest[] = {0, 30, 92, 100};
constexpr double kGaze0Right[] = {36, 52};
constexpr double kGaze0Left[] = {60, 80};
// Two offsets sharing a frame hold the gaze: it moves right between 30 and 36, then stays until
// 52.
constexpr Rule kGaze0[] = {{kGaze0Rest, look(fixed(0), fixed(0))},
                           {kGaze0Right, look(par(0, 1, G), fixed(-0.4))},
                           {kGaze0Left, look(par(0, -1, G), fixed(0.3))}};
constexpr double kGaze1A[] = {20, 30};
constexpr double kGaze1B[] = {45, 55};
constexpr double kGaze1C[] = {70, 80};
constexpr Rule kGaze1[] = {{k0_100, look(fixed(0), fixed(0))},
                           {kGaze1A, look(par(0, 1, G), par(0, -0.5, G))},
                           {kGaze1B, look(par(0, -0.6, G), par(0, -0.6, G))},
                           {kGaze1C, look(par(0, -1, G), par(0, 0.3, G))}};
constexpr double kGaze2Rest[] = {0, 40, 85, 100};
constexpr double kGaze2Up[] = {50, 75};
constexpr Rule kGaze2[] = {{kGaze2Rest, look(fixed(0), fixed(0))}, {kGaze2Up, look(par(0, 0.3, G), par(0, -0.8, G))}};
// An empty frame resolves to identity values, so this mode leaves the eyes where they are.
constexpr Rule kGaze3[] = {{k0_100, Frame{}}};

constexpr double kBlinkOpen[] = {0, 93, 100};
constexpr double kBlinkShut[] = {95.5};
// The lid closes over 2.5 percent of the interval and opens over 4.5: 0.1 s and 0.18 s for an
// interval of 4 s. The scale of 0.08 leaves a thin line instead of nothing.
constexpr Rule kBlinkSingle[] = {{kBlinkOpen, frame({{ScaleY, fixed(1)}})}, {kBlinkShut, frame({{ScaleY, fixed(0.08)}})}};
constexpr double kBlinkTwiceOpen[] = {0, 88, 93, 100};
constexpr double kBlinkTwiceShut[] = {90, 95.5};
// The open keyframe at 93 separates the two closings.
constexpr Rule kBlinkDouble[] = {{kBlinkTwiceOpen, frame({{ScaleY, fixed(1)}})},
                                 {kBlinkTwiceShut, frame({{ScaleY, fixed(0.08)}})}};

Track body_track(MotionType m) {
  switch (m) {
    case MotionType::Float: return kFloat;
    case MotionType::Sway: return kSway;
    case MotionType::Breathe: return kBreathe;
    case MotionType::Bounce: return kBounce;
    case MotionType::Jelly: return kJelly;
    case MotionType::Hop: return kHop;
    case MotionType::Pulse: return kPulse;
    case MotionType::Orbit: return kOrbit;
  }
  return {};
}

// For motions without a floor track, pose_at keeps the default floor transform and opacity of
// Pose.
std::optional<Track> floor_track(MotionType m) {
  switch (m) {
    case MotionType::Float: return Track(kFloorFloat);
    case MotionType::Bounce: return Track(kFloorBounce);
    case MotionType::Hop: return Track(kFloorHop);
    default: return std::nullopt;
  }
}

Track gaze_track(GazeMode g) {
  switch (g) {
    case GazeMode::Mode0: return kGaze0;
    case GazeMode::Mode1: return kGaze1;
    case GazeMode::Mode2: return kGaze2;
    case GazeMode::Mode3: return kGaze3;
  }
  return {};
}

// Depends on the order of Prop: those before ScaleX are offsets or angles (0), and ScaleX, ScaleY
// and Opacity are factors (1).
constexpr double identity(std::size_t prop) { return prop < ScaleX ? 0 : 1; }

double resolve_value(const Value& v, std::size_t prop, const Params& params) {
  switch (v.kind) {
    case Value::Kind::Unset: return identity(prop);
    case Value::Kind::Fixed: return v.v;
    case Value::Kind::Param: return v.v + v.c * params[static_cast<std::size_t>(v.p)];
  }
  return identity(prop);
}

enum class Direction { Normal, Reverse, Alternate };

struct Timing {
  double duration, delay;
};

// Progress in [0, 1] of a looping track at time t.
double progress(double t, Timing timing, Direction dir) {
  // Written as a negation so that a NaN duration is caught along with zero and negative ones.
  if (!(timing.duration > 0)) return 0;
  // A negative delay starts the loop part-way: duration 4 and delay -1 give 0.25 at t = 0.
  const double n = (t - timing.delay) / timing.duration;
  if (!std::isfinite(n)) return 0;
  const double x = n - std::floor(n);
  switch (dir) {
    case Direction::Normal: return x;
    case Direction::Reverse: return 1 - x;
    // Odd cycles run backwards. The test is against 0 because fmod gives -1, not 1, for odd
    // negative cycles.
    case Direction::Alternate: return std::fmod(std::floor(n), 2) != 0 ? 1 - x : x;
  }
  return x;
}

// The delay follows the rounded duration, so that it matches the written one.
Timing timing(double duration, double phase) {
  // A duration of 3.004 becomes 3, and a phase of 0.25 then gives a delay of -0.75.
  const double d = round2(duration);
  return {d, round2(-phase * d)};
}

// T(V, O): p goes to O + translate + R K S (p - O).
Transform placed(const Sample& v, double ox, double oy) {
  // The rightmost factor acts first: the anchor moves to the origin, the body is scaled, skewed
  // and turned, then moved back with the translation added. Scaling before turning keeps a squash
  // along the body's own axes.
  return Transform::translate(ox + v[TranslateX], oy + v[TranslateY]) * Transform::rotate_deg(v[Rotate]) *
         Transform::skew_x_deg(v[Skew]) * Transform::scale(v[ScaleX], v[ScaleY]) * Transform::translate(-ox, -oy);
}

}  // namespace

Params params_of(const Avatar& a) {
  // The positions must follow Param, whose number resolve_value uses as an index here.
  return {round2(a.motion_amplitude), round2(a.motion_rotation), round2(a.motion_squash), round2(a.motion_skew),
          round2(a.gaze_reach),       round2(a.drift_rotation),  round2(a.drift_shift)};
}

Easing easing_curve(avatar::Easing index) {
  static constexpr Easing kCurves[] = {{0.42, 0, 0.58, 1}, {0.37, 0, 0.63, 1}, {0.45, 0.05, 0.55, 0.95}, {0.65, 0, 0.35, 1}};
  // An index past the end takes the last curve.
  return kCurves[std::min<std::size_t>(index, std::size(kCurves) - 1)];
}

// The curve gives x and y in terms of a parameter s, so the code first solves x(s) = h and then
// returns y(s). It tries Newton's method from s = h and falls back on bisection.
double ease(const Easing& e, double h) {
  if (!(h > 0)) return 0;
  if (h >= 1) return 1;
  // A cubic with end points 0 and 1, expanded into powers of s; slope is its derivative and must
  // change with it.
  auto bezier = [](double p1, double p2, double s) { return ((1 - 3 * p2 + 3 * p1) * s + 3 * p2 - 6 * p1) * s * s + 3 * p1 * s; };
  auto slope = [](double p1, double p2, double s) {
    return 3 * (1 - 3 * p2 + 3 * p1) * s * s + 2 * (3 * p2 - 6 * p1) * s + 3 * p1;
  };
  double s = h;
  for (int step = 0;; ++step) {
    const double err = bezier(e.x1, e.x2, s) - h;
    if (std::abs(err) < 1e-7) return bezier(e.y1, e.y2, s);
    // At most seven corrections are made; the eighth pass only checks the result of the last one.
    if (step == 7) break;
    const double d = slope(e.x1, e.x2, s);
    // Dividing by a nearly flat slope would throw s far out of range.
    if (std::abs(d) < 1e-6) break;
    s -= err / d;
  }
  // Bisection needs x(s) to rise over [0, 1], which holds while x1 and x2 lie in that range. Forty
  // halvings leave an interval of about 1e-12.
  double lo = 0, hi = 1;
  s = h;
  for (int i = 0; i < 40; ++i) {
    if (bezier(e.x1, e.x2, s) < h)
      lo = s;
    else
      hi = s;
    s = (lo + hi) / 2;
  }
  return bezier(e.y1, e.y2, s);
}

Sample sample(Track track, const Easing& curve, const Params& params, double x) {
  struct Key {
    double pos;
    const Frame* frame;
  };
  // Offsets beyond this count are dropped. The longest tables here, the first two gaze tracks, use
  // 8.
  constexpr std::size_t kMaxKeys = 32;
  std::array<Key, kMaxKeys> keys;
  std::size_t n = 0;
  for (const Rule& rule : track)
    for (double offset : rule.offsets)
      if (n < kMaxKeys) keys[n++] = {offset / 100, &rule.frame};
  Sample out;
  for (std::size_t p = 0; p < kPropCount; ++p) out[p] = identity(p);
  // An empty track yields the identity values; pose_at uses this when a gaze is supplied.
  if (n == 0) return out;
  // Rules list offsets by shared frame, not by time: kBounce arrives as 0, 100, 20, 80, 50. A
  // stable sort keeps table order for equal offsets.
  std::stable_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const Key& l, const Key& r) { return l.pos < r.pos; });

  // The search stops at the last pair of keys, so x = 1, which reversed playback can give, still
  // lands on the final keyframe. In kBounce, x = 0.35 selects 0.2 and 0.5 with h = 0.5.
  std::size_t i = 0;
  while (i + 2 < n && x >= keys[i + 1].pos) ++i;
  const std::size_t j = std::min(i + 1, n - 1);
  const double span = keys[j].pos - keys[i].pos;
  // With a single key both indexes coincide and the span is 0, so its own values are used.
  const double h = span == 0 ? 0 : std::clamp((x - keys[i].pos) / span, 0.0, 1.0);
  const double e = ease(curve, h);
  for (std::size_t p = 0; p < kPropCount; ++p) {
    const double from = resolve_value((*keys[i].frame)[p], p, params);
    const double to = resolve_value((*keys[j].frame)[p], p, params);
    out[p] = from + (to - from) * e;
  }
  return out;
}

Anchors anchors(const Avatar& a) {
  const geometry::ShapeInfo info = geometry::shape_info(a.shape);
  // The eye offset is scaled with the eyes: Arch with an offset of 2 gives 56 + 2 * 1.05 = 58.1.
  return {info.body_bottom, round2(std::min(info.body_bottom + 5, 93.0)), round2(info.eye_y + a.eyes_offset * info.eye_scale)};
}

Pose pose_at(const Avatar& a, double t, std::optional<Gaze> gaze) {
  const Params params = params_of(a);
  const Easing body_curve = easing_curve(a.motion_easing);
  const Timing body_time = timing(a.motion_duration, a.motion_phase);
  const Direction body_dir = a.motion_reverse ? Direction::Reverse : Direction::Normal;
  // Body and floor share this progress and the same curve, which keeps the floor in step with the
  // body.
  const double body_x = progress(t, body_time, body_dir);

  const Sample m = sample(body_track(a.motion), body_curve, params, body_x);
  const Sample d = sample(kDrift, kStandardEasing, params,
                          progress(t, timing(a.drift_duration, a.drift_phase), Direction::Alternate));
  Sample g;
  if (gaze) {
    g = sample({}, kStandardEasing, params, 0);
    g[TranslateX] = gaze->x;
    g[TranslateY] = gaze->y;
  } else {
    g = sample(gaze_track(a.gaze), kStandardEasing, params,
               progress(t, timing(a.gaze_interval, a.gaze_phase), Direction::Normal));
  }
  const Sample b = sample(a.blink_double ? Track(kBlinkDouble) : Track(kBlinkSingle), kBlinkEasing, params,
                          progress(t, timing(a.blink_interval, a.blink_phase), Direction::Normal));

  const Anchors at = anchors(a);
  Pose pose;
  // The motion acts first, about the body's bottom, and the drift then moves the result about the
  // centre of the box.
  pose.body = placed(d, 50, 50) * placed(m, 50, at.body_bottom);
  // Multiplying by the body transform makes the eyes follow the body. The last term keeps eye_y
  // fixed during a blink: for 57 and scale 0.08, 4.56 + 52.44 = 57, before the gaze shift.
  pose.eyes = pose.body * Transform{1, 0, 0, b[ScaleY], g[TranslateX], g[TranslateY] + at.eye_y - b[ScaleY] * at.eye_y};
  if (auto floor = floor_track(a.motion)) {
    const Sample f = sample(*floor, body_curve, params, body_x);
    // The offsets keep (50, floor_y) in place while scaling; a scale of 0.8 needs an x offset of
    // 10.
    pose.floor = Transform{f[ScaleX], 0, 0, f[ScaleY], 50 - f[ScaleX] * 50, at.floor_y - f[ScaleY] * at.floor_y};
    pose.floor_opacity = f[Opacity];
  }
  if (a.material == Material::Holo) {
    // One turn takes 12 seconds. Adding 1 and reducing again brings negative times into range: t =
    // -3 gives 0.75, or 270 degrees.
    const double turn = std::fmod(std::fmod(t / 12, 1) + 1, 1);
    pose.holo = round2(a.material_angle) + 360 * (std::isfinite(turn) ? turn : 0);
  }
  return pose;
}

Gaze look_toward(double dx, double dy, double radius, double maximum) {
  double f = std::hypot(dx, dy);
  // With no direction dx and dy are both 0, so dividing by 1 gives a centred gaze instead of NaN.
  if (f == 0) f = 1;
  // Beyond the radius the reach stays at maximum, and a radius of zero or less gives none. For
  // (30, 40), radius 100 and maximum 3, c is 1.5 and the gaze (0.9, 0.96).
  const double c = radius > 0 ? maximum * std::min(f / radius, 1.0) : 0;
  return {round2(c * dx / f), round2(0.8 * c * dy / f)};
}

}  // namespace avatar::motion
