// The end-of-frame undo compare of an unchanged page of 10 000 cards.
#include <benchmark/benchmark.h>

#include "canvas_pages.hpp"
#include "ui/canvas/undo.hpp"

namespace {

void BM_UndoCompareUnchanged10k(benchmark::State& state) {
  doc::Page page = canvas_bench::mixed_page(10000, 100, 400, 300);
  ui::app::History h;
  h.reset(page);
  // The page is left untouched after reset, so commit has no difference to record and the time is
  // that of the compare alone.
  for (auto _ : state) benchmark::DoNotOptimize(h.commit(page));
}
BENCHMARK(BM_UndoCompareUnchanged10k)->Unit(benchmark::kMicrosecond);

void BM_UndoRecordOneMove10k(benchmark::State& state) {
  doc::Page page = canvas_bench::mixed_page(10000, 100, 400, 300);
  ui::app::History h;
  h.reset(page);
  float x = 0;
  for (auto _ : state) {
    // x takes a new value each pass (1, 2, 3), so commit has a moved card to find; a constant
    // would leave later passes with an unchanged page.
    page.nodes[5000].rect.min.x = ++x;
    benchmark::DoNotOptimize(h.commit(page));
  }
}
BENCHMARK(BM_UndoRecordOneMove10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
