// Avatars in a real OpenGL window under a private Xvfb: rows of faces at
// sizes 7, 13 and 26 on the dark and the light theme, cards owned by other
// participants with their faces, every tab of the avatar editor with a real
// click on a tile, and a poke caught half-way. Screenshots go to the shots
// folder, with 4x enlargements of the face rows for checking their edges.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "appearance/palette.hpp"
#include "appearance/theme.hpp"
#include "avatar/seed.hpp"
#include "gui/gl_window.hpp"
#include "gui/harness.hpp"
#include "ui/avatar/paint.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/onboarding/editor.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"

namespace {

constexpr int kW = 760, kH = 560;
namespace ed = ui::onboarding::editor;

class AvatarWindow : public ::testing::Test {
 protected:
  std::unique_ptr<qmgui::Xvfb> x;
  qmgui::GlWindow window;
  ImVec2 mouse{-100, -100};
  bool down = false;

  void SetUp() override {
    x = qmgui::Xvfb::start(kW, kH);
    ASSERT_TRUE(x);
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const std::string failed = window.open("avatars", kW, kH, 0);
    ASSERT_TRUE(failed.empty()) << failed;
  }
  void TearDown() override {
    set_theme(true);
    window.close();
  }

  static void set_theme(bool dark) {
    ui::theme::tok::PALETTE = appearance::derive(appearance::default_theme(dark));
    if (ImGui::GetCurrentContext()) ui::theme::apply_theme();
  }

  // One frame of `seconds`, drawing `body` inside a full-window toolkit window.
  void frame(const std::function<void(ImDrawList*)>& body, float seconds = 1.0f / 60) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = seconds;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##avatars", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    body(ImGui::GetWindowDrawList());
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, kW, kH);
    const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(ui::paint::tones().background);
    glClearColor(bg.x, bg.y, bg.z, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }

  // Frames until every face drawn has its layers (the workers rasterise).
  void settle(const std::function<void(ImDrawList*)>& body) {
    frame(body);
    qmgui::eventually([&] {
      if (ui::avatar::cache().pending() == 0) return true;
      frame(body);
      return false;
    }, std::chrono::seconds(90));
    ASSERT_EQ(ui::avatar::cache().pending(), 0u);
    frame(body);
  }

  std::vector<unsigned char> pixels() {
    std::vector<unsigned char> px(std::size_t(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> flipped(px.size());
    for (int y = 0; y < kH; ++y)
      std::copy_n(&px[std::size_t(kH - 1 - y) * kW * 4], kW * 4, &flipped[std::size_t(y) * kW * 4]);
    return flipped;
  }

  void shot(const std::string& name) {
    const auto px = pixels();
    const auto dir = qmgui::shots_dir();
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(stbi_write_png((dir / name).c_str(), kW, kH, 4, px.data(), kW * 4));
  }

  // The rectangle [x0, x1) x [y0, y1) enlarged four times, pixel for pixel.
  void enlarged(const std::string& name, int x0, int y0, int x1, int y1) {
    const auto px = pixels();
    const int w = (x1 - x0) * 4, h = (y1 - y0) * 4;
    std::vector<unsigned char> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int xx = 0; xx < w; ++xx)
        std::copy_n(&px[(std::size_t(y0 + y / 4) * kW + std::size_t(x0 + xx / 4)) * 4], 4,
                    &out[(std::size_t(y) * w + std::size_t(xx)) * 4]);
    EXPECT_TRUE(stbi_write_png((qmgui::shots_dir() / name).c_str(), w, h, 4, out.data(), w * 4));
  }
};

const char* const kPeople[] = {"Ada Lovelace", "Grace", "Linus", "Margaret", "Ken", "Barbara"};

TEST_F(AvatarWindow, FaceRowsOnBothThemes) {
  auto rows = [](ImDrawList* dl) {
    const float sizes[] = {7, 13, 26};
    float y = 40;
    for (float s : sizes) {
      float x = 40;
      for (const char* who : kPeople) {
        ui::avatar::paint(dl, who, x, y, s);
        x += 2.8f * s + 12;
      }
      y += 2.8f * s + 16;
    }
  };
  for (bool dark : {true, false}) {
    set_theme(dark);
    settle(rows);
    const std::string theme = dark ? "dark" : "light";
    shot("avatar-faces-" + theme + ".png");
    enlarged("avatar-faces-" + theme + "-x4.png", 0, 0, 190, 220);
  }
  // Three sizes, three pixel sizes per face.
  EXPECT_EQ(ui::avatar::cache().texture_sets(avatar::seed::normalize_id("Grace")), 3u);
}

TEST_F(AvatarWindow, CardOwnersAndPointersShowFaces) {
  doc::Page page;
  page.id = 1;
  auto add = [&](std::uint64_t id, doc::Kind kind, doc::Rect r, std::string name, std::uint32_t owner) {
    doc::Node n;
    n.id = id;
    n.kind = kind;
    n.rect = r;
    n.name = std::move(name);
    n.owner = owner;
    n.path = "/tmp";
    if (doc::is_terminal(kind)) n.status = doc::Status::Running;
    page.nodes.push_back(n);
  };
  add(1, doc::Kind::Note, {{30, 30}, {330, 230}}, "Plan", 2);
  add(2, doc::Kind::Terminal, {{360, 30}, {720, 300}}, "Build", 3);
  add(3, doc::Kind::Note, {{30, 260}, {330, 500}}, "Mine", 1);
  add(4, doc::Kind::Agent, {{360, 330}, {720, 520}}, "Agent", 4);
  page.resort();
  page.fix_orders();
  page.cam = {{0, 0}, 1};
  const char* names[] = {"", "Me", "Ada", "Linus", "Grace"};
  auto body = [&](ImDrawList* dl) {
    ui::canvas::CanvasFrame f;
    f.page = &page;
    f.view = {{0, 0}, {float(kW), float(kH)}};
    f.me = 1;
    f.peer_face = [&](std::uint32_t peer) { return ui::avatar::peer_key(0x5eed, peer, names[peer]); };
    f.peer_present = [](std::uint32_t peer) { return peer != 4; };  // Grace has left
    ui::canvas::paint_canvas(dl, f);
    ui::canvas::paint_cursor(dl, ui::avatar::color(ui::avatar::peer_key(0x5eed, 2, "Ada")), "Ada", {200, 120},
                             ui::avatar::peer_key(0x5eed, 2, "Ada"));
  };
  settle(body);
  shot("avatar-canvas-owners.png");
  // Ada owns a card and points: one key, two pixel sizes (8 and 7 points).
  const std::string ada = avatar::seed::normalize_id(ui::avatar::peer_key(0x5eed, 2, "Ada"));
  EXPECT_TRUE(ui::avatar::cache().holds(ada));
  EXPECT_FALSE(ui::avatar::cache().holds(avatar::seed::normalize_id(ui::avatar::peer_key(0x5eed, 4, "Grace"))));
}

TEST_F(AvatarWindow, EditorTabsAndAClickOnATile) {
  std::optional<ed::Style> mine;
  auto body = [&](ImDrawList*) {
    ImGui::SetCursorScreenPos({210, 20});
    ImGui::BeginGroup();
    ed::preview(ed::shown_style(mine, "Quinn"), std::nullopt, 44);
    ed::profile_editor(mine, "Quinn", [&](std::optional<ed::Style> s) { mine = s ? s->sanitized() : std::nullopt; });
    ImGui::EndGroup();
  };
  const float bar_y = 20 + 3.3f * 44 + 3;  // inside the tab bar, below the preview
  const float seg = (340 - 6) / 5.0f;
  for (std::size_t t = 0; t < ed::kTabCount; ++t) {
    // Click the tab: press in one frame, release in the next.
    mouse = {210 + 3 + seg * (float(t) + 0.5f), bar_y + 15};
    down = true;
    frame(body);
    down = false;
    frame(body);
    mouse = {-100, -100};
    for (int i = 0; i < 20; ++i) frame(body);  // the pill slides over 0.2 s
    settle(body);
    shot("avatar-editor-" + std::string(ed::tab_name(ed::Tab(t))) + ".png");
  }
  EXPECT_FALSE(mine);
  // On the Motion tab: click the second tile of the first row.
  const float tiles_top = bar_y - 3 + 36 + 16;
  mouse = {210 + 170 - (5 * 60 + 4 * 10) / 2.0f + 70 + 30, tiles_top + 30};
  down = true;
  frame(body);
  down = false;
  frame(body);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->motion, avatar::MotionType::Sway);
  EXPECT_EQ(mine->seed, ed::unstyled("Quinn").seed);
}

TEST_F(AvatarWindow, PokeMidWay) {
  set_theme(false);
  const ImVec2 c{kW / 2.0f, kH / 2.0f};
  auto body = [&](ImDrawList* dl) { ui::avatar::paint(dl, "Poked", c.x, c.y, 60); };
  settle(body);
  mouse = c;
  down = true;
  frame(body);
  down = false;
  frame(body);  // the click completes: the poke starts
  const std::string key = avatar::seed::normalize_id("Poked");
  const auto poke = ui::avatar::cache().poke_of(key);
  ASSERT_TRUE(poke);
  frame(body, 0.36f);  // 40 % into the 0.9 s reaction
  shot("avatar-poke-" + std::to_string(poke->reaction) + "-mid.png");
  EXPECT_NEAR(ImGui::GetTime() - poke->start, 0.36, 1e-3);
}

}  // namespace
