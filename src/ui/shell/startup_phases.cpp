/*
 * Appends one line per mark, opening and closing the file each time, so marks already made are in
 * it even if the program dies later.
 */
#include "ui/shell/startup_phases.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace ui {

void mark_startup_phase(const char* name) {
  static const char* const path = std::getenv("QM_STARTUP_PHASES");
  if (!path || !*path) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %lld\n", name, static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fclose(f);
  }
}

}  // namespace ui
