// The window, its layout, toasts, closing and the idle loop, driven through
// the real program under Xvfb.
#include <gtest/gtest.h>
#include <signal.h>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class Shell : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.ok()) << "Xvfb did not start"; }
  // The program on an empty folder; its first state report means the window
  // is up and a frame was drawn.
  AppWindow& launch() {
    app_ = s_.start();
    if (!app_) throw std::runtime_error("the program did not start");
    return *app_;
  }
  static Session::Setup empty_folder() {
    Session::Setup setup;
    setup.readme = false;
    return setup;
  }
  Session s_{empty_folder()};
  AppWindow* app_ = nullptr;
};

bool near(Rgb a, Rgb b, int tol = 6) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(Shell, OpensTheEmptyWorkspaceLaidOut) {
  auto& app = launch();
  auto st = app.state();
  ASSERT_FALSE(st.is_null());
  EXPECT_EQ(st["root"], s_.folder().string());
  // The canvas fills the window right of the 256-wide sidebar, under the 44-high top bar.
  EXPECT_EQ(st["view"], nlohmann::json({256.0, 44.0, 1480.0, 920.0}));
  auto img = app->screenshot("shell-empty-workspace.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1480);
  EXPECT_EQ(img->height, 920);
  // Sidebar and top bar are filled; the sidebar is lifted from the background.
  Rgb sidebar = img->at(120, 400), background = img->at(800, 20);
  EXPECT_FALSE(near(sidebar, background, 2));
  // The close button sits top-left, red.
  Rgb close = img->at(20, 22);
  EXPECT_GT(close.r, 200);
  EXPECT_LT(close.g, 120);
  // The dock stands out of the canvas at the bottom centre.
  EXPECT_FALSE(near(img->at(868, 920 - 18 - 21), background, 2));
  // The overview map shows the starter page in the bottom-right corner.
  EXPECT_FALSE(near(img->at(1480 - 16 - 60, 920 - 16 - 6), background, 2));
}

TEST_F(Shell, WindowAsksForItsMinimumSize) {
  auto& app = launch();
  auto [rc, out] = run_tool(s_.x(), {"xprop", "-id", app.id(), "WM_NORMAL_HINTS"});
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("minimum size: 900 by 560"), std::string::npos) << out;
  auto [rc2, geo] = run_tool(s_.x(), {"xdotool", "getwindowgeometry", app.id()});
  EXPECT_NE(geo.find("1480x920"), std::string::npos) << geo;
}

TEST_F(Shell, CloseButtonExitsWithStatusZero) {
  auto& app = launch();
  ASSERT_TRUE(app.spot("window:close"));
  // The window closes on it: no frame answers after the click.
  (void)app.click("window:close");
  EXPECT_EQ(app->wait_exit(), std::optional<int>(0)) << app->stderr_text();
}

TEST_F(Shell, TerminateClosesCleanly) {
  auto& app = launch();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait_exit(), std::optional<int>(0));
  EXPECT_EQ(app->stderr_text(), "");
}

TEST_F(Shell, NoDisplayIsReportedWithStatusOne) {
  // Not a session's program: it must never come up.
  Options o;
  o.home = s_.home();
  o.cwd = s_.folder();
  o.display = false;
  auto app = Program::start(&s_.x(), o);
  EXPECT_EQ(app->wait_exit(), std::optional<int>(1));
  EXPECT_TRUE(app->stderr_text().starts_with("quillmesh: ")) << app->stderr_text();
  EXPECT_EQ(app->stderr_text().back(), '\n');
}

TEST_F(Shell, ToastsStackAndAClickDismissesOne) {
  auto& app = launch();  // toasts held: a slow program must not see them expire mid-test
  for (int i = 1; i <= 5; ++i) app->send("toast 0 Toast number " + std::to_string(i));
  app->send("toast 2 Something failed");
  auto st = app.until([](const nlohmann::json& j) { return j["toasts"].size() == 6u; });
  ASSERT_EQ(st["toasts"].size(), 6u);
  ASSERT_TRUE(app.frames());  // held toasts are fully faded in from here on
  auto img = app->screenshot("shell-toasts.png");
  ASSERT_TRUE(img);
  // The newest (the error) sits lowest: its bottom edge is 76 above the canvas's bottom.
  auto newest = app.spot("toast:5");
  ASSERT_TRUE(newest);
  EXPECT_NEAR((*newest)[3], 920 - 76, 1);
  const int cx = int(((*newest)[0] + (*newest)[2]) / 2), cy = int(((*newest)[1] + (*newest)[3]) / 2);
  EXPECT_FALSE(near(img->at(cx, cy), img->at(800, 300), 2));
  // A click on it dismisses it.
  ASSERT_TRUE(app.click("toast:5"));
  st = app.until([](const nlohmann::json& j) { return j["toasts"].size() == 5u; });
  ASSERT_EQ(st["toasts"].size(), 5u);
  EXPECT_EQ(st["toasts"].back()["text"], "Toast number 5");
}

TEST_F(Shell, AnIdleWindowDrawsNothing) {
  auto& app = launch();
  // Let the start-up settle: the starter page's terminal has printed its
  // shell's prompt, and a terminal keeps asking for frames for 1.2 s after
  // its last output.
  ASSERT_TRUE(eventually(
      [&] {
        auto s = app->state();
        if (!s) return false;
        for (const auto& [id, term] : (*s)["terms"].items())
          for (const auto& row : term["rows"])
            if (!row.get<std::string>().empty()) return true;
        return false;
      },
      kPatience));
  // Then the font atlas for what those frames met is built and swapped in
  // (one more frame). Then watch.
  ASSERT_TRUE(eventually([&] {
    auto s = app->state();
    return s && !(*s)["fonts"]["building"].get<bool>() && (*s)["fonts"]["pending"].get<int>() == 0;
  }, std::chrono::seconds(60)));
  // Faces animate while the window has the keyboard: watch it without.
  ASSERT_TRUE(drop_focus(s_.x()));
  // Once the terminal's output no longer asks for frames, nothing draws but
  // the frame loop's own beat, asked for seconds ahead.
  const std::string moved = rests(app.program());
  EXPECT_TRUE(moved.empty()) << moved;
}

}  // namespace
