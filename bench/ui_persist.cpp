// The autosave's per-frame cost on a large workspace (the fingerprint of
// 10 000 cards), and the canvas file's write and read at 1k, 10k and 100k
// cards with their growth factors.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui/store/persist_format.hpp"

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

// The canvas file at 1k, 10k and 100k cards: both directions should grow
// linearly (x10 cards, about x10 time); the summary prints the factors.
void BM_CanvasWrite(benchmark::State& state) {
  ui::persist::Saved s{1, "/w/p", 1, 0, pages(int(state.range(0)))};
  std::size_t bytes = 0, reserved = 0;
  for (auto _ : state) {
    std::string text = ui::persist::saved_json(s);
    bytes = text.size();
    reserved = text.capacity();
    benchmark::DoNotOptimize(text);
  }
  state.counters["MB"] = double(bytes) / 1e6;
  // The writer's memory is its output buffer: its size over the file's.
  state.counters["mem/file"] = double(reserved) / double(bytes);
}
BENCHMARK(BM_CanvasWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CanvasRead(benchmark::State& state) {
  ui::persist::Saved s{1, "/w/p", 1, 0, pages(int(state.range(0)))};
  const std::string text = ui::persist::saved_json(s);
  for (auto _ : state) {
    auto back = ui::persist::parse_saved(text);
    if (!back) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_CanvasRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Prints the growth factor of CPU time from each size to the next after the
// usual table (CPU time: wall time on a shared machine says more about the
// neighbours than about the code).
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      std::string name = r.benchmark_name();
      auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)].emplace_back(std::stol(name.substr(slash + 1)),
                                                 r.GetAdjustedCPUTime());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, points] : times_) {
      std::string line = name + " growth:";
      for (std::size_t i = 1; i < points.size(); ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "  %ld->%ld cards x%.1f CPU time", points[i - 1].first, points[i].first,
                      points[i].second / points[i - 1].second);
        line += buf;
      }
      std::printf("%s\n", line.c_str());
    }
  }

 private:
  std::map<std::string, std::vector<std::pair<long, double>>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
