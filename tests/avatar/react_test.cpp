/*
 * Checks how an avatar answers the pointer and pokes. pose_at() gives the idle pose for a time,
 * and transforms() puts the lean, the look and a running poke on top of it. Expected values are
 * therefore built as an extra transform times the pose at the same t. Most tests use still_egg(),
 * whose pinned options keep idle movement out of the numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "avatar/react.hpp"
#include "avatar/seed.hpp"
#include "avatar/transform_near.hpp"

namespace {

using avatar::Point;
using avatar::Transform;
using avatar::react::Input;
using avatar::react::transforms;

// An egg that holds still: no idle motion, drift or gaze, eyes open.
avatar::Avatar still_egg() {
  // Options left unset are derived from the id "react", so whatever an expected value depends on
  // has to be set here.
  avatar::Options o;
  o.shape = avatar::Shape::Egg;  // body bottom 85, floor 90, eye y 57
  o.eyes_offset = 0;
  o.motion = avatar::MotionType::Sway;
  o.motion_rotation = 0;
  o.drift_rotation = 0;
  o.drift_shift = 0;
  o.gaze = avatar::GazeMode::Mode3;
  o.blink_phase = 0;
  o.blink_interval = 30;
  return avatar::resolve("react", o);
}

TEST(React, ChoosingAReaction) {
  using avatar::react::choose_reaction;
  // The time is hashed as the decimal text of its bit pattern. The step 1 + h % 5 lies in 1..5, so
  // modulo 6 it can't land on the previous reaction again; with no previous one the count starts
  // from 0, which rules out 0 as a first reaction.
  const std::uint64_t h = avatar::seed::cyrb53("4607182418800017408", 0);  // bits of 1.0
  EXPECT_EQ(choose_reaction(1.0, std::nullopt), (1 + h % 5) % 6);
  EXPECT_EQ(choose_reaction(1.0, 3), (3 + 1 + h % 5) % 6);
  std::set<int> after3;
  // Two hundred times are enough for each of the five allowed successors of 3 to turn up.
  for (int i = 0; i < 200; ++i) {
    const double t = 0.1 * i;
    EXPECT_NE(choose_reaction(t, std::nullopt), 0);
    const auto next = choose_reaction(t, 3);
    EXPECT_NE(next, 3);
    after3.insert(next);
  }
  EXPECT_EQ(after3, (std::set<int>{0, 1, 2, 4, 5}));
}

TEST(React, NoAttentionAndNoPokeGiveThePose) {
  const auto a = avatar::resolve("Ana");
  for (double t : {0.0, 1.7, 33.3}) {
    const auto pose = avatar::motion::pose_at(a, t);
    // With attention 0 the pointer must have no effect even though it is set, and the comparison
    // is exact, not within a tolerance.
    Input in{.t = t, .attention = 0, .pointer = Point{10, 10}, .left = 0, .top = 0, .side = 100};
    const auto out = transforms(a, in);
    EXPECT_EQ(out.body, pose.body);
    EXPECT_EQ(out.eyes, pose.eyes);
    EXPECT_EQ(out.floor, pose.floor);
    EXPECT_EQ(out.floor_opacity, pose.floor_opacity);
    EXPECT_FALSE(out.poke_playing);
  }
}

TEST(React, PointerAtTheCentreLooksWithoutLeaning) {
  const auto a = still_egg();
  // A square of side 260 at (100, 200): its centre is (230, 330).
  Input in{.t = 0, .attention = 1, .pointer = Point{230, 330}, .left = 100, .top = 200, .side = 260};
  const auto out = transforms(a, in);
  const auto pose = avatar::motion::pose_at(a, 0);
  expect_near(out.body, pose.body);
  // Eyes at (50, 57) look up towards (50, 50): straight up, reach 3 * 7/100 scaled by 0.8.
  const auto g = avatar::motion::look_toward(0, -7, 100, 3);
  expect_near(out.eyes, avatar::motion::pose_at(a, 0, g).eyes);
  // 0.21 * 0.8 = 0.168 comes back as 0.17: the look is rounded to hundredths. Negative y is up.
  EXPECT_DOUBLE_EQ(g.y, -0.17);
}

TEST(React, LeanTowardsAFarPointer) {
  const auto a = still_egg();
  const auto pose = avatar::motion::pose_at(a, 0);
  Input right{.t = 0, .attention = 1, .pointer = Point{150, 50}, .left = 0, .top = 0, .side = 100};
  // The lean pivots on the body's bottom centre (50, 85), so the egg stays on its spot. It stands
  // to the left of the pose and so acts after it.
  expect_near(transforms(a, right).body, Transform::about(50, 85, Transform::rotate_deg(8)) * pose.body);
  // Straight above there is no turn, only a stretch: height times 1.05, width times 1 / sqrt(1.05)
  // = 0.976, which keeps the area.
  Input above{.t = 0, .attention = 1, .pointer = Point{50, -500}, .left = 0, .top = 0, .side = 100};
  expect_near(transforms(a, above).body,
              Transform::about(50, 85, Transform::scale(1 / std::sqrt(1.05), 1.05)) * pose.body);
  // Half attention weighs in with s = 0.5^2 * (3 - 1) = 0.5.
  Input half = right;
  half.attention = 0.5;
  expect_near(transforms(a, half).body, Transform::about(50, 85, Transform::rotate_deg(4)) * pose.body);
}

TEST(React, SpinAtHalfway) {
  const auto a = still_egg();
  // A poke holds its start time and the reaction number, so this one is 0.45 in.
  Input in{.t = 10.45, .attention = 0, .pointer = std::nullopt, .left = 0, .top = 0, .side = 100,
           .poke = avatar::react::Poke{10, 0}};
  const auto out = transforms(a, in);
  EXPECT_TRUE(out.poke_playing);
  const auto pose = avatar::motion::pose_at(a, 10.45);
  expect_near(out.body, Transform::about(50, 50, Transform::rotate_deg(180)) * pose.body);
  // Eyes squashed to 35% about y = 57 (then turned with the body).
  const Transform squash{1, 0, 0, 0.35, 0, 57 - 0.35 * 57};
  expect_near(out.eyes, Transform::about(50, 50, Transform::rotate_deg(180)) * pose.eyes * squash);
  EXPECT_NEAR(out.floor.a, 0.8 * pose.floor.a, 1e-12);
  EXPECT_NEAR(out.floor_opacity, pose.floor_opacity * 0.8, 1e-12);
}

TEST(React, ShakeMovesBodyAndEyesButNotTheFloor) {
  const auto a = still_egg();
  Input in{.t = 0.045, .attention = 0, .pointer = std::nullopt, .left = 0, .top = 0, .side = 100,
           .poke = avatar::react::Poke{0, 4}};
  const auto out = transforms(a, in);
  const auto pose = avatar::motion::pose_at(a, 0.045);
  // Body and eyes must get the same offset, or the eyes would slide across the face.
  expect_near(out.body, Transform::translate(6.65, 0) * pose.body);
  expect_near(out.eyes, Transform::translate(6.65, 0) * pose.eyes);
  EXPECT_EQ(out.floor, pose.floor);
}

TEST(React, HopIsContinuousAndPokesEnd) {
  const auto a = still_egg();
  // p is the fraction of the hop's 0.9 duration, counted from a poke at time 0.
  auto body_at = [&](double p) {
    Input in{.t = p * 0.9, .attention = 0, .pointer = std::nullopt, .left = 0, .top = 0, .side = 100,
             .poke = avatar::react::Poke{0, 1}};
    return transforms(a, in).body;
  };
  // The hop changes phase at these fractions. The two samples lie 2e-9 apart, so a difference
  // above 1e-6 means the pieces don't meet.
  for (double edge : {0.2, 0.8}) expect_near(body_at(edge - 1e-9), body_at(edge + 1e-9), 1e-6);
  const auto pose = avatar::motion::pose_at(a, 0);
  // A poke that starts later than t isn't playing yet and leaves the pose as it is.
  Input future{.t = 0, .attention = 0, .pointer = std::nullopt, .left = 0, .top = 0, .side = 100,
               .poke = avatar::react::Poke{5, 2}};
  EXPECT_FALSE(transforms(a, future).poke_playing);
  EXPECT_EQ(transforms(a, future).body, pose.body);
  Input over = future;
  over.t = 5.9;
  EXPECT_FALSE(transforms(a, over).poke_playing);
}

}  // namespace
