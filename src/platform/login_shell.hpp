#pragma once
// The user's login shell and the PATH it sets up. Programs started from the
// desktop often get a bare PATH; the login shell's start-up files know where
// the user's tools live.
#include <chrono>
#include <optional>
#include <string>

namespace platform::login_shell {

// SHELL when set and non-empty, else the shell of the user's account entry,
// else "/bin/sh".
std::string shell();

// Runs `shell -ilc <command>` (stdin from /dev/null, in a session of its own
// so an interactive shell cannot take over the terminal) and returns the PATH
// it prints. The value is printed between two markers so that text written by
// the start-up files does not end up in it. Gives nothing when the shell
// cannot start, exits with a status other than 0, prints no marked value, or
// takes longer than `limit` (then the shell and what it started are killed).
std::optional<std::string> probe_path(const std::string& shell_path,
                                      std::chrono::milliseconds limit);

// The login shell's PATH, computed once per process (at most 3 s on the
// first call; concurrent first callers wait for the one computation), else
// this process's PATH, else "".
const std::string& login_path();

}  // namespace platform::login_shell
