#pragma once
// Opens a URL, a file or a folder with the desktop's handler (xdg-open),
// without a shell and without waiting for it.
#include <string>

#include "base/error.hpp"

namespace platform {

base::Status open(const std::string& target);

}  // namespace platform
