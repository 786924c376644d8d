#pragma once
// Opens a URL, a file or a folder with the desktop's handler (xdg-open),
// without a shell and without waiting for it.
#include <string>

#include "base/error.hpp"

namespace platform {

base::Status open(const std::string& target);
// A web address in the browser; the error is the system's own text (why the
// opener could not start).
base::Status open_url(const std::string& url);

}  // namespace platform
