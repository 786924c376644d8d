// Start-up time of the real window: from exec to the first drawn frame (a
// light answer on the test pipe, written right after that frame),
// under Xvfb, on a folder whose canvas holds 10 000 cards. Printed for a cold
// font atlas cache (an empty cache folder every run) and a warm one (the
// atlas kept by the run before), each as a ratio to the floor program's exec
// to first frame measured in the same runs, and the warm start's phases
// (exec to main, the window and GL context, the renderer and fonts, the
// application, the first frame's interface built, drawn by the renderer,
// swapped). Figures only; nothing is asserted.
//   bench_ui_startup [runs] [cards] [other-program]
// Also a warm start with Mesa's shader cache on and kept, as a user's
// computer has it (the other starts, as the tests, run without it).
// With another build's program (e.g. a copy of the last release's), its
// starts are interleaved with this build's and printed beside them, so a
// change is measured before and after on the same machine load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "canvas_pages.hpp"
#include "floor.hpp"
#include "gui/harness.hpp"
#include "ui/store/persist.hpp"
#include "ui/store/persist_format.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Phase name -> milliseconds since exec, of the last start.
std::map<std::string, double> g_phases;

// Milliseconds from exec to the first frame, or a negative number on failure.
double one_start(const qmgui::Xvfb& x, const qmgui::TempDir& home, const std::filesystem::path& folder,
                 const std::filesystem::path& cache, const std::optional<std::filesystem::path>& program = {},
                 const std::optional<std::filesystem::path>& shader_cache = {}) {
  qmgui::Options o;
  o.program = program;
  if (shader_cache) {
    // Mesa's own cache of compiled shaders, on as it is by default on a
    // user's computer (the tests turn it off).
    o.env["MESA_SHADER_CACHE_DISABLE"] = "";
    o.env["MESA_SHADER_CACHE_DIR"] = shader_cache->string();
  }
  o.home = home.path();
  o.cwd = folder;
  o.keyring = false;
  o.font_cache = cache;
  const std::filesystem::path phases = home.path() / "phases";
  std::filesystem::remove(phases);
  o.env["QM_STARTUP_PHASES"] = phases.string();
  // The first frame's answer: a file the program writes right after drawing
  // it, watched closely so the wait adds little to the figure.
  const std::filesystem::path answer = home.path() / "first-frame";
  std::filesystem::remove(answer);
  const auto t0 = std::chrono::steady_clock::now();
  auto app = qmgui::Program::start(&x, o);
  app->send("frame " + answer.string());
  const auto limit = t0 + std::chrono::seconds(60);
  while (!std::filesystem::exists(answer) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!std::filesystem::exists(answer)) {
    std::fprintf(stderr, "quillmesh did not start: %s\n", app->stderr_text().c_str());
    return -1;
  }
  g_phases.clear();
  {
    std::ifstream in(phases);
    std::string name;
    long long ns = 0;
    const long long start = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
    while (in >> name >> ns) g_phases[name] = double(ns - start) / 1e6;
  }
  // Let the atlas for what the first frames met be built and kept, then close.
  qmgui::eventually([&] {
    auto s = app->state();
    return s && !(*s)["fonts"]["building"].get<bool>() && (*s)["fonts"]["pending"].get<int>() == 0;
  }, std::chrono::seconds(60));
  app->send("quit");
  app->wait_exit();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int cards = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10000;
  std::optional<std::filesystem::path> other;
  if (argc > 3) other = std::filesystem::absolute(argv[3]);
  auto x = qmgui::Xvfb::start();
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  qmgui::TempDir home;
  const std::filesystem::path folder = std::filesystem::canonical(home.path()) / "project";
  std::filesystem::create_directories(folder);
  // The canvas file where the program looks for it under this HOME.
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("QUILLMESH_PROFILE");
  {
    auto path = ui::persist::path_for(folder);
    if (!path) {
      std::fprintf(stderr, "no canvas file path\n");
      return 1;
    }
    std::filesystem::create_directories(path->parent_path());
    ui::persist::Saved saved;
    saved.root = folder;
    saved.pages.push_back(canvas_bench::mixed_page(cards, 100, 400, 300));
    saved.next_id = std::uint64_t(cards) + 1;
    if (!ui::persist::write_saved(*path, saved)) {
      std::fprintf(stderr, "could not write the canvas file\n");
      return 1;
    }
  }
  std::vector<double> cold, warm, floor, other_cold, other_warm, warm_shaders;
  std::map<std::string, std::vector<double>> phases;
  const std::filesystem::path warm_cache = home.path() / "warm-cache";
  if (one_start(*x, home, folder, warm_cache) < 0) return 1;  // fills the warm cache
  const std::filesystem::path shader_cache = home.path() / "mesa-shader-cache";
  if (one_start(*x, home, folder, warm_cache, {}, shader_cache) < 0) return 1;  // and Mesa's
  const std::filesystem::path other_warm_cache = home.path() / "other-warm-cache";
  if (other && one_start(*x, home, folder, other_warm_cache, other) < 0) return 1;
  for (int i = 0; i < runs; ++i) {
    qmgui::TempDir empty;
    const double c = one_start(*x, home, folder, empty.path());
    const double w = one_start(*x, home, folder, warm_cache);
    if (c < 0 || w < 0) return 1;
    cold.push_back(c);
    warm.push_back(w);
    for (const auto& [name, ms] : g_phases) phases[name].push_back(ms);
    const double ws = one_start(*x, home, folder, warm_cache, {}, shader_cache);
    if (ws < 0) return 1;
    warm_shaders.push_back(ws);
    const auto f = bench::floor_first_frame(x->display(), home.path() / "floor-frame");
    if (!f) {
      std::fprintf(stderr, "the floor program did not run\n");
      return 1;
    }
    floor.push_back(*f);
    if (other) {
      qmgui::TempDir other_empty;
      const double oc = one_start(*x, home, folder, other_empty.path(), other);
      const double ow = one_start(*x, home, folder, other_warm_cache, other);
      if (oc < 0 || ow < 0) return 1;
      other_cold.push_back(oc);
      other_warm.push_back(ow);
    }
  }
  std::printf("exec to first drawn frame, %d cards, %d runs (median / min / max, ms), Mesa's shader cache off\n",
              cards, runs);
  std::printf("  cold atlas cache: %7.0f / %7.0f / %7.0f\n", median(cold), *std::min_element(cold.begin(), cold.end()),
              *std::max_element(cold.begin(), cold.end()));
  std::printf("  warm atlas cache: %7.0f / %7.0f / %7.0f\n", median(warm), *std::min_element(warm.begin(), warm.end()),
              *std::max_element(warm.begin(), warm.end()));
  std::printf("  floor (SDL2+GL window, one cleared frame): %7.1f / %7.1f / %7.1f\n", median(floor),
              *std::min_element(floor.begin(), floor.end()), *std::max_element(floor.begin(), floor.end()));
  std::printf("  ratio to the floor (medians): cold %.2fx, warm %.2fx   (target <= 2x)\n", median(cold) / median(floor),
              median(warm) / median(floor));
  std::printf("  warm, with Mesa's shader cache kept as on a user's computer: %.0f, %.2fx the floor\n",
              median(warm_shaders), median(warm_shaders) / median(floor));
  if (other)
    std::printf("  %s: cold %.0f (%.2fx), warm %.0f (%.2fx)\n", other->c_str(), median(other_cold),
                median(other_cold) / median(floor), median(other_warm), median(other_warm) / median(floor));
  std::printf("  phases of the warm start, ms since exec (median):");
  for (const char* name : {"main", "window", "renderer", "app", "first-built", "first-rendered", "first-frame"})
    if (auto it = phases.find(name); it != phases.end()) std::printf("  %s %.1f", name, median(it->second));
  std::printf("\n");
  return 0;
}
