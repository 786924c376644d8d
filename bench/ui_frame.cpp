// CPU time of building one frame of the interface (no GL): the toolkit runs
// headless, the frame is laid out and turned into draw lists, nothing is
// rendered.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

#include "ui/app.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace {

struct Headless {
  std::shared_ptr<ui::Context> ctx = std::make_shared<ui::Context>();
  std::unique_ptr<ui::App> app;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-bench-ui";

  Headless() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1480, 920);
    io.DeltaTime = 1.0f / 60.0f;
    ui::bind_context(ctx.get());
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ui::theme::apply_theme();
    std::filesystem::create_directories(dir);
    app = ui::App::build(ctx, {"--dir", dir.string()});
  }
  ~Headless() {
    app.reset();
    ImGui::DestroyContext();
  }
  void frame() {
    ui::FrameInput in;
    app->ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
  }
};

void BM_EmptyWorkspaceFrame(benchmark::State& state) {
  Headless h;
  for (int i = 0; i < 3; ++i) h.frame();  // first frames build caches
  for (auto _ : state) h.frame();
}
BENCHMARK(BM_EmptyWorkspaceFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
