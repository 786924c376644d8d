// Frames drawn again only where they changed: which pixels a change reaches,
// and, in a real window under Xvfb, that such frames come out pixel for pixel
// as the same frames drawn whole.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdlib>
#include <vector>

#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/present.hpp"

namespace {

using ui::CommandPrint;
using ui::PixelRect;

TEST(ChangedArea, CoversWhatDiffersBetweenTheCommonRuns) {
  const CommandPrint a{1, {0, 0, 10, 10}}, b{2, {20, 20, 30, 30}}, c{3, {40, 0, 50, 10}}, d{4, {0, 40, 10, 50}};
  const CommandPrint b_moved{5, {22, 20, 32, 30}};
  struct Case {
    const char* what;
    std::vector<CommandPrint> before, after;
    std::optional<PixelRect> area;
  };
  const Case cases[] = {
      {"the same commands", {a, b, c}, {a, b, c}, std::nullopt},
      {"nothing at all", {}, {}, std::nullopt},
      {"one moved: where it was and where it is", {a, b, c}, {a, b_moved, c}, PixelRect{20, 20, 32, 30}},
      {"one added", {a, c}, {a, b, c}, PixelRect{20, 20, 30, 30}},
      {"one removed", {a, b, c}, {a, c}, PixelRect{20, 20, 30, 30}},
      {"two swapped: both, since they may overlap", {a, b, c, d}, {a, c, b, d}, PixelRect{20, 0, 50, 30}},
      {"the first and the last changed", {a, b, c}, {d, b, b_moved}, PixelRect{0, 0, 50, 50}},
      {"from none", {}, {a}, PixelRect{0, 0, 10, 10}},
  };
  for (const Case& k : cases) EXPECT_EQ(ui::changed_area(k.before, k.after), k.area) << k.what;
}

constexpr int kW = 640, kH = 400;

class PresentWindow : public ::testing::Test {
 protected:
  std::unique_ptr<qmgui::Xvfb> x;
  qmgui::GlWindow window;

  void SetUp() override {
    x = qmgui::Xvfb::start(kW, kH);
    ASSERT_TRUE(x);
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const std::string failed = window.open("present", kW, kH, 0);
    ASSERT_TRUE(failed.empty()) << failed;
  }

  // Frame `t`: a panel and text that stay, a disc that moves, a bar that
  // changes colour, a window that comes and goes over the others.
  void build(int t) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {float(kW), float(kH)};
    io.DeltaTime = 1.0f / 60;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled({20, 20}, {300, 200}, IM_COL32(40, 44, 52, 255), 12);
    bg->AddText({30, 30}, IM_COL32(230, 230, 230, 255), "Text that stays");
    bg->AddCircleFilled({100.0f + 37.5f * float(t), 120}, 18, IM_COL32(200, 120, 40, 200));
    bg->AddRectFilled({20, 240}, {400, 260}, t >= 2 ? IM_COL32(90, 160, 90, 160) : IM_COL32(160, 90, 90, 160));
    if (t == 3) {
      ImGui::SetNextWindowPos({250, 100});
      ImGui::SetNextWindowSize({200, 120});
      ImGui::Begin("over", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ImGui::Text("A window for one frame");
      ImGui::End();
    }
    ImGui::Render();
  }

  std::vector<unsigned char> pixels() {
    std::vector<unsigned char> px(std::size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
};

TEST_F(PresentWindow, FramesDrawnInPartComeOutAsFramesDrawnWhole) {
  ui::Presenter presenter;
  const ImU32 clear = IM_COL32(24, 24, 27, 255);
  for (int t = 0; t < 6; ++t) {
    build(t);
    presenter.render(*ImGui::GetDrawData(), kW, kH, clear);
    const auto part = pixels();
    presenter.redraw_all();
    presenter.render(*ImGui::GetDrawData(), kW, kH, clear);
    const auto whole = pixels();
    ASSERT_EQ(part, whole) << "frame " << t;
    SDL_GL_SwapWindow(window.window());
  }
  // Under the software renderer the tests run on, frames after the first
  // were drawn in part: the comparison above saw that path.
  EXPECT_GE(presenter.stats().partial, 3u);
  // An unchanged frame draws nothing again and still shows the same.
  build(5);
  const auto before = presenter.stats();
  presenter.render(*ImGui::GetDrawData(), kW, kH, clear);
  EXPECT_EQ(presenter.stats().same, before.same + 1);
  const auto kept = pixels();
  presenter.redraw_all();
  presenter.render(*ImGui::GetDrawData(), kW, kH, clear);
  EXPECT_EQ(kept, pixels());
}

// A texture uploaded under a name frames already use changes their pixels
// with the same draw data: the next frame is drawn whole.
TEST_F(PresentWindow, ChangedTexturesRedrawTheWholeFrame) {
  ui::Presenter presenter;
  build(1);
  presenter.render(*ImGui::GetDrawData(), kW, kH, IM_COL32(0, 0, 0, 255));
  SDL_GL_SwapWindow(window.window());
  build(1);
  ui::note_textures_changed();
  const auto before = presenter.stats();
  presenter.render(*ImGui::GetDrawData(), kW, kH, IM_COL32(0, 0, 0, 255));
  EXPECT_EQ(presenter.stats().whole, before.whole + 1);
}

}  // namespace

namespace {

// The real program, its atlas settled, at zoom 1 and at a zoom whose text
// sizes lie between the baked ones: frames that change nothing keep the font
// atlas and draw nothing whole again.
TEST(PresentProgram, SteadyFramesKeepTheAtlasAndAreNotDrawnWhole) {
  qmgui::Session::Setup setup;
  setup.prefs = R"({"auto_updates": false})";
  qmgui::Session s(setup);
  ASSERT_TRUE(s.ok());
  s.app();
  for (const char* zoom : {"zoom 1", "zoom 0.73"}) {
    s.app()->send(zoom);
    s.app()->send("fonts settle");
    const auto settled = s.until([](const nlohmann::json& st) {
      return !st["fonts"]["building"].get<bool>() && st["fonts"]["pending"].get<int>() == 0;
    });
    ASSERT_FALSE(settled.is_null()) << zoom;
    // Ten frames in a row with no new atlas and none drawn whole; the first
    // frames after a zoom may still upload faces and icons at new sizes.
    nlohmann::json before, after;
    const auto steady = s.until([&](const nlohmann::json& st) {
      before = st;
      if (!s.frames(10)) return false;
      after = s.state();
      return !after.is_null() && after["fonts"]["builds"] == before["fonts"]["builds"] &&
             after["drawn"]["whole"] == before["drawn"]["whole"];
    });
    ASSERT_FALSE(steady.is_null()) << zoom;
    EXPECT_EQ(after["fonts"]["builds"], before["fonts"]["builds"]) << zoom;
    EXPECT_EQ(after["drawn"]["whole"], before["drawn"]["whole"]) << zoom;
    EXPECT_GE(after["frames"].get<long>() - before["frames"].get<long>(), 10) << zoom;
  }
}

}  // namespace
