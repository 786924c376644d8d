// Targets: resolve + SVG render of one avatar under 50 us; rasterising one
// 128-pixel avatar under 3 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "avatar/motion.hpp"
#include "avatar/rasterize.hpp"
#include "avatar/react.hpp"
#include "avatar/render.hpp"
#include "avatar/resolve.hpp"

namespace {

// The 64 ids are built once, on the first call, and returned by reference, so later calls pay only
// for the static's check and not for building strings. The accented letters put multi-byte UTF-8
// into each id.
const std::vector<std::string>& ids() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 64; ++i) out.push_back("person " + std::to_string(i) + " Ünïcode");
    return out;
  }();
  return v;
}

void BM_Resolve(benchmark::State& state) {
  std::size_t i = 0;
  // The index wraps at 64, so pass 64 uses id 0 again and the figure averages over varied ids
  // instead of resting on one.
  for (auto _ : state) benchmark::DoNotOptimize(avatar::resolve(ids()[i++ % ids().size()]));
}
BENCHMARK(BM_Resolve);

void BM_ResolveAndRender(benchmark::State& state) {
  // The argument is the layer's numeric value. DenseRange includes both ends, so 0 to 4 gives five
  // rows, and changing the enum means changing that range too.
  const auto layer = static_cast<avatar::Layer>(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const avatar::Avatar a = avatar::resolve(ids()[i++ % ids().size()]);
    benchmark::DoNotOptimize(avatar::render(a, {.layer = layer}));
  }
  state.SetLabel(std::string(avatar::serial_name(layer)));
}
BENCHMARK(BM_ResolveAndRender)->DenseRange(0, 4);

void BM_Rasterize128(benchmark::State& state) {
  const auto layer = static_cast<avatar::Layer>(state.range(0));
  // Eight documents are rendered before the loop, so only rasterising is timed.
  std::vector<std::string> docs;
  for (int i = 0; i < 8; ++i) docs.push_back(avatar::render(avatar::resolve(ids()[i]), {.layer = layer}));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(avatar::rasterize(docs[i++ % docs.size()], 128));
  state.SetLabel(std::string(avatar::serial_name(layer)));
}
// Process CPU time counts every thread, so work done off the benchmark thread would show up too.
BENCHMARK(BM_Rasterize128)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The still picture of one egg per material: the noise filters of grain and
// velvet dominate the cost.
void BM_Rasterize128ByMaterial(benchmark::State& state) {
  avatar::Options o;
  // Shape and id stay fixed, so the rows differ only by material.
  o.shape = avatar::Shape::Egg;
  o.material = static_cast<avatar::Material>(state.range(0));
  const std::string doc = avatar::render(avatar::resolve("bench", o));
  for (auto _ : state) benchmark::DoNotOptimize(avatar::rasterize(doc, 128));
  state.SetLabel(std::string(avatar::serial_name(*o.material)));
}
BENCHMARK(BM_Rasterize128ByMaterial)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_PoseAndReactions(benchmark::State& state) {
  const avatar::Avatar a = avatar::resolve("Ana");
  double t = 0;
  for (auto _ : state) {
    // The poke moves along with t and so stays 0.3 behind it: every pass measures a reaction in
    // progress, not one that has run out.
    avatar::react::Input in{.t = t, .attention = 0.7, .pointer = avatar::Point{40, 60}, .left = 0,
                            .top = 0, .side = 100, .poke = avatar::react::Poke{t - 0.3, 1}};
    benchmark::DoNotOptimize(avatar::react::transforms(a, in));
    t += 0.016;
  }
}
BENCHMARK(BM_PoseAndReactions);

}  // namespace

BENCHMARK_MAIN();
