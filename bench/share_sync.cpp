// Sharing::sync in a hosted session over 127.0.0.1 when nothing changed: the
// cost every idle frame pays (drain an empty channel, compare each page with
// the synced copy, skip the unchanged presence).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "canvas_pages.hpp"
#include "headless_gui.hpp"
#include "ui/app.hpp"
#include "ui/shell/context.hpp"

namespace {

// Mixed cards without terminals (no shells start in the benchmark).
doc::Page big_page(int n) {
  doc::Page p = canvas_bench::mixed_page(n, 40, 300, 240);
  p.id = 0;
  p.name = "Main";
  for (auto& c : p.nodes)
    if (doc::is_terminal(c.kind)) {
      c.kind = doc::Kind::Note;
      c.status = doc::Status::Idle;
    }
  p.fix_orders();
  return p;
}

void BM_SyncNetNothingNew(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "qm-bench-share";
  std::filesystem::create_directories(dir / "home");
  setenv("HOME", (dir / "home").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  // Everything stays on this computer: no beacons, loopback only.
  setenv("QM_BEACON_ADDR", "off", 1);
  setenv("QM_HOST_BIND", "127.0.0.1", 1);
  setenv("QM_HOST_PORT", "0", 1);
  auto ctx = std::make_shared<ui::Context>();
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  ui::bind_context(ctx.get());
  auto app = ui::App::build(ctx, {"--dir", dir.string()});
  app->flow.stop();  // the workspace, as a signed-in user sees it
  app->live = false;
  app->canvas.pages.front() = big_page(int(state.range(0)));
  auto frame = [&] {
    ui::FrameInput in;
    app->ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
  };
  if (!app->sharing.host()) {
    state.SkipWithError("couldn't host");
    return;
  }
  for (int i = 0; i < 2000 && !app->sharing.hosting(); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!app->sharing.hosting()) {
    state.SkipWithError("hosting didn't start");
    return;
  }
  // Let the owner changes and the first presence go out and come back.
  for (int i = 0; i < 50; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!app->sharing.hosting()) {
    state.SkipWithError(("hosting stopped: " + app->sharing.note()).c_str());
    return;
  }
  ui::FrameInput in;
  const ui::Frame f{*ctx, *app->jobs, app->toasts, in, ctx->clock().now(), app->live, app->canvas.root,
                    app->cards.agents};
  for (auto _ : state) app->sharing.sync(f);
  state.counters["cards"] = double(state.range(0));
  app.reset();
}
BENCHMARK(BM_SyncNetNothingNew)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
