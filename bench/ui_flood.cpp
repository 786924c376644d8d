// Frame rate of the real window while a terminal card floods: starts
// quillmesh under Xvfb, opens a new terminal (Ctrl+Shift+T), runs `yes` in
// it and counts the frames drawn over a few seconds through the test pipe.
// The terminal pump is bounded by time, so the window should keep drawing
// at full rate while the program waits for its queue.
//   bench_ui_flood [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "gui/harness.hpp"

using qmgui::cpu_seconds;

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  auto x = qmgui::Xvfb::start();
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  qmgui::TempDir home;
  auto prefs = home.path() / ".local/share/Quillmesh/prefs.json";
  std::filesystem::create_directories(prefs.parent_path());
  std::ofstream(prefs) << R"({"auto_updates": false})";
  qmgui::Options o;
  o.home = home.path();
  auto app = qmgui::Program::start(x.get(), o);
  auto st = app->state();
  auto id = app->window_id();
  if (!st || !id) {
    std::fprintf(stderr, "quillmesh did not start: %s\n", app->stderr_text().c_str());
    return 1;
  }
  const std::size_t cards = (*st)["pages"][0]["nodes"].size();
  qmgui::run_tool(*x, {"xdotool", "windowactivate", "--sync", *id});
  qmgui::run_tool(*x, {"xdotool", "key", "--window", *id, "ctrl+shift+t"});
  if (!qmgui::eventually([&] {
        auto s = app->state();
        return s && (*s)["pages"][0]["nodes"].size() > cards;
      })) {
    std::fprintf(stderr, "no new terminal card\n");
    return 1;
  }
  std::this_thread::sleep_for(1500ms);  // the shell's start-up
  qmgui::run_tool(*x, {"xdotool", "type", "--window", *id, "yes"});
  qmgui::run_tool(*x, {"xdotool", "key", "--window", *id, "Return"});
  std::this_thread::sleep_for(2s);  // the flood is under way
  auto s0 = app->state();
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds(app->pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto s1 = app->state();
  const double c1 = cpu_seconds(app->pid());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!s0 || !s1) {
    std::fprintf(stderr, "no state: %s\n", app->stderr_text().c_str());
    return 1;
  }
  const long frames = long((*s1)["frames"].get<long>() - (*s0)["frames"].get<long>());
  app->screenshot("bench-ui-flood.png");
  std::printf("frames under `yes` in a terminal card: %ld in %.1f s = %.1f frames per second (target >= 30)\n",
              frames, elapsed, double(frames) / elapsed);
  // On a machine shared with other work the window may not get a whole core:
  // the CPU time per frame tells what the rate would be with one.
  if (frames > 0 && c1 > c0)
    std::printf("the window's CPU time: %.2f s, %.1f ms a frame (%.0f frames per CPU second)\n", c1 - c0,
                1000.0 * (c1 - c0) / double(frames), double(frames) / (c1 - c0));
  app->send("quit");
  app->wait_exit();
  return 0;
}
