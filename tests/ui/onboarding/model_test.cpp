// The onboarding screen's arithmetic: reveal timing, the code filter, the
// stage's split, and the demonstration canvas as a function of the clock.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/onboarding/model.hpp"

namespace m = ui::onboarding::model;

namespace {

TEST(OnboardingReveal, BlocksFadeInOneAfterAnother) {
  struct Case {
    float start;
    std::uint32_t index;
    std::optional<float> alpha;
  };
  const Case cases[] = {
      {0.0f, 0, 0.0f},      // the first block starts transparent
      {10.0f, 0, 1.0f},     // long after: everything opaque
      {10.0f, 20, 1.0f},
      {0.36f, 8, 0.0f},     // block 8 starts fading in at 0.36 s
      {0.34f, 0, 1.0f},     // a block is opaque 0.34 s after it starts
      {NAN, 3, std::nullopt},  // no number: the opacity is left alone
  };
  for (const auto& c : cases) {
    const auto got = m::reveal_alpha(c.start, c.index);
    ASSERT_EQ(got.has_value(), c.alpha.has_value()) << c.start << " " << c.index;
    if (got) {
      EXPECT_NEAR(*got, *c.alpha, 1e-4) << c.start << " " << c.index;
    }
  }
  // Block 8 is past its start a little later, and ease-out is monotonic.
  EXPECT_GT(*m::reveal_alpha(0.40f, 8), 0.0f);
  EXPECT_LT(*m::reveal_alpha(0.40f, 8), *m::reveal_alpha(0.50f, 8));
}

TEST(OnboardingCodeBoxes, KeepOnlySixAsciiDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"12 34-56", "123456"},
      {"ab1c2d3", "123"},
      {"1234567", "123456"},                          // a seventh digit is dropped
      {"\xd9\xa1\xd9\xa2" "12\xef\xbc\x93" "3", "123"},  // Arabic-Indic and full-width digits are not digits here
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(m::filter_code(in), out) << in;
}

TEST(OnboardingStage, TheCanvasNeedsAThousandPoints) {
  const auto narrow = m::stage_split(0, 999);
  EXPECT_FALSE(narrow.canvas);
  EXPECT_EQ(narrow.column_end, 999);  // the column is centred in the whole window
  const auto wide = m::stage_split(0, 1000);
  EXPECT_TRUE(wide.canvas);
  EXPECT_EQ(wide.column_end, 480);  // 0.44 × 1000 is less than 480
  EXPECT_NEAR(m::stage_split(100, 1580).column_end, 100 + 0.44f * 1480, 1e-3);
}

TEST(OnboardingScene, ScaleStaysWithinItsBounds) {
  EXPECT_EQ(m::scene_scale(2000, 360), 0.5f);   // at most 360 high: the lower bound
  EXPECT_EQ(m::scene_scale(1016, 808), 1.3f);   // the upper bound is reached
  EXPECT_EQ(m::scene_scale(4000, 4000), 1.3f);
  EXPECT_NEAR(m::scene_scale(800, 10000), 1.0f, 1e-6);  // 720 + 80 wide fits exactly
}

TEST(OnboardingScene, TerminalScript) {
  // t = 0: an empty command, idle, the cursor blinking right after "$ ".
  auto f = m::terminal_at(0);
  EXPECT_FALSE(f.working);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].text, "$ ");
  EXPECT_TRUE(f.cursor);
  EXPECT_TRUE(f.cursor_after_command);
  EXPECT_EQ(f.typed, 0u);
  // τ = 0.5: working, six characters typed.
  f = m::terminal_at(0.5f);
  EXPECT_TRUE(f.working);
  EXPECT_EQ(f.lines[0].text, "$ cargo ");
  EXPECT_EQ(f.typed, 6u);
  // τ = 6: all six lines, idle again, the cursor under the last line.
  f = m::terminal_at(6.0f);
  EXPECT_FALSE(f.working);
  ASSERT_EQ(f.lines.size(), 6u);
  EXPECT_EQ(f.lines[5].text, "test result: ok. 45 passed");
  EXPECT_EQ(f.lines[5].colour, 2);
  EXPECT_FALSE(f.cursor_after_command);
  // The loop repeats every 12 s.
  EXPECT_EQ(m::terminal_at(12.5f).lines[0].text, m::terminal_at(0.5f).lines[0].text);
}

TEST(OnboardingScene, AgentScripts) {
  const auto& s = m::scripts();
  // Script A at t = 0: working, one line, the tool's argument not yet typed.
  auto a = m::agent_at(s[0], 0);
  EXPECT_TRUE(a.working);
  EXPECT_EQ(a.shown, 1u);
  EXPECT_EQ(a.current, 0u);
  EXPECT_EQ(m::typed(s[0].steps[0].b, a.progress), "");
  // A's rest: 6.6 to 10.1 s, everything shown.
  for (float t : {6.61f, 8.0f, 10.05f}) {
    a = m::agent_at(s[0], t);
    EXPECT_FALSE(a.working) << t;
    EXPECT_EQ(a.shown, 6u) << t;
  }
  EXPECT_TRUE(m::agent_at(s[0], 10.15f).working);
  // C rests from local 4.4 s to 7.9 s (its clock runs 5.9 s ahead).
  const float off = s[2].offset;
  EXPECT_TRUE(m::agent_at(s[2], 4.35f - off + 7.9f).working);
  EXPECT_FALSE(m::agent_at(s[2], 4.45f - off + 7.9f).working);
  EXPECT_FALSE(m::agent_at(s[2], 7.85f - off + 7.9f).working);
  EXPECT_TRUE(m::agent_at(s[2], 7.95f - off + 7.9f).working);
  // A line types in 0.77 s of its 1.1 s slot.
  a = m::agent_at(s[0], 1.1f + 0.8f);
  EXPECT_EQ(a.current, 1u);
  EXPECT_EQ(a.progress, 1.0f);
  EXPECT_EQ(m::typed("abcd", 0.5f), "ab");
  EXPECT_EQ(m::typed("abc", 0.01f), "a");  // ⌈c × p⌉
  EXPECT_EQ(m::typed("\xc3\x97x", 0.5f), "\xc3\x97");  // characters, not bytes
}

TEST(OnboardingScene, PointerRoutesFillTheirCycle) {
  for (std::uint32_t k = 0; k < 3; ++k)
    for (std::uint32_t c : {0u, 1u, 7u, 123456u}) {
      const auto r = m::route(k, c);
      float total = 0;
      for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_NE(r.stops[i], r.stops[i + 1]) << k << " " << c << " leg " << i;
        EXPECT_LT(r.stops[i], 10u);
        total += r.travel[i] + r.pause[i];
      }
      EXPECT_NEAR(total, 38.0f, 1e-3) << k << " " << c;
      // The route ends where the next cycle's begins.
      EXPECT_EQ(r.stops[10], m::route(k, c + 1).stops[0]);
    }
  // The same clock gives the same position; the pointer rests on a waypoint
  // (within its drift) at the end of a cycle.
  const auto p = m::pointer_at(1, 20.0f), q = m::pointer_at(1, 20.0f);
  EXPECT_EQ(p.pos.x, q.pos.x);
  EXPECT_EQ(p.pos.y, q.pos.y);
}

}  // namespace
