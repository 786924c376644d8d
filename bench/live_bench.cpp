// The outline of a 4 MB source file and the git watcher on a large
// repository. Figures are printed, never asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ui/live/git.hpp"
#include "ui/live/outline.hpp"

namespace {

namespace fs = std::filesystem;

// About 4 MB of Rust-like code with a declaration every 400 lines, so the
// scan runs through the whole text before it has 400 items.
std::string big_source() {
  std::string s;
  s.reserve(4u << 20);
  for (int i = 0; s.size() < (4u << 20); ++i) {
    if (i % 400 == 0)
      s += "    pub(crate) async fn handler_" + std::to_string(i) + "(req: Request<Body>) -> Result<()> {\n";
    else
      s += "        let value_" + std::to_string(i % 97) + " = compute(&state, index + 1, \"literal text\");\n";
  }
  return s;
}

void BM_OutlineScan4MB(benchmark::State& state) {
  const std::string text = big_source();
  std::size_t items = 0;
  for (auto _ : state) {
    auto out = ui::live::outline(text, false);
    items = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["items"] = double(items);
  state.counters["MB"] = double(text.size()) / (1 << 20);
}
BENCHMARK(BM_OutlineScan4MB)->Unit(benchmark::kMillisecond);

// A text change: the cache misses, hashes and scans once.
void BM_OutlineCacheMiss4MB(benchmark::State& state) {
  std::string text = big_source();
  ui::live::OutlineCache cache;
  char c = 'a';
  for (auto _ : state) {
    text[text.size() / 2] = c = c == 'a' ? 'b' : 'a';  // same length, new text
    benchmark::DoNotOptimize(cache.lookup(1, text, "src/big.rs"));
  }
}
BENCHMARK(BM_OutlineCacheMiss4MB)->Unit(benchmark::kMillisecond);

// A frame with the text unchanged: only the check.
void BM_OutlineCacheHit4MB(benchmark::State& state) {
  const std::string text = big_source();
  ui::live::OutlineCache cache;
  cache.lookup(1, text, "src/big.rs");
  for (auto _ : state) benchmark::DoNotOptimize(cache.lookup(1, text, "src/big.rs"));
}
BENCHMARK(BM_OutlineCacheHit4MB)->Unit(benchmark::kMicrosecond);

// A repository of 50 000 tracked files with 200 of them changed.
struct BigRepo {
  fs::path dir;
  std::optional<ui::live::GitTool> git;
  BigRepo() {
    const char* path = std::getenv("PATH");
    git = ui::live::find_git(path ? path : "");
    char tmpl[] = "/tmp/qm-bench-repo-XXXXXX";
    if (!git || !mkdtemp(tmpl)) return;
    dir = tmpl;
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "b", 1);
    setenv("GIT_AUTHOR_EMAIL", "b@example.invalid", 1);
    setenv("GIT_COMMITTER_NAME", "b", 1);
    setenv("GIT_COMMITTER_EMAIL", "b@example.invalid", 1);
    for (int d = 0; d < 500; ++d) {
      const fs::path sub = dir / ("d" + std::to_string(d));
      fs::create_directories(sub);
      for (int f = 0; f < 100; ++f) std::ofstream(sub / ("f" + std::to_string(f) + ".txt")) << d << ' ' << f << '\n';
    }
    auto run = [&](std::vector<std::string> args) { return ui::live::read(*git, dir, args).has_value(); };
    if (!run({"init", "-q", "-b", "main"}) || !run({"add", "-A"}) || !run({"commit", "-q", "-m", "all"})) {
      dir.clear();
      return;
    }
    for (int i = 0; i < 200; ++i)
      std::ofstream(dir / ("d" + std::to_string(i)) / "f0.txt", std::ios::app) << "changed\n";
  }
  ~BigRepo() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

BigRepo* big_repo(benchmark::State& state) {
  static BigRepo repo;
  if (!repo.dir.empty()) return &repo;
  state.SkipWithError("no git or the repository could not be made");
  return nullptr;
}

// One refresh as the worker runs it: both git commands and the parse.
void BM_GitRefresh50k(benchmark::State& state) {
  BigRepo* repo = big_repo(state);
  if (!repo) return;
  BigRepo& r = *repo;
  std::size_t files = 0;
  for (auto _ : state) {
    auto found = ui::live::look(r.git, r.dir);
    files = found.changes ? found.changes->files.size() : 0;
  }
  state.counters["changes"] = double(files);
}
BENCHMARK(BM_GitRefresh50k)->Unit(benchmark::kMillisecond)->Iterations(5);

// What a frame pays: the watcher's get with its result taken, while
// no refresh is due (the common frame) ...
void BM_GitGetOnFrame(benchmark::State& state) {
  BigRepo* repo = big_repo(state);
  if (!repo) return;
  BigRepo& r = *repo;
  ui::Jobs jobs;
  std::optional<ui::live::GitWatch> watch;
  auto locate = [g = r.git] { return g; };
  const auto t0 = std::chrono::steady_clock::now();
  ui::live::GitWatch::get(watch, r.dir, jobs, t0, locate);
  while (watch->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::size_t files = 0;
  for (auto _ : state) {
    auto res = ui::live::GitWatch::get(watch, r.dir, jobs, t0 + std::chrono::seconds(1), locate);
    files = res && res->changes ? res->changes->files.size() : 0;
    benchmark::DoNotOptimize(res);
  }
  state.counters["changes"] = double(files);
}
BENCHMARK(BM_GitGetOnFrame)->Unit(benchmark::kMicrosecond);

// ... and on the frame that starts a refresh (a job is started; git
// itself runs on it).
void BM_GitGetStartingRefresh(benchmark::State& state) {
  BigRepo* repo = big_repo(state);
  if (!repo) return;
  BigRepo& r = *repo;
  ui::Jobs jobs;
  std::optional<ui::live::GitWatch> watch;
  auto locate = [g = r.git] { return g; };
  auto now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    now += std::chrono::seconds(4);
    benchmark::DoNotOptimize(ui::live::GitWatch::get(watch, r.dir, jobs, now, locate));
    state.PauseTiming();
    while (watch->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GitGetStartingRefresh)->Unit(benchmark::kMicrosecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
