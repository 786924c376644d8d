#include "platform/open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "base/reaper.hpp"

extern char** environ;

namespace platform {

namespace {

// The openers still running, all reaped by one thread, which is joined when
// the program exits.
base::Reaper& openers() {
  static base::Reaper reaper("qm-openers");
  return reaper;
}

// Starts xdg-open on the target and reaps it in the background, telling
// `exited` (when given) whether it ended well; the spawn's error number, 0
// when it started.
int spawn_open(const std::string& target, std::function<void(bool)> exited = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string prog = "xdg-open", arg = target;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return rc;
  // Reaped in the background so no zombie is left behind.
  if (exited)
    openers().watch(pid, [exited = std::move(exited)](int st) { exited(WIFEXITED(st) && WEXITSTATUS(st) == 0); });
  else
    openers().watch(pid);
  return 0;
}

// The xdg-open that a PATH search finds, empty when there is none.
std::string find_opener() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / "xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Starts xdg-open on the target with nobody waiting for it: a short-lived
// child forks the opener and ends at once, so it is reaped here right away
// and the opener, left to init, is reaped there. Nothing here waits on it. Only
// async-signal-safe calls run between fork and exec, as the process has other
// threads. False when the opener could not be started.
bool spawn_unwatched(const std::string& opener, const std::string& target) {
  std::string prog = opener, arg = target;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  char** env = environ;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (null_fd > 2) ::close(null_fd);
      }
      ::execve(argv[0], argv, env);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  int st = 0;
  pid_t rc = 0;
  while ((rc = ::waitpid(child, &st, 0)) < 0 && errno == EINTR) {
  }
  return rc == child && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

base::Status open(const std::string& target) {
  // A target that starts with "-" would read as an option.
  if (target.empty() || target.front() == '-') return base::fail(base::ErrorKind::Invalid, "Nothing to open.");
  const std::string opener = find_opener();
  if (opener.empty()) return base::fail(base::ErrorKind::Unavailable, "Couldn't open it: xdg-open isn't installed.");
  if (!spawn_unwatched(opener, target)) return base::fail(base::ErrorKind::Unavailable, "Couldn't open it: xdg-open didn't start.");
  return {};
}

void open_reporting(const std::string& target, std::function<void(base::Status)> done) {
  if (target.empty() || target.front() == '-') {
    done(base::fail(base::ErrorKind::Invalid, "Nothing to open."));
    return;
  }
  auto shared = std::make_shared<std::function<void(base::Status)>>(std::move(done));
  const int rc = spawn_open(target, [shared](bool ok) {
    (*shared)(ok ? base::Status{} : base::fail(base::ErrorKind::Unavailable, std::string(kNoFileManager)));
  });
  if (rc != 0) (*shared)(base::fail(base::ErrorKind::Unavailable, std::string(kNoFileManager)));
}

base::Status open_url(const std::string& url, std::function<void(bool)> exited) {
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return base::fail(base::ErrorKind::Invalid, "not a web address");
  if (int rc = spawn_open(url, std::move(exited)); rc != 0) return base::fail(base::ErrorKind::Unavailable, std::strerror(rc));
  return {};
}

}  // namespace platform
