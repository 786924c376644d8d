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
#include "ui/shell/context.hpp"

namespace {

struct Headless : bench::HeadlessApp {
  Headless() : HeadlessApp("qm-bench-chrome") {
    app = build(dir);
    app->live = false;  // nothing is saved from here
  }
};

// The grid's notes and files inside their zones, each file with a path.
doc::Page big_page(int n) {
  doc::Page p = bench::grid_page(n);
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    if (i % 10 != 0) p.nodes[i].parent = std::uint64_t(i / 10 * 10 + 1);
    p.nodes[i].path = "src/card" + std::to_string(i) + ".rs";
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
  h.app->panels.show_tab(ui::chrome::SidebarTab::Canvas);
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
  h.app->panels.show_tab(ui::chrome::SidebarTab::Files);
  if (open_all)
    for (const auto& f : *h.app->cards.file_list) {
      const auto a = f.find('/'), b = f.find('/', a + 1);
      h.app->panels.open_folder(f.substr(0, a));
      h.app->panels.open_folder(f.substr(0, b));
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
