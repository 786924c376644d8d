#pragma once
// The window shell: opens the one window, prepares the GUI context, builds
// App and runs the event loop until the window closes.
#include <string>
#include <vector>

#include "base/error.hpp"

namespace ui {

// Returns an error only when the shell cannot start (no window, no renderer).
base::Status run(std::vector<std::string> args);

}  // namespace ui
