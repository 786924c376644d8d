#include "term/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/reaper.hpp"

namespace term {
namespace {

// The session id of process `pid`, from /proc/<pid>/stat (field 6, after the
// command name in parentheses, which may itself hold spaces or parentheses).
std::optional<pid_t> session_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = 0;
  char* p = std::strrchr(buf, ')');
  if (!p) return std::nullopt;
  // ") S ppid pgrp session"
  char state;
  int ppid, pgrp, session;
  if (std::sscanf(p + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) return std::nullopt;
  return pid_t(session);
}

// The killed children that outlived their SIGKILL for a moment, all reaped
// by one thread, which is joined when the program exits.
base::Reaper& killed() {
  static base::Reaper reaper("qm-term-reaper");
  return reaper;
}

void signal_session_members(pid_t sid, int sig) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != 0 || pid <= 0) continue;
    if (session_of(pid_t(pid)) == sid) ::kill(pid_t(pid), sig);
  }
  ::closedir(dir);
}

}  // namespace

int exit_code_from_wait_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<int> try_reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return exit_code_from_wait_status(status);
  return std::nullopt;
}

void signal_session(pid_t sid, int tty_fd, int sig) {
  if (sid <= 0) return;
  ::kill(-sid, sig);
  if (tty_fd >= 0) {
    pid_t fg = ::tcgetpgrp(tty_fd);
    if (fg > 0 && fg != sid) ::kill(-fg, sig);
  }
  signal_session_members(sid, sig);
}

void end_session(pid_t pid, int tty_fd, bool reaped) {
  if (pid <= 0) return;
  signal_session(pid, tty_fd, SIGHUP);
  signal_session(pid, tty_fd, SIGCONT);
  // A short grace: most programs end on the hang-up within a millisecond or two.
  using namespace std::chrono;
  auto deadline = steady_clock::now() + milliseconds(20);
  while (!reaped && steady_clock::now() < deadline) {
    if (try_reap(pid)) {
      reaped = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  // Whatever ignored the hang-up (or outlived the shell) ends now.
  signal_session(pid, tty_fd, SIGKILL);
  if (reaped || try_reap(pid)) return;
  // Killed but not yet gone (e.g. in an uninterruptible wait): reaped off the
  // GUI thread so no zombie stays behind.
  killed().watch(pid);
}

void wait_for_killed() { killed().wait_idle(); }

}  // namespace term
