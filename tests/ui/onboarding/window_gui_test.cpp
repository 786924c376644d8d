// The first-run screen's window: the window has no title bar, so the
// program draws close, minimise and maximise itself, top-left, while the
// first-run flow shows as in the workspace; a click on close quits.
#include <gtest/gtest.h>

#include "account/fake_backend.hpp"
#include "gui/backend.hpp"
#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class OnboardingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    use_backend(s_, backend_);
  }
  AppWindow* launch() {
    Options o;
    o.onboarding = true;
    return s_.start(o);
  }
  bool at_welcome(AppWindow& app) {
    auto st = app.until([](const nlohmann::json& s) {
      return s["onboarding"].is_object() && s["onboarding"]["step"] == "welcome";
    }, 20s);
    return !st.is_null() && st["onboarding"].is_object() && st["onboarding"]["step"] == "welcome";
  }
  // The centre of a control the program reported drawing.
  static std::pair<int, int> centre(const std::array<float, 4>& r) {
    return {int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2)};
  }

  fake::Backend backend_;
  Session s_;
};

// Pixels within 4 points of a button's centre that are not its plain
// colour: the glyph drawn on it while the pointer is near.
int ink_in(const Image& img, int cx, int cy, Rgb plain) {
  int n = 0;
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > 16) continue;  // clear of the disc's smoothed rim
      const Rgb c = img.at(x, y);
      if (std::abs(c.r - plain.r) + std::abs(c.g - plain.g) + std::abs(c.b - plain.b) > 60) ++n;
    }
  return n;
}

TEST_F(OnboardingWindow, DrawsTheWindowButtonsAndCloseQuits) {
  AppWindow* app = launch();
  ASSERT_TRUE(app);
  ASSERT_TRUE(at_welcome(*app));
  const auto close_at = app->spot("window:close"), minimise_at = app->spot("window:minimise"),
             maximise_at = app->spot("window:maximise");
  ASSERT_TRUE(close_at && minimise_at && maximise_at);
  const auto [cx, cy] = centre(*close_at);
  const auto [nx, ny] = centre(*minimise_at);
  const auto [mx, my] = centre(*maximise_at);
  // Three discs 20 points apart on one row, top-left.
  EXPECT_EQ(ny, cy);
  EXPECT_EQ(my, cy);
  EXPECT_EQ(nx - cx, 20);
  EXPECT_EQ(mx - nx, 20);
  // Pointer away from the corner: three plain discs, close red, minimise
  // amber, maximise green.
  ASSERT_TRUE(app->move(700, 500));
  auto img = (*app)->screenshot("onboarding-window-buttons.png");
  ASSERT_TRUE(img);
  const Rgb close = img->at(cx, cy), minimise = img->at(nx, ny), maximise = img->at(mx, my);
  EXPECT_GT(close.r, 200);
  EXPECT_LT(close.g, 120);
  EXPECT_GT(minimise.r, 200);
  EXPECT_GT(minimise.g, 150);
  EXPECT_LT(minimise.b, 100);
  EXPECT_LT(maximise.r, 100);
  EXPECT_GT(maximise.g, 160);
  EXPECT_EQ(ink_in(*img, cx, cy, close), 0);

  // The pointer over the corner marks the buttons with their glyphs: the
  // move waits for frames that saw the pointer there.
  ASSERT_TRUE(app->move(float(cx), float(cy)));
  auto hover = (*app)->screenshot("onboarding-window-buttons-hover.png");
  ASSERT_TRUE(hover);
  EXPECT_GT(ink_in(*hover, cx, cy, close), 0);
  EXPECT_GT(ink_in(*hover, nx, ny, minimise), 0);
  EXPECT_EQ(app->state()["onboarding"]["step"], "welcome");  // hovering changes nothing

  // A click on close quits cleanly while the first-run screen shows; no
  // frame answers after it.
  (void)app->click("window:close");
  EXPECT_EQ((*app)->wait_exit(), std::optional<int>(0)) << (*app)->stderr_text();
}

}  // namespace
