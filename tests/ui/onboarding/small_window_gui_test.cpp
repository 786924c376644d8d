// The first-run flow in the smallest window the program allows (900×560):
// every control of the name step and the avatar editor is in view or
// scrolled into it with the wheel, never under the progress pills, and the
// editor's tab row stays where it is when the tab changes.
#include <gtest/gtest.h>

#include "small_flow.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 900, kHeight = 560;

class SmallWindow : public SmallFlow {
 protected:
  void SetUp() override { open(kWidth, kHeight); }
};

TEST_F(SmallWindow, TheAvatarEditorFitsOrScrollsAndItsTabsStayPut) {
  ASSERT_TRUE(at_step("welcome"));
  ASSERT_TRUE(app().frames() && app().xdo({"windowfocus", app().id()}));
  ASSERT_TRUE(app().press("Return"));
  ASSERT_TRUE(at_step("sign_in"));
  ASSERT_TRUE(reach_and_click("Continue with GitHub"));
  ASSERT_TRUE(at_step("hello")) << flow().dump();
  ASSERT_TRUE(app().press("Return"));
  ASSERT_TRUE(at_step("name"));
  ASSERT_TRUE(reach_and_click("Customize"));
  ASSERT_FALSE(s_.until([](const nlohmann::json& j) { return j["onboarding"]["editor_open"] == true; }).is_null());

  // The tab row, then the second tab ("Eyes") clicked: the row does not move.
  auto tabs = rest("Tabs");
  ASSERT_TRUE(tabs);
  const double row_y = (*tabs)[1].get<double>(), left = (*tabs)[0].get<double>(), right = (*tabs)[2].get<double>();
  ASSERT_GE(row_y, 0);
  ASSERT_LE(row_y + 36, pills_top());
  const double tab_w = (right - left - 6) / 5;
  ASSERT_TRUE(app().click_at(float(left + 3 + 1.5 * tab_w), float(row_y + 18)));
  ASSERT_TRUE(eventually([&] {
    auto t = rest("Tabs");
    return t && (*t)[1].get<double>() == row_y;
  }, 30s)) << flow().dump();
  // Let the column settle at its new height, then look again.
  auto later = rest("Done");
  ASSERT_TRUE(later);
  EXPECT_DOUBLE_EQ((*rest("Tabs"))[1].get<double>(), row_y) << "the tab row moved when the tab changed";
  // Back to the tallest tab, then the buttons are reached and Done closes the editor.
  ASSERT_TRUE(app().click_at(float(left + 3 + 0.5 * tab_w), float(row_y + 18)));
  app().frames(4);  // the click and the reveal drawn, for a still picture
  app()->screenshot("onboarding-editor-900x560.png");
  ASSERT_TRUE(reach_and_click("Done")) << flow().dump();
  ASSERT_FALSE(s_.until([](const nlohmann::json& j) { return j["onboarding"]["editor_open"] == false; }).is_null());
  // The name step's Continue is above the pills too.
  auto go = rest("Continue");
  ASSERT_TRUE(go);
  EXPECT_LE((*go)[3].get<double>(), pills_top()) << flow().dump();
}

}  // namespace
