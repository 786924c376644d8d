/*
 * Provides one shared clock, constructed on first use and never replaced.
 */
#include "base/clock.hpp"

namespace base {
const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}
}  // namespace base
