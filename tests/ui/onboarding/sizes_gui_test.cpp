// Every first-run step at the two small window sizes (1024×640 and the
// 900×560 minimum), with real input: each step's way on is in view or
// wheeled into it, never under the progress pills; the avatar editor opens
// at the top of its column with its title in view and its preview's glow
// uncut, and its tab row stays put when the tab changes.
#include <gtest/gtest.h>

#include "small_flow.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

struct Size {
  int w, h;
};

class OnboardingSizes : public SmallFlow, public ::testing::WithParamInterface<Size> {
 protected:
  void SetUp() override { open(GetParam().w, GetParam().h); }
};

TEST_P(OnboardingSizes, EveryStepFitsOrScrollsAndTheEditorOpensAtItsTop) {
  const Size size = GetParam();
  const std::string tag = std::to_string(size.w) + "x" + std::to_string(size.h);
  ASSERT_TRUE(at_step("welcome"));
  ASSERT_TRUE(reach_and_click("Get started")) << flow().dump();
  ASSERT_TRUE(at_step("sign_in"));
  ASSERT_TRUE(reach_and_click("Continue with GitHub")) << flow().dump();
  ASSERT_TRUE(at_step("hello")) << flow().dump();
  ASSERT_TRUE(reach_and_click("Continue")) << flow().dump();
  ASSERT_TRUE(at_step("name"));
  // The name step is wheeled down as far as it goes first, as a person may.
  auto column = flow()["column"];
  ASSERT_TRUE(column.is_array());
  app().move(float((column[0].get<double>() + column[2].get<double>()) / 2), float(size.h / 2));
  for (int notch = 0; notch < 4; ++notch) {
    app().xdo({"click", "5"});
    app().frames(2);
  }
  ASSERT_TRUE(reach_and_click("Customize")) << flow().dump();
  ASSERT_FALSE(s_.until([](const nlohmann::json& j) { return j["onboarding"]["editor_open"] == true; }).is_null());

  // The editor starts at the top of its column: the title is in view and the
  // preview's glow (1.55 × 44 around the preview's centre) is not cut.
  auto title = rest("Make it yours");
  auto preview = rest("Preview");
  column = flow()["column"];
  ASSERT_TRUE(title && preview) << flow().dump();
  EXPECT_TRUE(in_view(*title)) << flow().dump();
  const double glow_top = ((*preview)[1].get<double>() + (*preview)[3].get<double>()) / 2 - 1.55 * 44;
  EXPECT_GE(glow_top, column[1].get<double>()) << flow().dump();

  // The second tab clicked: the tab row does not move.
  auto tabs = rest("Tabs");
  ASSERT_TRUE(tabs);
  const double row_y = (*tabs)[1].get<double>(), left = (*tabs)[0].get<double>(), right = (*tabs)[2].get<double>();
  ASSERT_LE(row_y + 36, pills_top());
  const double tab_w = (right - left - 6) / 5;
  ASSERT_TRUE(app().click_at(float(left + 3 + 1.5 * tab_w), float(row_y + 18)));
  ASSERT_TRUE(rest("Done"));
  EXPECT_DOUBLE_EQ((*rest("Tabs"))[1].get<double>(), row_y) << "the tab row moved when the tab changed";
  ASSERT_TRUE(app().click_at(float(left + 3 + 0.5 * tab_w), float(row_y + 18)));
  ASSERT_TRUE(rest("Done"));
  EXPECT_DOUBLE_EQ((*rest("Tabs"))[1].get<double>(), row_y) << "the tab row moved when the tab changed back";
  app().frames(4);  // the reveal drawn, for a still picture
  app()->screenshot("onboarding-editor-" + tag + ".png");

  ASSERT_TRUE(reach_and_click("Done")) << flow().dump();
  ASSERT_FALSE(s_.until([](const nlohmann::json& j) { return j["onboarding"]["editor_open"] == false; }).is_null());
  ASSERT_TRUE(reach_and_click("Continue")) << flow().dump();
  ASSERT_TRUE(at_step("folder")) << flow().dump();
  ASSERT_TRUE(reach_and_click("Open quillmesh")) << flow().dump();
  EXPECT_FALSE(s_.until([](const nlohmann::json& j) { return j["onboarding"].is_null(); }).is_null())
      << "the workspace did not open";
}

INSTANTIATE_TEST_SUITE_P(SmallWindows, OnboardingSizes, ::testing::Values(Size{1024, 640}, Size{900, 560}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
