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
#include "ui/context.hpp"
#include "ui/persist.hpp"

namespace {

struct Headless {
  std::shared_ptr<ui::Context> ctx = std::make_shared<ui::Context>();
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  std::unique_ptr<ui::App> app;  // dropped before the toolkit context
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-bench-app-scale";

  Headless() {
    // A throw-away HOME: the start-up reads and writes the application's files.
    std::filesystem::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    ui::bind_context(ctx.get());
  }
  // The workspace as a signed-in user meets it, without the first-run flow
  // that a fresh HOME would start.
  std::unique_ptr<ui::App> build(const std::filesystem::path& root) {
    auto app = ui::App::build(ctx, {"--dir", root.string()});
    app->onboarding.reset();
    return app;
  }
  static void frame(ui::App& a) {
    ui::FrameInput in;
    a.ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
  }
};

// n cards on a grid 40 wide: zones, notes and files, a few of them on screen
// at the starting camera.
doc::Page grid_page(int n) {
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

void BM_AppFrame(benchmark::State& state) {
  Headless h;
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
  Headless h;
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
