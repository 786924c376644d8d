// The canvas file against its floors, each measured in the same run:
// - read, 1k to 300k cards: the reader against simdjson's own parse of the
//   same text (a fresh parser, as a one-time read of a file needs);
// - write: write_saved against writing, syncing and renaming the same bytes;
// - memory per card of the application with 100k cards open, against the
//   file's bytes per card.
// Each row prints the ratio beside its target.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "headless_gui.hpp"
#include "summary.hpp"
#include "ui/app.hpp"
#include "ui/store/persist.hpp"
#include "ui/store/persist_format.hpp"

namespace {

namespace fs = std::filesystem;

// Cards as people have them: a name, a line of text, a path, a command on
// the terminal cards, in zones of twenty.
std::vector<doc::Page> cards(int n) {
  doc::Page p;
  p.id = 1;
  p.name = "Main";
  p.nodes.reserve(std::size_t(n));
  std::uint64_t zone = 0;
  for (int i = 0; i < n; ++i) {
    doc::Node c;
    c.id = std::uint64_t(i + 1);
    c.kind = i % 20 == 0 ? doc::Kind::Zone : i % 3 == 0 ? doc::Kind::Note : doc::Kind::Terminal;
    if (c.kind == doc::Kind::Zone) zone = c.id;
    else c.parent = zone;
    c.name = "Card " + std::to_string(i);
    c.text = "A note of some length, as people write them on a canvas.";
    c.command = c.kind == doc::Kind::Terminal ? "claude" : "";
    c.path = "src/file" + std::to_string(i) + ".cpp";
    c.cols = 120;
    c.rows = 40;
    const float x = float(i % 100) * 300.5f, y = float(i / 100) * 240.25f;
    c.rect = {{x, y}, {x + 280, y + 220}};
    p.nodes.push_back(std::move(c));
  }
  p.fix_orders();
  return {std::move(p)};
}

ui::persist::Saved saved_of(int n) { return {1, "/home/ana/project", std::uint64_t(n + 1), 0, cards(n)}; }

// The text as a file read gives it, with room past the end for the parser.
std::string file_text(int n) {
  std::string t = ui::persist::saved_json(saved_of(n));
  t.reserve(t.size() + simdjson::SIMDJSON_PADDING);
  return t;
}

void BM_ReadFloor(benchmark::State& state) {
  std::string text = file_text(int(state.range(0)));
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), false).get(root)) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(root);
  }
  state.counters["MB"] = double(text.size()) / 1e6;
}

// A reader over the text; the cards are freed outside the timing, as they
// are when the canvas closes, not while it is read.
template <base::Result<ui::persist::Saved> (*Read)(std::string&)>
void read_with(benchmark::State& state) {
  std::string text = file_text(int(state.range(0)));
  for (auto _ : state) {
    auto saved = Read(text);
    if (!saved) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(saved);
    state.PauseTiming();
    saved = base::fail(base::ErrorKind::Invalid, "");
    state.ResumeTiming();
  }
}

base::Result<ui::persist::Saved> events(std::string& text) { return ui::persist::parse_saved_events(text); }

void BM_Read(benchmark::State& state) { read_with<ui::persist::parse_saved_file>(state); }
// The reference reader on nlohmann's events, for comparison.
void BM_ReadEvents(benchmark::State& state) { read_with<events>(state); }

BENCHMARK(BM_ReadFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEvents)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

fs::path scratch() {
  fs::path d = fs::temp_directory_path() / "qm-bench-canvas-file";
  fs::create_directories(d);
  return d;
}

void BM_WriteFloor(benchmark::State& state) {
  const std::string text = ui::persist::saved_json(saved_of(int(state.range(0))));
  const fs::path path = scratch() / "floor.json";
  for (auto _ : state)
    if (!base::write_file_atomic(path, text)) state.SkipWithError("could not write");
}

void BM_Write(benchmark::State& state) {
  const ui::persist::Saved saved = saved_of(int(state.range(0)));
  const fs::path path = scratch() / "canvas.json";
  for (auto _ : state)
    if (!ui::persist::write_saved(path, saved)) state.SkipWithError("could not write");
}

// The text alone, made part by part on one thread into one reused buffer,
// each dropped instead of written: the CPU the writer spends on the text.
void BM_WriteText(benchmark::State& state) {
  const ui::persist::Saved saved = saved_of(int(state.range(0)));
  const auto parts = ui::persist::saved_parts(saved, 256u << 10);
  std::string piece;
  piece.reserve(320u << 10);
  for (auto _ : state) {
    for (const auto& part : parts) {
      piece.clear();
      ui::persist::append_part(piece, saved, part);
      benchmark::DoNotOptimize(piece.data());
    }
  }
}
BENCHMARK(BM_WriteText)->Arg(100000)->Unit(benchmark::kMillisecond);

// Alternated, so that both see the same moments of a shared disk.
BENCHMARK(BM_WriteFloor)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

std::size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The application's heap with the canvas open (after its first frames),
// less the same application on a canvas of one card, per card.
void BM_MemoryPerCard(benchmark::State& state) {
  const int n = int(state.range(0));
  bench::HeadlessApp h{"qm-bench-canvas-memory"};
  auto open = [&](int count) {
    auto root = h.dir / ("w" + std::to_string(count));
    fs::create_directories(root);
    root = fs::canonical(root);
    ui::persist::Saved s{1, root, std::uint64_t(count + 1), 0, cards(count)};
    if (!ui::persist::write_saved(*ui::persist::path_for(root), s)) state.SkipWithError("could not write");
    return root;
  };
  const fs::path small = open(1), large = open(n);
  std::uintmax_t file_bytes = fs::file_size(*ui::persist::path_for(large)) - fs::file_size(*ui::persist::path_for(small));
  double per_card = 0;
  for (auto _ : state) {
    auto measure = [&](const fs::path& root) {
      malloc_trim(0);
      const std::size_t before = heap_in_use();
      auto app = h.build(root);
      for (int i = 0; i < 3; ++i) bench::HeadlessApp::frame(*app);
      const std::size_t after = heap_in_use();
      app->live = false;  // no final save to wait for
      app.reset();
      return double(after) - double(before);
    };
    const double base = measure(small);
    per_card = (measure(large) - base) / double(n - 1);
  }
  state.counters["bytes_per_card"] = per_card;
  state.counters["file_bytes_per_card"] = double(file_bytes) / double(n - 1);
}
BENCHMARK(BM_MemoryPerCard)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_with_summary(argc, argv, [](const bench::Summary& s) {
    std::printf("  (read: CPU time; write: wall clock, the sync is the disk's time)\n");
    for (int n : {1000, 10000, 100000, 300000}) {
      auto floor = s.get("BM_ReadFloor/" + std::to_string(n)), read = s.get("BM_Read/" + std::to_string(n));
      if (!floor || !read || floor->cpu <= 0) continue;
      const double r = read->cpu / floor->cpu;
      std::printf("  canvas read, %6d cards: %.2f x simdjson's parse of the same text (%s vs %s)   target <= 2 x  %s\n",
                  n, r, bench::pretty_seconds(read->cpu).c_str(), bench::pretty_seconds(floor->cpu).c_str(),
                  r <= 2 ? "met" : "MISSED");
    }
    for (int n : {1000, 10000, 100000}) {
      auto floor = s.get("BM_WriteFloor/" + std::to_string(n)), write = s.get("BM_Write/" + std::to_string(n));
      if (!floor || !write || floor->real <= 0) continue;
      const double r = write->real / floor->real;
      std::printf("  canvas write, %6d cards: %.2f x write+fsync+rename of the same bytes (%s vs %s)   target <= 1.5 x  %s\n",
                  n, r, bench::pretty_seconds(write->real).c_str(), bench::pretty_seconds(floor->real).c_str(),
                  r <= 1.5 ? "met" : "MISSED");
    }
    if (auto text = s.get("BM_WriteText/100000"), floor = s.get("BM_WriteFloor/100000"); text && floor && floor->real > 0)
      std::printf("  (the text alone at 100000 cards: %s of CPU, %.2f x the floor's wall clock)\n",
                  bench::pretty_seconds(text->cpu).c_str(), text->cpu / floor->real);
    if (auto m = s.get("BM_MemoryPerCard/100000")) {
      const double card = m->counters["bytes_per_card"], file = m->counters["file_bytes_per_card"];
      if (file > 0)
        std::printf("  memory per card at 100k: %.0f bytes, %.2f x the file's %.0f bytes per card   target <= 4 x  %s\n",
                    card, card / file, file, card / file <= 4 ? "met" : "MISSED");
    }
  });
}
