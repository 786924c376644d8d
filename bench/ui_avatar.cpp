// The avatar painter's costs: painting 64 cached faces in one frame (the
// GUI thread's share, no GL), the first frame of 33 faces not yet built (the
// editor's first tab: layers are only queued), and rasterising one face's
// three layers on a worker at the pixel sizes the interface uses.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <vector>

#include "avatar/registry.hpp"
#include "headless_gui.hpp"
#include "instant_faces.hpp"
#include "ui/avatar/paint.hpp"

namespace {

using bench::InstantBuilder;

std::vector<std::string> people(int n, int salt) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("person " + std::to_string(salt) + "-" + std::to_string(i));
  return out;
}

// Times the painting of `keys` inside one toolkit frame.
double paint_frame(const std::vector<std::string>& keys, float size) {
  ImGui::NewFrame();
  ImGui::Begin("faces");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < keys.size(); ++i)
    ui::avatar::paint(dl, keys[i], 40 + float(i % 16) * 60, 40 + float(i / 16) * 60, size);
  const auto t1 = std::chrono::steady_clock::now();
  ImGui::End();
  ImGui::Render();
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Paint64CachedFaces(benchmark::State& state) {
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  ui::avatar::install_cache(std::make_unique<InstantBuilder>(true));
  const auto keys = people(64, 0);
  ImGui::GetIO().MousePos = {300, 200};  // the faces lean and look at the pointer
  paint_frame(keys, 13);
  for (auto _ : state) state.SetIterationTime(paint_frame(keys, 13));
  state.counters["faces"] = 64;
}
BENCHMARK(BM_Paint64CachedFaces)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_First33FacesQueued(benchmark::State& state) {
  bench::HeadlessGui gui{ImVec2(1480, 920)};
  int round = 0;
  for (auto _ : state) {
    ui::avatar::install_cache(std::make_unique<InstantBuilder>(false));
    state.SetIterationTime(paint_frame(people(33, ++round), 18));
  }
}
BENCHMARK(BM_First33FacesQueued)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RasteriseOneFace(benchmark::State& state) {
  const auto px = std::uint32_t(state.range(0));
  const bool velvet = state.range(1) != 0;
  avatar::style::Style s{.seed = "bench"};
  if (velvet) s.material = avatar::Material::Velvet;
  auto a = std::make_shared<const avatar::Avatar>(avatar::registry::resolved({}, &s));
  for (auto _ : state) benchmark::DoNotOptimize(ui::avatar::build_layers({"bench", px, a}));
}
BENCHMARK(BM_RasteriseOneFace)->Args({48, 0})->Args({128, 0})->Args({128, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
