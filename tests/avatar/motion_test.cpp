/*
 * Checks that the pose of an avatar follows from its parameters and a time in seconds. Most tests
 * start from a fixed set of options, change the one under test, resolve them with an identifier
 * and ask pose_at for the body, floor and eyes. The results are compared as transforms, or by
 * sending a point through them and looking at where it lands, with y growing downwards. The
 * remaining tests call the gaze, easing and sampling functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "avatar/motion.hpp"
#include "avatar/resolve.hpp"
#include "avatar/transform_near.hpp"

namespace {

using avatar::Options;
using avatar::Transform;
using avatar::motion::pose_at;

constexpr double kEps = 1e-9;

// An avatar whose tracks all start at 0% at t = 0, with no drift.
Options still(avatar::MotionType motion) {
  // Round values keep the expected numbers easy to work out by hand, such as a quarter cycle per
  // second. The gaze mode is not set here, so tests that depend on it choose it themselves.
  Options o;
  o.shape = avatar::Shape::Egg;
  o.motion = motion;
  o.motion_duration = 4;
  o.motion_phase = 0;
  o.motion_amplitude = 3;
  o.motion_squash = 0.05;
  o.motion_rotation = 6;
  o.motion_reverse = false;
  o.drift_rotation = 0;
  o.drift_shift = 0;
  o.drift_phase = 0;
  o.drift_duration = 10;
  o.gaze_phase = 0;
  o.gaze_interval = 8;
  o.gaze_reach = 2;
  o.blink_phase = 0;
  o.blink_interval = 10;
  o.blink_double = false;
  o.eyes_offset = 0;
  o.material = avatar::Material::Satin;
  return o;
}

TEST(Motion, FloatAtTheStart) {
  const auto a = avatar::resolve("m", still(avatar::MotionType::Float));
  const auto p = pose_at(a, 0);
  expect_near(p.body, Transform{});
  expect_near(p.floor, Transform{});
  EXPECT_DOUBLE_EQ(p.floor_opacity, 0.55);
  // Satin has no turning angle, so the optional stays empty.
  EXPECT_FALSE(p.holo);
}

TEST(Motion, PhaseStartsHalfACycleIn) {
  Options o = still(avatar::MotionType::Float);
  o.motion_phase = 0.5;
  const auto a = avatar::resolve("m", o);
  const auto p = pose_at(a, 0);
  // Half of the 4 s cycle puts the body at its highest, a full amplitude of 3 up, which is
  // negative y.
  expect_near(p.body, Transform::translate(0, -3));
  EXPECT_NEAR(p.floor.a, 0.8, kEps);
  EXPECT_NEAR(p.floor_opacity, 0.3, kEps);
  // The floor shrinks about its own centre (50, 90).
  const auto c = p.floor.apply(50, 90);
  EXPECT_NEAR(c.x, 50, kEps);
  EXPECT_NEAR(c.y, 90, kEps);
}

// The delay is taken from the duration as written (two decimals): a duration
// of 1.0049 and a phase of 0.9049 run as 1.00 s delayed by -0.90 s, not by
// the -0.91 s the unrounded duration would give.
TEST(Motion, DelayFollowsTheRoundedDuration) {
  for (auto motion : {avatar::MotionType::Float, avatar::MotionType::Sway}) {
    Options raw = still(motion);
    raw.motion_duration = 1.0049;
    raw.motion_phase = 0.9049;
    // These options hold the already rounded numbers, so they serve as the reference for the raw
    // ones.
    Options written = still(motion);
    written.motion_duration = 1.0;
    written.motion_phase = 0.9;
    const auto a = avatar::resolve("m", raw);
    const auto b = avatar::resolve("m", written);
    for (double t : {0.0, 0.05, 0.37})
      expect_near(pose_at(a, t).body, pose_at(b, t).body);
  }
}

TEST(Motion, ReversedSwayRunsBackwards) {
  Options o = still(avatar::MotionType::Sway);
  const auto forward = avatar::resolve("m", o);
  o.motion_reverse = true;
  const auto backward = avatar::resolve("m", o);
  // The cycle lasts 4 s, so the reversed pose at 0.3 s must equal the forward one at 3.7 s.
  for (double t : {0.3, 1.0, 1.7, 2.9}) expect_near(pose_at(backward, t).body, pose_at(forward, 4 - t).body);
  // At 50% the body leans by +r about its bottom centre (50, 85).
  const auto half = pose_at(forward, 2).body;
  expect_near(half, Transform::about(50, 85, Transform::rotate_deg(6)));
}

TEST(Motion, DriftGoesAcrossAndBack) {
  Options o = still(avatar::MotionType::Float);
  o.motion_amplitude = 0;  // the body shows the drift alone
  o.drift_shift = 1.2;
  o.drift_rotation = 0;
  const auto a = avatar::resolve("m", o);
  // One pass takes 10 s and runs from -1.2 to +1.2, and the next runs back, so the drift repeats
  // after 20 s.
  EXPECT_NEAR(pose_at(a, 0).body.e, -1.2, kEps);
  EXPECT_NEAR(pose_at(a, 5).body.e, 0, 1e-6);
  EXPECT_NEAR(pose_at(a, 9.999).body.e, 1.2, 1e-6);
  EXPECT_NEAR(pose_at(a, 10).body.e, 1.2, 1e-6);  // the second pass starts at +ds
  EXPECT_NEAR(pose_at(a, 15).body.e, 0, 1e-6);
  // 12 s is 2 s after the turn and 8 s is 2 s before it, so both show the same place.
  EXPECT_NEAR(pose_at(a, 12).body.e, pose_at(a, 8).body.e, 1e-6);
}

TEST(Motion, BounceAtItsHighest) {
  // Half of the 4 s cycle is the top of the bounce. With a = 3 and q = 0.05 the rise is 1.7 * 3 =
  // 5.1 and the scales are 1 - 0.025 and 1 + 0.025.
  const auto a = avatar::resolve("m", still(avatar::MotionType::Bounce));
  const auto p = pose_at(a, 2);
  // translate y -1.7a with scale (1 - 0.5q, 1 + 0.5q) about (50, 85).
  expect_near(p.body, Transform::translate(0, -5.1) * Transform::about(50, 85, Transform::scale(0.975, 1.025)));
  EXPECT_NEAR(p.floor.a, 0.7, kEps);
  EXPECT_NEAR(p.floor.d, 0.7, kEps);
  EXPECT_NEAR(p.floor_opacity, 0.25, kEps);
}

TEST(Motion, FloorOnlyMovesForFloatBounceAndHop) {
  for (auto m : avatar::all<avatar::MotionType>()) {
    const auto p = pose_at(avatar::resolve("m", still(m)), 1.3);
    const bool moves = m == avatar::MotionType::Float || m == avatar::MotionType::Bounce || m == avatar::MotionType::Hop;
    if (!moves) {
      // The comparison is exact because a floor without a track keeps its resting values and goes
      // through no arithmetic that could round.
      EXPECT_EQ(p.floor, Transform{});
      EXPECT_EQ(p.floor_opacity, 0.5);
    }
  }
}

TEST(Motion, GazeModesAndOffsets) {
  Options o = still(avatar::MotionType::Breathe);
  o.gaze = avatar::GazeMode::Mode3;
  const auto a = avatar::resolve("m", o);
  // In this mode the eyes have no movement of their own: the point (50, 57) on the eye line lands
  // where the body carries it.
  for (double t : {0.0, 2.0, 3.1, 5.5}) {
    const auto p = pose_at(a, t);
    const auto eye = p.eyes.apply(50, 57);
    const auto body = p.body.apply(50, 57);
    EXPECT_NEAR(eye.x, body.x, kEps);
    EXPECT_NEAR(eye.y, body.y, kEps);
  }
  // A given offset moves the eyes in every mode.
  for (auto mode : {avatar::GazeMode::Mode0, avatar::GazeMode::Mode3}) {
    o.gaze = mode;
    const auto b = avatar::resolve("m", o);
    // 3.1 s is 38.75% of the 8 s interval, when mode 0 would be looking right by itself. The
    // expected point contains the given offset alone, so that offset replaces the mode's own gaze
    // and is not added to it.
    const auto p = pose_at(b, 3.1, avatar::motion::Gaze{1.5, -0.5});
    const auto eye = p.eyes.apply(50, 57);
    const auto body = p.body.apply(51.5, 56.5);
    EXPECT_NEAR(eye.x, body.x, kEps);
    EXPECT_NEAR(eye.y, body.y, kEps);
  }
  // Mode 0 looks right by g at 36%..52% of its interval.
  o.gaze = avatar::GazeMode::Mode0;
  const auto c = avatar::resolve("m", o);
  // 44% is the middle of that stretch. With g = 2 the eyes move 2 to the right and 0.4 up, from
  // (50, 57) to (52, 56.6), before the body's transform applies.
  const auto p = pose_at(c, 0.44 * 8);
  const auto eye = p.eyes.apply(50, 57);
  const auto body = p.body.apply(52, 56.6);
  EXPECT_NEAR(eye.x, body.x, kEps);
  EXPECT_NEAR(eye.y, body.y, kEps);
}

TEST(Motion, Blinks) {
  Options o = still(avatar::MotionType::Breathe);
  auto eye_scale = [](const avatar::Avatar& a, double t) {
    // The eyes layer is squashed about y = 57: compare the image of a point 1 below.
    const auto p = pose_at(a, t);
    // The difference between two images cancels any shift and leaves the vertical scale.
    return p.eyes.apply(50, 58).y - p.eyes.apply(50, 57).y;
  };
  const auto single = avatar::resolve("m", o);
  o.blink_double = true;
  const auto twice = avatar::resolve("m", o);
  // Breathe scales the body at these times; divide it out.
  auto body_scale = [](const avatar::Avatar& a, double t) {
    const auto p = pose_at(a, t);
    return p.body.apply(50, 58).y - p.body.apply(50, 57).y;
  };
  // With an interval of 10 s, 9.55 s is 95.5%, where the eye is squashed to 0.08. A double blink
  // also closes at 90% and opens again in between, at 93%.
  EXPECT_NEAR(eye_scale(single, 9.55) / body_scale(single, 9.55), 0.08, 1e-9);
  EXPECT_NEAR(eye_scale(single, 9.0) / body_scale(single, 9.0), 1, 1e-9);
  EXPECT_NEAR(eye_scale(twice, 9.0) / body_scale(twice, 9.0), 0.08, 1e-9);
  EXPECT_NEAR(eye_scale(twice, 9.55) / body_scale(twice, 9.55), 0.08, 1e-9);
  EXPECT_NEAR(eye_scale(twice, 9.3) / body_scale(twice, 9.3), 1, 1e-9);
  EXPECT_NEAR(eye_scale(twice, 5) / body_scale(twice, 5), 1, 1e-9);
}

TEST(Motion, LookToward) {
  using avatar::motion::look_toward;
  auto eq = [](avatar::motion::Gaze g, double x, double y) {
    EXPECT_DOUBLE_EQ(g.x, x);
    EXPECT_DOUBLE_EQ(g.y, y);
  };
  // The distance is 50 of 100, so the gaze goes half way: 30 / 100 * 3 = 0.9 across. The vertical
  // part is reduced to 0.8 of its value, so 40 / 100 * 3 * 0.8 = 0.96.
  eq(look_toward(30, 40, 100, 3), 0.9, 0.96);
  // Beyond the range the direction is kept and the length is held at the full reach: (0.6, 0.8) *
  // 3, with the vertical part reduced as before.
  eq(look_toward(300, 400, 100, 3), 1.8, 1.92);
  eq(look_toward(0, 0, 100, 3), 0, 0);
  eq(look_toward(-30, -40, 100, 3), -0.9, -0.96);
  // A range of zero gives no gaze instead of a division by zero.
  eq(look_toward(30, 40, 0, 3), 0, 0);
}

TEST(Motion, HoloAngleTurnsEveryTwelveSeconds) {
  Options o = still(avatar::MotionType::Float);
  o.material = avatar::Material::Holo;
  o.material_angle = 10;
  const auto a = avatar::resolve("m", o);
  // A full turn in 12 s is 30 degrees per second, so 6 s adds 180 to the starting 10. At -3 s the
  // angle 10 - 90 = -80 wraps to 280, so negative times stay within one turn.
  EXPECT_DOUBLE_EQ(*pose_at(a, 6).holo, 190);
  EXPECT_DOUBLE_EQ(*pose_at(a, -3).holo, 280);
  EXPECT_DOUBLE_EQ(*pose_at(a, 0).holo, 10);
}

TEST(Motion, EasingAndSampling) {
  using avatar::motion::ease;
  for (int i = 0; i < 4; ++i) {
    const auto curve = avatar::motion::easing_curve(static_cast<avatar::Easing>(i));
    // The ends must be exact, not merely close, and progress below 0 is held at the start.
    EXPECT_EQ(ease(curve, 0), 0);
    EXPECT_EQ(ease(curve, 1), 1);
    EXPECT_EQ(ease(curve, -0.5), 0);
    double last = 0;
    for (double h = 0.05; h < 1; h += 0.05) {
      const double e = ease(curve, h);
      // Eased progress must not go back as time advances, or a movement would jerk.
      EXPECT_GE(e, last);
      last = e;
    }
  }
  EXPECT_NEAR(ease(avatar::motion::kStandardEasing, 0.5), 0.5, 1e-7);
  // Sampling without any keyframes gives the neutral values, zeros for the first four and ones for
  // the rest, so a part with no track is left unchanged.
  const auto identity = avatar::motion::sample({}, avatar::motion::kStandardEasing, {}, 0.3);
  EXPECT_EQ(identity, (avatar::motion::Sample{0, 0, 0, 0, 1, 1, 1}));
}

TEST(Motion, NonFiniteTimeGivesAPose) {
  const auto a = avatar::resolve("m");
  // Besides NaN and the infinities this includes 1e300, which is finite but far too large for a
  // double to hold its position within a cycle. The pose must still have finite numbers.
  for (double t : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300}) {
    const auto p = pose_at(a, t);
    EXPECT_TRUE(std::isfinite(p.body.a) && std::isfinite(p.body.e) && std::isfinite(p.eyes.f));
  }
}

}  // namespace
