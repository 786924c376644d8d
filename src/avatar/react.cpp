/*
 * Computes where an avatar's floor, body and eyes go at one moment of input time. transforms takes
 * the resting pose from the motion code, builds a lean from the pointer and attention, adds the
 * reaction of a running poke and multiplies the results together. Nothing is remembered between
 * calls: the caller keeps the poke's start and reaction number, which choose_reaction can supply.
 */
#include "avatar/react.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "avatar/seed.hpp"

namespace avatar::react {
namespace {

constexpr double kPi = std::numbers::pi;

struct Reaction {
  Transform p;     // applied after the lean
  double q = 1;    // eye squash
  double g = 1;    // floor factor
};

// p runs from 0 to just under 1. Each reaction begins and ends at the resting pose, through a sine
// that is 0 at both ends, a fading factor (1 - p) or a full turn, so that starting and finishing
// cause no jump.
Reaction reaction_at(std::uint8_t index, double p, double body_bottom) {
  const double bump = std::sin(kPi * p);
  const double ease = p * p * (3 - 2 * p);
  const double y = body_bottom;
  auto stretch = [y](double sy) {
    // Narrows what grows taller: sy 0.82 gives sx 1.10. The floor of 0.2 caps sx at about 2.24.
    const double sx = 1 / std::sqrt(std::max(sy, 0.2));
    return Transform::about(50, y, Transform::scale(sx, sy));
  };
  switch (index) {
    case 0:
      return {Transform::about(50, 50, Transform::rotate_deg(360 * ease)), 1 - 0.65 * bump, 1 - 0.2 * bump};
    case 1: {
      // Crouch, flight and landing each use their own half sine, which is 0 at 0.2 and 0.8, so the
      // phases join smoothly. At p = 0.5 the body is 26 units up and the floor factor is 0.35.
      if (p < 0.2) return {stretch(1 - 0.18 * std::sin(kPi * p / 0.2)), 1 - 0.65 * bump, 1};
      if (p < 0.8) {
        const double r = (p - 0.2) / 0.6;
        return {Transform::translate(0, -26 * std::sin(kPi * r)) * stretch(1 + 0.12 * std::sin(kPi * r)),
                1 - 0.65 * bump, 1 - 0.65 * std::sin(kPi * r)};
      }
      return {stretch(1 - 0.2 * std::sin(kPi * (p - 0.8) / 0.2)), 1 - 0.65 * bump, 1};
    }
    case 2:
      return {Transform::about(50, y, Transform::rotate_deg(16 * std::sin(6 * kPi * p) * (1 - p))), 1, 1};
    case 3:
      return {stretch(1 + 0.25 * std::sin(3 * kPi * p) * (1 - p)), 1 - 0.65 * bump, 1};
    case 4:
      return {Transform::translate(7 * std::sin(10 * kPi * p) * (1 - p), 0), 1, 1};
    default:
      return {Transform::translate(0, -20 * bump) * Transform::about(50, 50, Transform::rotate_deg(-360 * ease)),
              1 - 0.65 * bump, 1 - (2.0 / 3.0) * bump};
  }
}

// m1 + s (m2 - m1), number by number.
Transform blend(const Transform& m1, const Transform& m2, double s) {
  auto mix = [s](double x, double y) { return x + s * (y - x); };
  return {mix(m1.a, m2.a), mix(m1.b, m2.b), mix(m1.c, m2.c), mix(m1.d, m2.d), mix(m1.e, m2.e), mix(m1.f, m2.f)};
}

}  // namespace

std::uint8_t choose_reaction(double t, std::optional<std::uint8_t> previous) {
  const std::uint64_t h = seed::cyrb53(std::to_string(std::bit_cast<std::uint64_t>(t)), 0);
  const unsigned prev = previous.value_or(0) % kReactionCount;
  // The step from the previous reaction is 1 to 5 modulo 6, so it cannot land on the same one:
  // previous 4 and h % 5 = 3 give 8 % 6 = 2.
  return static_cast<std::uint8_t>((prev + 1 + h % 5) % kReactionCount);
}

Output transforms(const Avatar& a, const Input& in) {
  const motion::Pose pose = motion::pose_at(a, in.t);
  const motion::Anchors at = motion::anchors(a);
  // NaN would pass through clamp, so non-finite attention is turned into 0 first.
  const double att = std::clamp(std::isfinite(in.attention) ? in.attention : 0.0, 0.0, 1.0);
  const double s = att * att * (3 - 2 * att);

  Transform lean;
  const bool gaze = in.pointer && s > 0 && in.side > 0;
  double lx = 0, ly = 0;
  if (gaze) {
    // Screen to box units: with side 260, a pointer 390 right of the left edge is at 150, which
    // makes dx 1 and the lean 8 degrees at full attention.
    lx = (in.pointer->x - in.left) / (in.side / 100);
    ly = (in.pointer->y - in.top) / (in.side / 100);
    const double dx = std::clamp((lx - 50) / 100, -1.0, 1.0);
    const double dy = std::clamp((ly - 50) / 100, -1.0, 1.0);
    const double theta = 8 * dx * s;
    const double k = 1 - 0.05 * dy * s;
    lean = Transform::about(50, at.body_bottom, Transform::rotate_deg(theta) * Transform::scale(1 / std::sqrt(k), k));
  }

  Output out;
  Reaction r;
  if (in.poke) {
    const double p = (in.t - in.poke->start) / kPokeSeconds;
    if (p >= 0 && p < 1) {
      r = reaction_at(in.poke->reaction, p, at.body_bottom);
      out.poke_playing = true;
    }
  }

  const Transform x = r.p * lean;
  out.body = x * pose.body;
  // Scales vertically about the eye line, which stays in place; as the rightmost factor it acts
  // before the other movements.
  const Transform squash{1, 0, 0, r.q, 0, at.eye_y - r.q * at.eye_y};
  if (gaze) {
    const Transform m = x * pose.body;
    const Point eye = m.apply(50, at.eye_y);
    const double u = lx - eye.x, v = ly - eye.y;
    // The pointer's offset is taken back through the inverse of the body's matrix, so the eyes aim
    // correctly in a turned body. A nearly singular matrix has no usable inverse and leaves the
    // offset at 0.
    const double det = m.a * m.d - m.b * m.c;
    motion::Gaze offset{0, 0};
    if (std::abs(det) >= 1e-9)
      offset = motion::look_toward((m.d * u - m.c * v) / det, (m.a * v - m.b * u) / det, 100, 3);
    const motion::Pose looking = motion::pose_at(a, in.t, offset);
    out.eyes = blend(x * pose.eyes, x * looking.eyes, s) * squash;
  } else {
    out.eyes = x * pose.eyes * squash;
  }
  // The floor takes neither lean nor jump, only the shrink about its own centre.
  out.floor = Transform::about(50, at.floor_y, Transform::scale(r.g, r.g)) * pose.floor;
  out.floor_opacity = pose.floor_opacity * r.g;
  return out;
}

}  // namespace avatar::react
