#include "platform/login_shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace platform::login_shell {
namespace {

constexpr std::string_view kBegin = "__QM_PATH_BEGIN__";
constexpr std::string_view kEnd = "__QM_PATH_END__";
constexpr std::size_t kMaxOutput = 1u << 20;  // start-up chatter beyond this is dropped

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// The value between the last begin marker and the end marker after it.
std::optional<std::string> marked_value(std::string_view out) {
  auto b = out.rfind(kBegin);
  if (b == std::string_view::npos) return std::nullopt;
  auto start = b + kBegin.size();
  auto e = out.find(kEnd, start);
  if (e == std::string_view::npos) return std::nullopt;
  return trim(out.substr(start, e - start));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::string shell() {
  if (const char* s = std::getenv("SHELL"); s && *s) return s;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

std::optional<std::string> probe_path(const std::string& shell_path,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end{fds[0]};
  Fd write_end{fds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string command = "printf '%s%s%s' " + std::string(kBegin) + " \"$PATH\" " + std::string(kEnd);
  std::string arg0 = shell_path;
  std::string arg1 = "-ilc";
  char* argv[] = {arg0.data(), arg1.data(), command.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, shell_path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(write_end.fd);
  write_end.fd = -1;
  if (rc != 0) return std::nullopt;

  std::string out;
  int status = 0;
  bool exited = false, eof = false, timed_out = false;
  while (!(exited && eof)) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    if (!eof) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      struct pollfd p {read_end.fd, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
      if (n > 0) {
        char buf[4096];
        ssize_t got = read(read_end.fd, buf, sizeof buf);
        if (got > 0) {
          if (out.size() < kMaxOutput) out.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          eof = true;
        }
      }
    }
    if (!exited) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
        // Whatever the shell wrote is in the pipe now; something it started
        // may still hold the pipe open, so stop at the first empty read.
        int flags = fcntl(read_end.fd, F_GETFL);
        fcntl(read_end.fd, F_SETFL, flags | O_NONBLOCK);
        for (;;) {
          char buf[4096];
          ssize_t got = read(read_end.fd, buf, sizeof buf);
          if (got > 0) {
            if (out.size() < kMaxOutput) out.append(buf, static_cast<std::size_t>(got));
            continue;
          }
          if (got < 0 && errno == EINTR) continue;
          break;
        }
        eof = true;
      } else if (w < 0 && errno != EINTR) {
        return std::nullopt;
      } else if (eof) {
        poll(nullptr, 0, 10);  // output closed, shell still running: wait a little
      }
    }
  }
  if (timed_out) {
    kill(-pid, SIGKILL);
    if (!exited) waitpid(pid, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  auto value = marked_value(out);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

const std::string& login_path() {
  static const std::string value = [] {
    std::string fallback;
    if (const char* p = std::getenv("PATH")) fallback = p;
    auto probed = probe_path(shell(), std::chrono::seconds(3));
    return probed ? *probed : fallback;
  }();
  return value;
}

}  // namespace platform::login_shell
