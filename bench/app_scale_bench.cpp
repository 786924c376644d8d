// How the application's frame and start-up grow with the canvas: one frame
// with nothing moving and a few cards on screen, and the start-up (App::build
// reading the folder's canvas file, and the first frame), at 1k, 10k and 100k
// cards. The toolkit runs headless: CPU time of building the frame, no GL.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "headless_gui.hpp"
#include "summary.hpp"
#include "ui/app.hpp"
#include "ui/shell/context.hpp"
#include "ui/store/persist.hpp"

namespace {

using Headless = bench::HeadlessApp;
using bench::grid_page;

void BM_AppFrame(benchmark::State& state) {
  Headless h{"qm-bench-app-scale"};
  auto root = h.dir / "frame";
  std::filesystem::create_directories(root);
  h.app = h.build(root);
  h.app->live = false;  // nothing of this page is saved
  h.app->canvas.pages.front() = grid_page(int(state.range(0)));
  // The starting camera, not one fitted to the whole page: a few cards show.
  h.app->prefs.fit_pending = false;
  h.app->canvas.pages.front().cam = doc::Camera{};
  for (int i = 0; i < 3; ++i) Headless::frame(*h.app);  // first frames build caches
  for (auto _ : state) Headless::frame(*h.app);
  h.app.reset();
}
BENCHMARK(BM_AppFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Startup(benchmark::State& state) {
  Headless h{"qm-bench-app-scale"};
  auto root = h.dir / ("start-" + std::to_string(state.range(0)));
  std::filesystem::create_directories(root);
  root = std::filesystem::canonical(root);
  ui::persist::Saved saved{1, root, std::uint64_t(state.range(0) + 1), 0, {grid_page(int(state.range(0)))}};
  if (!ui::persist::write_saved(*ui::persist::path_for(root), saved)) state.SkipWithError("could not write");
  for (auto _ : state) {
    auto app = h.build(root);
    Headless::frame(*app);
    benchmark::DoNotOptimize(app->canvas.pages.front().nodes.size());
    state.PauseTiming();
    if (app->canvas.pages.front().nodes.size() != std::size_t(state.range(0))) state.SkipWithError("cards lost");
    app->live = false;  // no final save of an unchanged canvas to time
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Startup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_summary(argc, argv, [](const bench::Summary& s) {
    std::printf("  (CPU time of the benchmark thread)\n");
    bench::growth_line(s, "app frame, few cards on screen", "BM_AppFrame");
    bench::growth_line(s, "start-up with the canvas file", "BM_Startup");
    auto cpu = [&](const char* k) {
      auto f = s.get(k);
      return f ? std::optional(f->cpu) : std::nullopt;
    };
    bench::under_line("app frame with 100k cards, few on screen", cpu("BM_AppFrame/100000"), 1e-3);
    bench::under_line("app frame with 10k cards, few on screen", cpu("BM_AppFrame/10000"), 0.3e-3);
  });
}
