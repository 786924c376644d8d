// Figures for the document's hot paths: the per-frame diff and order check,
// the peer encoding of changes, and rebuilding the list from order values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "doc/json.hpp"
#include "doc/records.hpp"
#include "doc/sync.hpp"

namespace {

using namespace doc;

// The random draws happen in a fixed order (kind, x, y, owner, color), so one seed gives the same
// cards on every run. Adding or moving a draw changes all the cards after it, and figures taken
// before and after no longer compare.
Node make_card(std::mt19937_64& rng, std::uint64_t id) {
  Node n;
  n.id = id;
  n.order = static_cast<double>(id);
  n.name = "Card " + std::to_string(id);
  n.kind = static_cast<Kind>(rng() % kKindCount);
  // The remainder is 0 to 19999, so positions run from -10000 to 9999: a draw of 25000 leaves 5000
  // and gives -5000.
  auto x = static_cast<float>(rng() % 20000) - 10000.0f;
  auto y = static_cast<float>(rng() % 20000) - 10000.0f;
  n.rect = Rect{{x, y}, {x + 320.5f, y + 240.25f}};
  n.text = "Notes about the build: run the tests, then the benchmarks.";
  n.path = "src/doc/lib.cpp";
  n.command = n.kind == Kind::Agent ? "claude" : "";
  n.owner = static_cast<std::uint32_t>(rng() % 4);
  n.cols = 120;
  n.rows = 40;
  n.status = Status::Running;
  n.color = static_cast<std::uint8_t>(rng() % 6);
  return n;
}

// A page in display order: zones of up to 20 cards each, some nested.
Page make_page(std::size_t count, std::uint64_t seed = 1) {
  std::mt19937_64 rng(seed);
  Page p;
  p.id = 1;
  p.name = "Workspace";
  std::uint64_t zone = 0;
  for (std::uint64_t id = 1; id <= count; ++id) {
    Node n = make_card(rng, id);
    // Ids 1, 21, 41 and so on become zones, and the 19 ids after each take it as parent, so 2 to
    // 20 sit in zone 1. Id 1 is a zone itself, so zone is set before a card needs it. Nested zones
    // come from make_card drawing Zone for a child; these never become the current zone and hold
    // no cards.
    if (id % 20 == 1) {
      n.kind = Kind::Zone;
      zone = id;
    } else {
      n.parent = zone;
    }
    p.nodes.push_back(std::move(n));
  }
  // The list is sorted by order values first, then fix_orders settles those values for the final
  // list, so the benchmarks start from a page already in order.
  p.resort();
  p.fix_orders();
  return p;
}

void DiffPageUnchanged(benchmark::State& state) {
  Page a = make_page(10000);
  Page b = a;
  std::vector<Change> out;
  for (auto _ : state) {
    // clear keeps the capacity, so passes after the first do not pay for growing the vector.
    out.clear();
    diff_page(a, b, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Checked after the loop to stay out of the timing; out still holds the last pass's result.
  if (!out.empty()) state.SkipWithError("unexpected changes");
}
BENCHMARK(DiffPageUnchanged)->Unit(benchmark::kMicrosecond);

void DiffPageOneChange(benchmark::State& state) {
  Page a = make_page(10000);
  Page b = a;
  // One field of one card differs, so the diff must hold exactly one change.
  b.nodes[5000].rect.min.x += 10;
  std::vector<Change> out;
  for (auto _ : state) {
    out.clear();
    diff_page(a, b, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.size() != 1) state.SkipWithError("expected one change");
}
BENCHMARK(DiffPageOneChange)->Unit(benchmark::kMicrosecond);

void FixOrdersQuickCheck(benchmark::State& state) {
  Page p = make_page(10000);
  for (auto _ : state) {
    // make_page has already fixed the orders, so this measures the check on a page with nothing to
    // repair.
    p.fix_orders();
    benchmark::DoNotOptimize(p.nodes.data());
  }
}
BENCHMARK(FixOrdersQuickCheck)->Unit(benchmark::kMicrosecond);

void EncodeDecodeUpserts(benchmark::State& state) {
  Page p = make_page(10000);
  std::vector<Change> changes;
  for (const Node& n : p.nodes) changes.push_back(Change::Upsert{p.id, n});
  std::vector<std::uint8_t> buf;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The reader decodes the same buffer the writer filled, so a pass is a full round trip.
    // Clearing first keeps buf.size() to the bytes of one pass.
    buf.clear();
    wire::Writer w(buf);
    write_changes(w, changes);
    wire::Reader r(buf);
    auto back = read_changes(r);
    if (!back || back->size() != changes.size()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(back->data());
    bytes += buf.size();
  }
  // The total over all passes gives the throughput, while the counter shows the size of a single
  // encoding.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(buf.size());
}
BENCHMARK(EncodeDecodeUpserts)->Unit(benchmark::kMillisecond);

// Arg 1: the list in random order (every card moves); 0: already in order.
void Resort100k(benchmark::State& state) {
  Page sorted = make_page(100000);
  Page shuffled = sorted;
  std::mt19937_64 rng(2);
  if (state.range(0)) std::shuffle(shuffled.nodes.begin(), shuffled.nodes.end(), rng);
  for (auto _ : state) {
    state.PauseTiming();
    // resort works in place, so each pass needs its own shuffled copy; a reused page would be in
    // order from the second pass on. The copy is made with the clock stopped.
    Page p = shuffled;
    state.ResumeTiming();
    p.resort();
    benchmark::DoNotOptimize(p.nodes.data());
    state.PauseTiming();
    if (p.nodes.front().id != sorted.nodes.front().id) state.SkipWithError("not sorted");
    // Frees the 100 000 cards while the clock is stopped; otherwise p's destructor would do it
    // after timing resumes.
    p = Page();
    state.ResumeTiming();
  }
}
BENCHMARK(Resort100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The pointer test on a hostile page: a 100 000-deep chain of overlapping
// cards under a hidden root, so every candidate fails on its ancestors.
void HitDeepHiddenChain(benchmark::State& state) {
  Page p;
  for (std::uint64_t id = 1; id <= 100000; ++id) {
    Node n;
    n.id = id;
    // Card 1 has no parent and each later card hangs under the one before, so card 100 000 has 99
    // 999 ancestors. Only card 1 is hidden.
    if (id > 1) n.parent = id - 1;
    n.rect = Rect{{0, 0}, {10, 10}};
    n.visible = id != 1;
    p.nodes.push_back(std::move(n));
  }
  for (auto _ : state) {
    // The point lies inside every card's 10 by 10 rectangle, so the rectangle test rules none of
    // them out.
    auto hit = p.hit({5, 5}, 0);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(HitDeepHiddenChain)->Unit(benchmark::kMillisecond);

void ApplySnapshot10k(benchmark::State& state) {
  std::vector<Page> pages{make_page(10000)};
  std::vector<Change> snap = snapshot(pages);
  for (auto _ : state) {
    state.PauseTiming();
    // apply_all takes the batch by move, so each pass needs a new copy, made outside the timing.
    std::vector<Change> batch = snap;
    std::vector<Page> fresh;
    state.ResumeTiming();
    apply_all(fresh, std::move(batch));
    benchmark::DoNotOptimize(fresh.data());
  }
}
BENCHMARK(ApplySnapshot10k)->Unit(benchmark::kMillisecond);

void JsonWriteRead10k(benchmark::State& state) {
  Page p = make_page(10000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each pass covers building the JSON, dumping it, parsing it and reading the page back; the
    // throughput counts the text once, not once per direction.
    std::string text = to_json(p).dump();
    auto back = page_from_json(parse_json(text).value());
    if (!back) state.SkipWithError("read failed");
    bytes += text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(JsonWriteRead10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
