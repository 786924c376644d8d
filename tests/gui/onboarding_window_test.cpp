// The first-run screen's window: the window has no title bar, so the
// program draws close, minimise and maximise itself, top-left, while the
// first-run flow shows as in the workspace; a click on close quits.
#include <gtest/gtest.h>

#include "account/fake_backend.hpp"
#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class OnboardingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_) << "Xvfb did not start";
  }
  std::unique_ptr<Program> launch() {
    Options o;
    o.home = home_.path();
    o.onboarding = true;
    o.env = {{"QUILLMESH_BACKEND_URL", backend_.url()}, {"QUILLMESH_BACKEND_KEY", backend_.key()}};
    auto p = Program::start(x_.get(), o);
    EXPECT_TRUE(p->state().has_value()) << p->stderr_text();
    return p;
  }
  bool at_welcome(Program& app) {
    return eventually([&] {
      auto st = app.state();
      return st && (*st)["onboarding"].is_object() && (*st)["onboarding"]["step"] == "welcome";
    }, 20s);
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }

  fake::Backend backend_;
  TempDir home_;
  std::unique_ptr<Xvfb> x_;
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
  auto app = launch();
  ASSERT_TRUE(at_welcome(*app));
  auto id = app->window_id();
  ASSERT_TRUE(id);
  // Pointer away from the corner: three plain discs, close red, minimise
  // amber, maximise green, 20 points apart on the row y = 22.
  xdo({"mousemove", "--window", *id, "700", "500"});
  auto img = app->screenshot("onboarding-window-buttons.png");
  ASSERT_TRUE(img);
  const Rgb close = img->at(20, 22), minimise = img->at(40, 22), maximise = img->at(60, 22);
  EXPECT_GT(close.r, 200);
  EXPECT_LT(close.g, 120);
  EXPECT_GT(minimise.r, 200);
  EXPECT_GT(minimise.g, 150);
  EXPECT_LT(minimise.b, 100);
  EXPECT_LT(maximise.r, 100);
  EXPECT_GT(maximise.g, 160);
  EXPECT_EQ(ink_in(*img, 20, 22, close), 0);

  // The pointer over the corner marks the buttons with their glyphs: the
  // program has seen the pointer there when the screenshot shows them.
  xdo({"mousemove", "--window", *id, "20", "22"});
  std::optional<Image> hover;
  ASSERT_TRUE(eventually([&] {
    hover = app->screenshot("onboarding-window-buttons-hover.png");
    return hover && ink_in(*hover, 20, 22, close) > 0 && ink_in(*hover, 40, 22, minimise) > 0;
  }, 20s));
  auto st = app->state();
  ASSERT_TRUE(st);
  EXPECT_EQ((*st)["onboarding"]["step"], "welcome");  // hovering changes nothing

  // A click on close quits cleanly while the first-run screen shows.
  xdo({"click", "1"});
  EXPECT_EQ(app->wait_exit(), std::optional<int>(0)) << app->stderr_text();
}

}  // namespace
