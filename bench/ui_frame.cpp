// CPU time of building one frame of the interface (no GL): the toolkit runs
// headless, the frame is laid out and turned into draw lists, nothing is
// rendered.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ui/app.hpp"
#include "ui/shell/context.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/store/persist.hpp"
#include "headless_gui.hpp"

namespace {

struct Headless : bench::HeadlessApp {
  Headless() : HeadlessApp("qm-bench-ui") { app = build(dir); }
};

using bench::grid_page;

void BM_EmptyWorkspaceFrame(benchmark::State& state) {
  Headless h;
  h.app->canvas.pages.front().nodes.clear();
  for (int i = 0; i < 3; ++i) h.frame();  // first frames build caches
  for (auto _ : state) h.frame();
}
BENCHMARK(BM_EmptyWorkspaceFrame)->Unit(benchmark::kMicrosecond);

void BM_ThousandCardFrame(benchmark::State& state) {
  Headless h;
  h.app->canvas.pages.front() = grid_page(1000);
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
  ui::persist::Saved saved{1, root, 10001, 0, {grid_page(10000)}};
  ui::persist::write_saved(*ui::persist::path_for(root), saved);
  h.app.reset();
  for (auto _ : state) {
    auto app = h.build(root);
    Headless::frame(*app);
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
