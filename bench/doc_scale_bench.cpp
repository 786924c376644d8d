// How the document's per-frame and per-join work grows with the page: the
// diff the network sync runs after one card was inserted, and the apply of
// a snapshot a joining participant receives, at 1k, 10k and 100k cards.
#include <benchmark/benchmark.h>

#include <random>

#include "doc/sync.hpp"
#include "summary.hpp"

namespace {

using namespace doc;

// A page in display order: zones of up to 20 cards each, every card with a
// name, a rectangle, text and a path, as a large workspace has them.
Page make_page(std::size_t count) {
  std::mt19937_64 rng(1);
  Page p;
  p.id = 1;
  p.name = "Workspace";
  std::uint64_t zone = 0;
  for (std::uint64_t id = 1; id <= count; ++id) {
    Node n;
    n.id = id;
    n.order = double(id);
    n.name = "Card " + std::to_string(id);
    n.kind = id % 20 == 1 ? Kind::Zone : static_cast<Kind>(1 + rng() % 4);
    const float x = float(rng() % 20000) - 10000.0f, y = float(rng() % 20000) - 10000.0f;
    n.rect = Rect{{x, y}, {x + 320.5f, y + 240.25f}};
    n.text = "Notes about the build: run the tests, then the benchmarks.";
    n.path = "src/doc/lib.cpp";
    n.cols = 120;
    n.rows = 40;
    if (n.kind == Kind::Zone) zone = id;
    else n.parent = zone;
    p.nodes.push_back(std::move(n));
  }
  p.resort();
  p.fix_orders();
  return p;
}

// The sync's diff after the user added one card in the middle of the page
// (list order and order values fixed, as the sync does before diffing).
void BM_DiffOneInserted(benchmark::State& state) {
  const auto n = std::size_t(state.range(0));
  Page before = make_page(n);
  Page after = before;
  Node added = after.nodes[n / 2];
  added.id = n + 1;
  added.name = "New card";
  after.nodes.insert(after.nodes.begin() + std::ptrdiff_t(n / 2 + 1), added);
  after.fix_orders();
  std::vector<Change> out;
  for (auto _ : state) {
    out.clear();
    diff_page(before, after, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.empty()) state.SkipWithError("no change found");
  state.counters["changes"] = double(out.size());
}
BENCHMARK(BM_DiffOneInserted)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same page with nothing changed: the shortcut every quiet frame takes.
void BM_DiffUnchanged(benchmark::State& state) {
  Page before = make_page(std::size_t(state.range(0)));
  Page after = before;
  std::vector<Change> out;
  for (auto _ : state) {
    out.clear();
    diff_page(before, after, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DiffUnchanged)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A joining participant applies the host's snapshot of the page.
void BM_ApplySnapshot(benchmark::State& state) {
  std::vector<Page> pages{make_page(std::size_t(state.range(0)))};
  const std::vector<Change> snap = snapshot(pages);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Change> batch = snap;
    std::vector<Page> fresh;
    state.ResumeTiming();
    apply_all(fresh, std::move(batch));
    benchmark::DoNotOptimize(fresh.data());
    state.PauseTiming();
    if (fresh.empty() || fresh.front().nodes.size() != pages.front().nodes.size()) state.SkipWithError("lost cards");
    fresh.clear();
    batch.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplySnapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_summary(argc, argv, [](const bench::Summary& s) {
    std::printf("  (CPU time of the benchmark thread)\n");
    bench::growth_line(s, "diff, one card inserted", "BM_DiffOneInserted");
    bench::growth_line(s, "diff, nothing changed", "BM_DiffUnchanged");
    bench::growth_line(s, "apply snapshot", "BM_ApplySnapshot");
    auto t = s.get("BM_DiffOneInserted/100000");
    bench::under_line("diff with one card inserted at 100k cards (CPU)", t ? std::optional(t->cpu) : std::nullopt, 5e-3);
  });
}
