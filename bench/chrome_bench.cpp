// The workspace panels' cost per frame (no GL): the sidebar on the Canvas tab
// of a 10 000-card page and on the Files tab of a 20 000-file folder, each
// against the same frame with the sidebar hidden; and the palette's ranking
// of 20 000 paths for one keystroke.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "headless_gui.hpp"
#include "ui/app.hpp"
#include "ui/chrome/rules.hpp"
#include "ui/context.hpp"

namespace {

struct Headless {
  std::shared_ptr<ui::Context> ctx = std::make_shared<ui::Context>();
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  std::unique_ptr<ui::App> app;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-bench-chrome";

  Headless() {
    std::filesystem::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    ui::bind_context(ctx.get());
    app = ui::App::build(ctx, {"--dir", dir.string()});
    app->onboarding.reset();  // the workspace, as a signed-in user sees it
    app->live = false;  // nothing is saved from here
  }
  void frame() {
    ui::FrameInput in;
    app->ui(in, [] { ImGui::NewFrame(); });
    ImGui::Render();
  }
};

doc::Page big_page(int n) {
  doc::Page p;
  p.name = "Main";
  for (int i = 0; i < n; ++i) {
    doc::Node c;
    c.id = std::uint64_t(i + 1);
    c.kind = i % 10 == 0 ? doc::Kind::Zone : (i % 3 == 0 ? doc::Kind::Note : doc::Kind::File);
    if (i % 10 != 0) c.parent = std::uint64_t(i / 10 * 10 + 1);
    c.name = "Card " + std::to_string(i);
    c.text = "line one\nline two\n";
    c.path = "src/card" + std::to_string(i) + ".rs";
    float x = float(i % 40) * 300, y = float(i / 40) * 240;
    c.rect = {{x, y}, {x + 280, y + 220}};
    p.nodes.push_back(std::move(c));
  }
  p.fix_orders();
  return p;
}

// 200 folders of 100 files: 20 000 paths in byte order.
std::vector<std::string> big_folder() {
  std::vector<std::string> files;
  for (int d = 0; d < 200; ++d)
    for (int f = 0; f < 100; ++f)
      files.push_back("pkg" + std::to_string(1000 + d) + "/src/module_" + std::to_string(1000 + f) + ".rs");
  std::sort(files.begin(), files.end());
  return files;
}

void canvas_tab(benchmark::State& state, bool sidebar) {
  Headless h;
  h.app->canvas.pages.front() = big_page(10000);
  h.app->prefs.show_sidebar = sidebar;
  h.app->chrome_state.sidebar_tab = 0;
  for (int i = 0; i < 3; ++i) h.frame();
  for (auto _ : state) h.frame();
}
void BM_Page10k_SidebarHidden(benchmark::State& s) { canvas_tab(s, false); }
void BM_Page10k_CanvasTab(benchmark::State& s) { canvas_tab(s, true); }
BENCHMARK(BM_Page10k_SidebarHidden)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page10k_CanvasTab)->Unit(benchmark::kMicrosecond);

void files_tab(benchmark::State& state, bool sidebar, bool open_all) {
  Headless h;
  h.app->cards.file_list = big_folder();
  h.app->prefs.show_sidebar = sidebar;
  h.app->chrome_state.sidebar_tab = 1;
  if (open_all)
    for (const auto& f : *h.app->cards.file_list) {
      const auto a = f.find('/'), b = f.find('/', a + 1);
      h.app->chrome_state.open_folders.insert(f.substr(0, a));
      h.app->chrome_state.open_folders.insert(f.substr(0, b));
    }
  for (int i = 0; i < 3; ++i) h.frame();
  for (auto _ : state) h.frame();
}
void BM_Folder20k_SidebarHidden(benchmark::State& s) { files_tab(s, false, false); }
void BM_Folder20k_FilesTabClosed(benchmark::State& s) { files_tab(s, true, false); }
void BM_Folder20k_FilesTabAllOpen(benchmark::State& s) { files_tab(s, true, true); }
BENCHMARK(BM_Folder20k_SidebarHidden)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Folder20k_FilesTabClosed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Folder20k_FilesTabAllOpen)->Unit(benchmark::kMicrosecond);

// One keystroke in the file palette: all 20 000 paths scored, the best 60 kept.
void BM_PaletteRescore20k(benchmark::State& state) {
  const auto files = big_folder();
  const char* queries[] = {"m", "mo", "mod", "modu", "modul", "module_10", "pkg1100/src", "p1s5"};
  std::size_t i = 0;
  for (auto _ : state) {
    ui::chrome::PaletteInput in;
    in.files = true;
    in.query = queries[i++ % std::size(queries)];
    in.file_list = [&]() -> const std::vector<std::string>& { return files; };
    auto rows = ui::chrome::palette_items(in);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PaletteRescore20k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
