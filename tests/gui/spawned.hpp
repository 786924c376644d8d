#pragma once
// Another program run beside the one under test (a reference terminal, say):
// found on the PATH, started with the current environment, ended with
// SIGTERM when it goes out of scope.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace qmgui {

// A program on the PATH, or an empty path.
inline std::filesystem::path on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0)
      return p;
  }
  return {};
}

class Spawned {
public:
  explicit Spawned(std::vector<std::string> argv) {
    std::vector<char *> c;
    for (auto &a : argv)
      c.push_back(a.data());
    c.push_back(nullptr);
    if (argv.empty() ||
        posix_spawn(&pid_, c[0], nullptr, nullptr, c.data(), environ) != 0)
      pid_ = -1;
  }
  Spawned(const Spawned &) = delete;
  Spawned &operator=(const Spawned &) = delete;
  ~Spawned() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  bool running() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
      pid_ = -1;
    return pid_ > 0;
  }

private:
  pid_t pid_ = -1;
};

} // namespace qmgui
