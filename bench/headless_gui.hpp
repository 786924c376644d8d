#pragma once
// A Dear ImGui context with no window and no GL, set up as the program sets up
// its own (compiled-in fonts, the theme), so benchmarks time frame building
// alone; and the application over it.
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appearance/custom.hpp"
#include "doc/lib.hpp"
#include "ui/app.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/theme.hpp"

namespace bench {

class HeadlessGui {
 public:
  explicit HeadlessGui(ImVec2 display) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // As the OpenGL 3 renderer does: draw lists may pass 65 536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ui::theme::apply_theme();
  }
  ~HeadlessGui() { ImGui::DestroyContext(); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;
};

// The application over a headless toolkit, in a throw-away HOME of its own
// (the start-up reads and writes the application's files).
struct HeadlessApp {
  std::filesystem::path dir;
  std::shared_ptr<ui::Context> ctx = std::make_shared<ui::Context>();
  HeadlessGui gui{ImVec2(1480, 920)};
  std::unique_ptr<ui::App> app;  // dropped before the toolkit context

  explicit HeadlessApp(std::string_view name) : dir(std::filesystem::temp_directory_path() / name) {
    std::filesystem::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    ui::bind_context(ctx.get());
  }
  // The workspace as a signed-in user meets it, without the first-run flow
  // that a fresh HOME would start.
  std::unique_ptr<ui::App> build(const std::filesystem::path& root) {
    auto a = ui::App::build(ctx, {"--dir", root.string()});
    a->flow.stop();
    return a;
  }
  static void frame(ui::App& a) {
    ui::FrameInput in;
    a.ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
  }
  void frame() { frame(*app); }
};

// n cards on a grid 40 wide: a zone every tenth, notes and files between; a
// few of them on screen at the starting camera.
inline doc::Page grid_page(int n) {
  doc::Page p;
  p.name = "Main";
  for (int i = 0; i < n; ++i) {
    doc::Node c;
    c.id = std::uint64_t(i + 1);
    c.kind = i % 10 == 0 ? doc::Kind::Zone : (i % 3 == 0 ? doc::Kind::Note : doc::Kind::File);
    c.name = "Card " + std::to_string(i);
    c.text = "line one\nline two\n";
    const float x = float(i % 40) * 300, y = float(i / 40) * 240;
    c.rect = {{x, y}, {x + 280, y + 220}};
    p.nodes.push_back(std::move(c));
  }
  p.fix_orders();
  return p;
}

}  // namespace bench
