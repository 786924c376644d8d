// The entry point: runs the interface and reports why it could not start.
#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/shell/run.hpp"
#include "ui/shell/startup_phases.hpp"

int main(int argc, char** argv) {
  ui::mark_startup_phase("main");  // after the loader and static initialisers
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto r = ui::run(std::move(args)); !r) {
    fmt::print(stderr, "quillmesh: {}\n", r.error().message);
    return 1;
  }
  return 0;
}
