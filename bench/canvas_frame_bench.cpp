// CPU time of building the canvas part of a frame (no GL): the toolkit runs
// headless, the canvas is painted into draw lists and the frame is rendered
// into draw data, nothing reaches a GPU.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "canvas_pages.hpp"
#include "ui/canvas/paint.hpp"
#include "headless_gui.hpp"

namespace {

struct Headless {
  bench::HeadlessGui gui{ImVec2(1480, 920)};

  void frame(const doc::Page& page) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ui::canvas::CanvasFrame f;
    f.page = &page;
    f.view = {{0, 0}, {1480, 920}};
    f.hovered = 3;
    paint_canvas(ImGui::GetWindowDrawList(), f);
    ImGui::End();
    ImGui::Render();
  }
};

// 1 000 cards of mixed kinds, all on screen (zoom 0.3 shows them all).
void BM_Canvas1000OnScreen(benchmark::State& state) {
  Headless h;
  doc::Page page = canvas_bench::mixed_page(1000, 40, 120, 120);
  page.cam = {{-20, -20}, 0.3f};
  for (int i = 0; i < 3; ++i) h.frame(page);
  for (auto _ : state) h.frame(page);
}
BENCHMARK(BM_Canvas1000OnScreen)->Unit(benchmark::kMicrosecond);

// 10 000 cards, a few dozen of them on screen at zoom 1.
void BM_Canvas10000MostlyOff(benchmark::State& state) {
  Headless h;
  doc::Page page = canvas_bench::mixed_page(10000, 100, 400, 300);
  page.cam = {{-20, -20}, 1};
  for (int i = 0; i < 3; ++i) h.frame(page);
  for (auto _ : state) h.frame(page);
}
BENCHMARK(BM_Canvas10000MostlyOff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
