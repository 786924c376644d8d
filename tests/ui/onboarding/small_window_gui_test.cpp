// The first-run flow in the smallest window the program allows (900×560):
// every control of the name step and the avatar editor is in view or
// scrolled into it with the wheel, never under the progress pills, and the
// editor's tab row stays where it is when the tab changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "account/fake_backend.hpp"
#include "gui/backend.hpp"
#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 900, kHeight = 560;
// The progress pills sit 43 px above the window's bottom edge.
constexpr double kPillsTop = kHeight - 43;

class SmallWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    use_backend(s_, backend_);
    const auto bin = s_.home() / "bin";
    std::filesystem::create_directories(bin);
    // The stand-in browser follows the authorize redirect to the loopback callback.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    Options o;
    o.onboarding = true;
    const char* path = std::getenv("PATH");
    o.env = {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    w_ = s_.start(o);
    ASSERT_TRUE(w_);
    app_ = &w_->program();
    id_ = w_->id();
  }
  // xdotool on the session's display, with answered frames before and after.
  void xdo(std::vector<std::string> args) { EXPECT_TRUE(w_->frames() && w_->xdo(std::move(args)) && w_->frames()); }
  nlohmann::json flow() {
    auto st = app_->state();
    return st ? (*st)["onboarding"] : nlohmann::json();
  }
  bool at_step(const std::string& step) {
    return eventually([&] { return flow()["step"] == step; }, 30s);
  }
  // A control's rectangle once two reports in a row agree (the column glides).
  std::optional<nlohmann::json> rest(const std::string& label) {
    return settled(
        [&]() -> std::optional<nlohmann::json> {
          auto f = flow();
          if (!f.is_object() || !f["drawn"].contains(label)) return std::nullopt;
          return f["drawn"][label];
        },
        30s);
  }
  // Wheels the column down until the control is wholly above the pills and
  // inside the window, then clicks it; false when no scrolling brings it there.
  bool reach_and_click(const std::string& label) {
    for (int turn = 0; turn < 30; ++turn) {
      auto r = rest(label);
      if (!r) return false;
      const double top = (*r)[1].get<double>(), bottom = (*r)[3].get<double>();
      const float cx = float(((*r)[0].get<double>() + (*r)[2].get<double>()) / 2);
      if (top >= 0 && bottom <= kPillsTop - 4) return w_->click_at(cx, float((top + bottom) / 2));
      if (!w_->move(cx, float(kHeight / 2))) return false;
      xdo({"click", "5"});  // the wheel, one notch down
    }
    return false;
  }

  fake::Backend backend_;
  Session s_;
  AppWindow* w_ = nullptr;
  Program* app_ = nullptr;
  std::string id_;
};

TEST_F(SmallWindow, TheAvatarEditorFitsOrScrollsAndItsTabsStayPut) {
  xdo({"windowsize", id_, std::to_string(kWidth), std::to_string(kHeight)});
  ASSERT_TRUE(eventually([&] { return flow()["window"] == nlohmann::json::array({kWidth, kHeight}); }, 30s))
      << flow().dump();
  ASSERT_TRUE(at_step("welcome"));
  xdo({"windowfocus", id_});
  ASSERT_TRUE(w_->press("Return"));
  ASSERT_TRUE(at_step("sign_in"));
  ASSERT_TRUE(reach_and_click("Continue with GitHub"));
  ASSERT_TRUE(at_step("hello")) << flow().dump();
  ASSERT_TRUE(w_->press("Return"));
  ASSERT_TRUE(at_step("name"));
  ASSERT_TRUE(reach_and_click("Customize"));
  ASSERT_TRUE(eventually([&] { return flow()["editor_open"] == true; }, 30s));

  // The tab row, then the second tab ("Eyes") clicked: the row does not move.
  auto tabs = rest("Tabs");
  ASSERT_TRUE(tabs);
  const double row_y = (*tabs)[1].get<double>(), left = (*tabs)[0].get<double>(), right = (*tabs)[2].get<double>();
  ASSERT_GE(row_y, 0);
  ASSERT_LE(row_y + 36, kPillsTop);
  const double tab_w = (right - left - 6) / 5;
  ASSERT_TRUE(w_->click_at(float(left + 3 + 1.5 * tab_w), float(row_y + 18)));
  ASSERT_TRUE(eventually([&] {
    auto t = rest("Tabs");
    return t && (*t)[1].get<double>() == row_y;
  }, 30s)) << flow().dump();
  // Let the column settle at its new height, then look again.
  auto later = rest("Done");
  ASSERT_TRUE(later);
  EXPECT_DOUBLE_EQ((*rest("Tabs"))[1].get<double>(), row_y) << "the tab row moved when the tab changed";
  // Back to the tallest tab, then the buttons are reached and Done closes the editor.
  ASSERT_TRUE(w_->click_at(float(left + 3 + 0.5 * tab_w), float(row_y + 18)));
  answered_frames(*app_, 4);  // the click and the reveal drawn, for a still picture
  app_->screenshot("onboarding-editor-900x560.png");
  ASSERT_TRUE(reach_and_click("Done")) << flow().dump();
  ASSERT_TRUE(eventually([&] { return flow()["editor_open"] == false; }, 30s));
  // The name step's Continue is above the pills too.
  auto go = rest("Continue");
  ASSERT_TRUE(go);
  EXPECT_LE((*go)[3].get<double>(), kPillsTop) << flow().dump();
}

}  // namespace
