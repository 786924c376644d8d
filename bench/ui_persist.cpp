// The autosave's per-frame cost on a large workspace (the fingerprint of
// 10 000 cards), the canvas file's write and read, and the restore at
// start-up.
#include <benchmark/benchmark.h>

#include "ui/persist_format.hpp"

namespace {

std::vector<doc::Page> pages(int n) {
  doc::Page p;
  p.name = "Main";
  for (int i = 0; i < n; ++i) {
    doc::Node c;
    c.id = std::uint64_t(i + 1);
    c.kind = i % 3 == 0 ? doc::Kind::Note : doc::Kind::Terminal;
    c.name = "Card " + std::to_string(i);
    c.text = "A note of some length, as people write them on a canvas.";
    c.command = i % 3 == 0 ? "" : "claude";
    c.path = "src/file" + std::to_string(i) + ".cpp";
    float x = float(i % 100) * 300, y = float(i / 100) * 240;
    c.rect = {{x, y}, {x + 280, y + 220}};
    p.nodes.push_back(std::move(c));
  }
  p.fix_orders();
  return {p};
}

void BM_Fingerprint10k(benchmark::State& state) {
  auto ps = pages(10000);
  for (auto _ : state) benchmark::DoNotOptimize(ui::persist::pages_fingerprint(ps));
}
BENCHMARK(BM_Fingerprint10k)->Unit(benchmark::kMicrosecond);

void BM_UnchangedCheck10k(benchmark::State& state) {
  auto ps = pages(10000);
  auto copy = ps;
  for (auto _ : state) benchmark::DoNotOptimize(ui::persist::same_content(ps, copy));
}
BENCHMARK(BM_UnchangedCheck10k)->Unit(benchmark::kMicrosecond);

void BM_CanvasWrite10k(benchmark::State& state) {
  ui::persist::Saved s{1, "/w/p", 10001, 0, pages(10000)};
  for (auto _ : state) benchmark::DoNotOptimize(ui::persist::saved_json(s));
}
BENCHMARK(BM_CanvasWrite10k)->Unit(benchmark::kMillisecond);

void BM_CanvasRead10k(benchmark::State& state) {
  ui::persist::Saved s{1, "/w/p", 10001, 0, pages(10000)};
  std::string text = *ui::persist::saved_json(s);
  for (auto _ : state) benchmark::DoNotOptimize(ui::persist::parse_saved(text));
}
BENCHMARK(BM_CanvasRead10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
