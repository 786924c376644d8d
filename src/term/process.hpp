#pragma once
// Ending a terminal's processes. The shell leads its own session; the jobs it
// starts may sit in other process groups of that session (job control), so
// stopping a card signals every process of the session, not only the shell.
#include <sys/types.h>

#include <optional>

namespace term {

// The status a user reads: the exit code, or 128 + the signal number for a
// process that a signal ended (as shells report it).
int exit_code_from_wait_status(int wait_status);

// Reaps `pid` without waiting; its exit code once it has ended.
std::optional<int> try_reap(pid_t pid);

// Sends `sig` to the process group `sid`, to the terminal's foreground group
// (when `tty_fd` is open) and to every process whose session is `sid`.
void signal_session(pid_t sid, int tty_fd, int sig);

// Ends the session led by `pid`: a hang-up first, so shells and editors can
// save their state, then, after a short grace, SIGKILL for what is left. The
// leader is reaped here when `reaped` is false (handing it to this module's
// one reaper thread if it has not died yet), so no zombie remains.
void end_session(pid_t pid, int tty_fd, bool reaped);
// Waits until every leader handed to the reaper has been reaped.
void wait_for_killed();

}  // namespace term
