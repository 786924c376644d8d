// Frames drawn again only where they changed: which pixels a change reaches,
// and, in a real window under Xvfb, that such frames come out pixel for pixel
// as the same frames drawn whole. The renderer that draws flat fills without
// the texture comes out pixel for pixel as the toolkit's own.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/app.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/draw_gl.hpp"
#include "ui/kit/paint.hpp"
#include "ui/shell/present.hpp"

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

// The whole interface (sidebar, cards with their shadows and faces, whose
// callback blends premultiplied colour, text, icons), and a hand-made list of
// opaque, translucent and textured shapes in turn: the runs the renderer
// splits commands into give the toolkit backend's pixels exactly.
TEST_F(PresentWindow, FlatRunsComeOutAsTheToolkitsRenderer) {
  qmgui::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  auto ctx = std::make_shared<ui::Context>([] {});
  ui::bind_context(ctx.get());
  const std::filesystem::path root = std::filesystem::canonical(home.path()) / "project";
  std::filesystem::create_directories(root);
  auto app = ui::App::build(ctx, {"--dir", root.string()});
  app->flow.stop();
  doc::Page page;
  page.id = 1;
  page.name = "Main";
  for (int i = 0; i < 6; ++i) {
    doc::Node n;
    n.id = std::uint64_t(i + 1);
    n.kind = i % 2 ? doc::Kind::File : doc::Kind::Note;
    n.name = "card " + std::to_string(i);
    n.text = "Some words\nand a second line.";
    const float x = float(i % 3) * 150 - 200, y = float(i / 3) * 150 - 150;
    n.rect = {{x, y}, {x + 130, y + 120}};
    n.order = i;
    page.nodes.push_back(std::move(n));
  }
  page.resort();
  app->canvas.pages.front() = page;
  auto build_app = [&] {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {float(kW), float(kH)};
    io.DeltaTime = 1.0f / 60;
    ui::FrameInput in;
    app->ui(in, [] {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
    });
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRectFilled({10, 300}, {200, 390}, IM_COL32(200, 60, 60, 255));           // opaque, one quad
    fg->AddRectFilled({20, 310}, {190, 380}, IM_COL32(60, 200, 60, 255), 9);        // opaque fan, fringe
    fg->AddRectFilled({30, 320}, {300, 370}, IM_COL32(60, 60, 200, 120), 6);        // translucent
    fg->AddText({40, 330}, IM_COL32(255, 255, 255, 255), "text between fills");
    fg->AddText(ImGui::GetFont(), ImGui::GetFontSize() * 1.37f, {40.3f, 345.6f}, IM_COL32(255, 255, 255, 255),
                "scaled text");
    fg->AddCircleFilled({250, 340}, 30, IM_COL32(240, 240, 40, 255));
    fg->AddLine({10, 395}, {630, 301}, IM_COL32(255, 255, 255, 200), 1.5f);
    ImGui::Render();
  };
  ui::DrawRenderer renderer;
  auto shown = [&](bool ours) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.1f, 0.09f, 0.09f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (ours) renderer.render(*ImGui::GetDrawData());
    else ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return pixels();
  };
  for (int i = 0; i < 8; ++i) {  // textures, icons and faces settle
    build_app();
    shown(true);
    SDL_GL_SwapWindow(window.window());
  }
  build_app();
  const auto theirs = shown(false);
  const auto ours = shown(true);
  EXPECT_GT(renderer.counts().opaque, 0u);
  EXPECT_GT(renderer.counts().flat, 0u);
  EXPECT_GT(renderer.counts().aligned, 0u);
  EXPECT_GT(renderer.counts().triangles, renderer.counts().opaque + renderer.counts().flat);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) differ += ours[i] != theirs[i];
  EXPECT_EQ(differ, 0u);
  app.reset();
  ui::bind_context(nullptr);
}

// The runs of one command: each triangle's kind from its texture coordinates
// and opacity; short runs drawn as the next more general kind.
TEST(DrawRuns, FlatOpaqueAlignedAndTexturedTriangles) {
  ImDrawListSharedData shared;
  ImDrawList list(&shared);
  list._ResetForNewFrame();
  list.PushClipRect({0, 0}, {100, 100});
  list.PushTextureID(ImTextureID(1));
  const ui::Atlas atlas{{0.5f / 64, 0.5f / 64}, {64, 64}};
  auto quads = [&](int n, ImU32 col, ImVec2 a, ImVec2 b, ImVec2 uv0, ImVec2 uv1) {
    for (int i = 0; i < n; ++i) {
      list.PrimReserve(6, 4);
      list.PrimRectUV(a, b, uv0, uv1, col);
    }
  };
  const ImU32 ink = IM_COL32(255, 255, 255, 255);
  auto flat = [&](int n, ImU32 col) { quads(n, col, {0, 0}, {10, 10}, atlas.white, atlas.white); };
  flat(5, IM_COL32(10, 20, 30, 255));                                 // 10 opaque flat triangles
  flat(1, IM_COL32(10, 20, 30, 100));                                 // 2 translucent
  quads(3, ink, {10, 10}, {18, 22}, {12.0f / 64, 3.0f / 64}, {20.0f / 64, 15.0f / 64});  // texels on pixels
  quads(3, ink, {10, 10}, {18, 22}, {12.5f / 64, 3.0f / 64}, {20.5f / 64, 15.0f / 64});  // half a texel off
  flat(2, IM_COL32(10, 20, 30, 255));                                 // 4 opaque: too few, drawn blended
  quads(1, ink, {10, 10}, {26, 34}, {12.0f / 64, 3.0f / 64}, {20.0f / 64, 15.0f / 64});  // scaled
  quads(1, ink, {10, 10}, {18, 22}, {12.0f / 64, 3.0f / 64}, {20.0f / 64, 15.0f / 64});  // too few aligned
  const ImDrawCmd& cmd = list.CmdBuffer.back();
  const auto runs = ui::draw_runs(list, cmd, &atlas);
  using K = ui::RunKind;
  const std::vector<std::pair<K, unsigned>> want = {
      {K::Opaque, 30}, {K::Flat, 6}, {K::Aligned, 18}, {K::Textured, 18}, {K::Flat, 12}, {K::Textured, 12}};
  ASSERT_EQ(runs.size(), want.size());
  unsigned at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].kind, want[i].first) << i;
    EXPECT_EQ(runs[i].count, want[i].second) << i;
    EXPECT_EQ(runs[i].first, at) << i;
    at += runs[i].count;
  }
  // Another texture: one textured run.
  const auto one = ui::draw_runs(list, cmd, nullptr);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].kind, K::Textured);
  EXPECT_EQ(one[0].count, cmd.ElemCount);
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
