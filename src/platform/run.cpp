/*
 * Starts a program with its standard output on a pipe, collects what it writes and waits for it to
 * exit, all against one deadline; a separate lookup finds programs in a PATH-style list. The
 * child's descriptors, signal state, arguments and environment are prepared first. One loop then
 * alternates between a short poll of the pipe and a waitpid that doesn't block. It ends once the
 * output is finished and the child is gone, or when the deadline passes and the child's process
 * group is killed.
 */
#include "platform/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform::run {
namespace {

// Closes its descriptor when it goes out of scope, so the early returns in capture leak neither
// pipe end. It must not be copied: both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// Appends what still fits: with a cap of 10 and 8 bytes held, a 5-byte chunk adds 2. The size test
// also keeps the unsigned subtraction from wrapping.
void keep(std::string& out, const char* buf, std::size_t n, std::size_t cap) {
  if (out.size() < cap) out.append(buf, std::min(n, cap - out.size()));
}

}  // namespace

Outcome capture(const Spec& spec) {
  Outcome o;
  // Taken before the spawn, so the time needed to start the program counts against the limit.
  const auto deadline = std::chrono::steady_clock::now() + spec.limit;
  int fds[2];
  if (spec.argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return o;
  Fd read_end{fds[0]};
  Fd write_end{fds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate on descriptor 1 doesn't inherit close-on-exec, so it outlives the exec while
  // both original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they were added, so this has to follow the dup2, whose source
  // descriptor it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Blocked and ignored signals are inherited across exec; without the reset the program could
  // start deaf to SIGTERM or SIGPIPE.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The new session makes the child's pid its process group id as well, which the kill at the
  // deadline relies on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy;
  std::vector<char*> envp;
  if (spec.env) {
    env_copy = *spec.env;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, spec.program.c_str(), &actions, &attr, argv.data(), spec.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While this process holds a write end, read can't report end of file.
  write_end.reset();
  if (rc != 0) return o;
  o.started = true;

  int status = 0;
  bool exited = false, eof = false;
  char buf[16384];
  while (!(exited && eof)) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      o.timed_out = true;
      break;
    }
    if (!eof) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      struct pollfd p {read_end.fd, POLLIN, 0};
      // At most 50 ms, so the child's exit is noticed even while it prints nothing; at least 1 ms,
      // so a remainder that rounds down to 0 doesn't spin.
      int n = poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 1, 50)));
      if (n > 0) {
        ssize_t got = read(read_end.fd, buf, sizeof buf);
        if (got > 0)
          keep(o.out, buf, std::size_t(got), spec.max_output);
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
          eof = true;
      }
    }
    if (!exited) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
        // What the program wrote is in the pipe now; something it started may
        // still hold the pipe open, so stop at the first empty read.
        int flags = fcntl(read_end.fd, F_GETFL);
        fcntl(read_end.fd, F_SETFL, flags | O_NONBLOCK);
        for (;;) {
          ssize_t got = read(read_end.fd, buf, sizeof buf);
          if (got > 0) {
            keep(o.out, buf, std::size_t(got), spec.max_output);
            continue;
          }
          if (got < 0 && errno == EINTR) continue;
          break;
        }
        eof = true;
      } else if (w < 0 && errno != EINTR) {
        exited = true;  // not our child any more; nothing to wait for
        // Marks the status as unknown, which leaves exit_code empty below.
        status = -1;
      } else if (eof) {
        poll(nullptr, 0, 5);  // output closed, program still running: wait a little
      }
    }
  }
  if (o.timed_out) {
    // The negative pid addresses the whole group. The waitpid that follows reaps the child so no
    // zombie stays behind, and output gathered so far is still returned.
    kill(-pid, SIGKILL);
    if (!exited) waitpid(pid, &status, 0);
    return o;
  }
  if (status != -1 && WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  return o;
}

std::optional<std::string> find_program(const std::string& name, const std::string& path_list) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::size_t start = 0;
  // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14 and the loop ends.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would name a program relative to whatever
    // folder this process happens to be in.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
    struct stat st {};
    // stat follows links, so a link to an executable counts. The regular-file test is needed
    // because X_OK also succeeds on folders that can be entered.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace platform::run
