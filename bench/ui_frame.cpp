// CPU time of building one frame of the interface (no GL): the toolkit runs
// headless, the frame is laid out and turned into draw lists, nothing is
// rendered.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ui/app.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/persist.hpp"
#include "headless_gui.hpp"

namespace {

struct Headless {
  std::shared_ptr<ui::Context> ctx = std::make_shared<ui::Context>();
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  std::unique_ptr<ui::App> app;  // dropped before the toolkit context
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-bench-ui";

  Headless() {
    // A throw-away HOME: the start-up reads and writes the application's files.
    std::filesystem::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    ui::bind_context(ctx.get());
    std::filesystem::create_directories(dir);
    app = ui::App::build(ctx, {"--dir", dir.string()});
    app->onboarding.reset();  // the workspace, as a signed-in user sees it
  }
  void frame() {
    ui::FrameInput in;
    app->ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
  }
};

// A page of n cards: zones of notes, terminals and files in a grid.
doc::Page big_page(int n) {
  doc::Page p;
  p.name = "Main";
  for (int i = 0; i < n; ++i) {
    doc::Node c;
    c.id = std::uint64_t(i + 1);
    c.kind = i % 10 == 0 ? doc::Kind::Zone : (i % 3 == 0 ? doc::Kind::Note : doc::Kind::File);
    c.name = "Card " + std::to_string(i);
    c.text = "line one\nline two\n";
    float x = float(i % 40) * 300, y = float(i / 40) * 240;
    c.rect = {{x, y}, {x + 280, y + 220}};
    p.nodes.push_back(std::move(c));
  }
  p.fix_orders();
  return p;
}

void BM_EmptyWorkspaceFrame(benchmark::State& state) {
  Headless h;
  h.app->canvas.pages.front().nodes.clear();
  for (int i = 0; i < 3; ++i) h.frame();  // first frames build caches
  for (auto _ : state) h.frame();
}
BENCHMARK(BM_EmptyWorkspaceFrame)->Unit(benchmark::kMicrosecond);

void BM_ThousandCardFrame(benchmark::State& state) {
  Headless h;
  h.app->canvas.pages.front() = big_page(1000);
  for (int i = 0; i < 3; ++i) h.frame();
  for (auto _ : state) h.frame();
}
BENCHMARK(BM_ThousandCardFrame)->Unit(benchmark::kMicrosecond);

// Start-up work of the application state with a 10 000-card canvas on disk:
// App::build (preferences, account, key, restore) and the first frame, no GL.
// The window and font atlas come on top of this (see the closing notes).
void BM_StartupWith10kCanvas(benchmark::State& state) {
  Headless h;
  auto root = h.dir / "big";
  std::filesystem::create_directories(root);
  root = std::filesystem::canonical(root);
  ui::persist::Saved saved{1, root, 10001, 0, {big_page(10000)}};
  ui::persist::write_saved(*ui::persist::path_for(root), saved);
  h.app.reset();
  for (auto _ : state) {
    auto app = ui::App::build(h.ctx, {"--dir", root.string()});
    app->onboarding.reset();
    ui::FrameInput in;
    app->ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
    benchmark::DoNotOptimize(app->canvas.pages.front().nodes.size());
    state.PauseTiming();
    app->live = false;  // no final save of an unchanged canvas to time
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupWith10kCanvas)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
