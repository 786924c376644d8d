// Idle CPU of the real window: starts quillmesh under Xvfb on an empty
// folder, lets it settle (the starter terminal's prompt, the font atlas),
// takes the keyboard focus away (faces animate while the window has it) or,
// with "focused", gives the window the keyboard focus, then prints the CPU
// time it used over 30 s (user + system, from /proc) and the frames it drew.
// An idle window should use next to none: an idle xterm uses 0 %; the target
// is at most 2 % of a core, focused or not.
//   bench_ui_idle [seconds] [auto] [focused] [program=PATH]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "gui/harness.hpp"

using qmgui::cpu_seconds;

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  auto x = qmgui::Xvfb::start();
  if (!x) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  qmgui::TempDir home;
  // "auto" as the second argument keeps automatic update checks on: the
  // frame then wakes every 5 s to see whether a check is due.
  bool automatic = false, focused = false;
  std::optional<std::filesystem::path> program;  // another build's, to compare
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    automatic = automatic || a == "auto";
    focused = focused || a == "focused";
    if (a.starts_with("program=")) program = std::filesystem::absolute(a.substr(8));
  }
  if (!automatic) {
    auto prefs = home.path() / ".local/share/Quillmesh/prefs.json";
    std::filesystem::create_directories(prefs.parent_path());
    std::ofstream(prefs) << R"({"auto_updates": false})";
  }
  qmgui::Options o;
  o.home = home.path();
  o.program = program;
  auto app = qmgui::Program::start(x.get(), o);
  if (!app->state()) {
    std::fprintf(stderr, "quillmesh did not start: %s\n", app->stderr_text().c_str());
    return 1;
  }
  const bool settled = qmgui::eventually(
      [&] {
        auto s = app->state();
        if (!s || (*s)["fonts"]["building"].get<bool>() || (*s)["fonts"]["pending"].get<int>() != 0) return false;
        for (const auto& [id, term] : (*s)["terms"].items())
          for (const auto& row : term["rows"])
            if (!row.get<std::string>().empty()) return true;
        return false;
      },
      std::chrono::seconds(60));
  if (!settled) std::fprintf(stderr, "the window did not settle; measuring anyway\n");
  if (focused) {
    const auto id = app->window_id();
    if (!id || qmgui::run_tool(*x, {"xdotool", "windowfocus", "--sync", *id}).first != 0)
      std::fprintf(stderr, "could not give the window the focus\n");
  } else if (!qmgui::drop_focus(*x)) {
    std::fprintf(stderr, "could not take the focus away\n");
  }
  // A terminal asks for frames for 1.2 s after its last output, and the
  // autosave collects its writer 2 s after a save.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  auto s0 = app->state();
  // The state report itself makes the window draw a frame after it: the
  // harness's own frame, left out of the figure.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double a = cpu_seconds(app->pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double b = cpu_seconds(app->pid());
  auto s1 = app->state();
  // The reports draw frames of their own: the last one, and one or two after
  // the first (before the CPU time is read).
  long frames = s0 && s1 ? long((*s1)["frames"].get<long>() - (*s0)["frames"].get<long>()) : -1;
  std::printf("idle CPU, window %s, over %d s: %.3f s (%.2f %% of a core; target <= 2 %%); %ld frames between the "
              "two state reports, 2-3 of them the reports' own\n",
              focused ? "focused" : "unfocused", seconds, b - a, 100.0 * (b - a) / seconds, frames);
  app->send("quit");
  app->wait_exit();
  return 0;
}
