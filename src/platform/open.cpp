#include "platform/open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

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
  std::thread([pid, exited = std::move(exited)] {
    int st = 0;
    int rc = 0;
    while ((rc = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    if (exited) exited(rc == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }).detach();
  return 0;
}

}  // namespace

base::Status open(const std::string& target) {
  // A target that starts with "-" would read as an option.
  if (target.empty() || target.front() == '-') return base::fail(base::ErrorKind::Invalid, "Nothing to open.");
  if (spawn_open(target) != 0) return base::fail(base::ErrorKind::Unavailable, "Couldn't open it: xdg-open isn't installed.");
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
