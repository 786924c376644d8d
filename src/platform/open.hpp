#pragma once
// Opens a URL, a file or a folder with the desktop's handler (xdg-open),
// without a shell and without waiting for it.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform {

base::Status open(const std::string& target);
inline constexpr std::string_view kNoFileManager = "Couldn't open a file manager for this folder.";
// Like `open`, and tells `done` once the opener has ended whether something
// opened it: xdg-open ends with an error when it finds no handler. `done`
// runs on the thread that reaps every opener (or at once when nothing could
// start); that thread is joined when the program exits.
void open_reporting(const std::string& target, std::function<void(base::Status)> done);

// A web address in the browser; the error is the system's own text (why the
// opener could not start). `exited`, when given, learns on the openers'
// reaper thread whether it ended well (a browser came up).
base::Status open_url(const std::string& url, std::function<void(bool)> exited = {});

}  // namespace platform
