/*
 * Shows file and folder choosers by running zenity as a child process and reading the path it
 * prints. The two pickers just build argument lists; run_chooser spawns the child, drains its
 * output, reaps it and sorts the outcome into a path, an empty optional or an error. The calling
 * thread is blocked until the dialog closes.
 */
#include "platform/dialog.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace platform::dialog {

namespace {

// Runs zenity (the whole argument list) and
// reads the chosen path. `what` names the dialog in messages ("folder picker").
base::Result<std::optional<std::filesystem::path>> run_chooser(std::vector<std::string> argv, const std::string& what) {
  // Close-on-exec keeps the pipe's original descriptors out of zenity; the copy that dup2 makes on
  // its standard output stays open.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return base::fail(base::ErrorKind::Io, "Couldn't open the " + what + ".");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers refer into argv, which the function owns by value and leaves unchanged until the
  // spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "zenity", &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return base::fail(base::ErrorKind::Unavailable,
                      what == "folder picker"
                          ? std::string("Couldn't open the folder picker: zenity isn't installed. Open a folder with --dir instead.")
                          : "Couldn't open the " + what + ": zenity isn't installed.");
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  // Reads to end of file before waiting for the child, which could otherwise block on a full pipe
  // and never exit. Closing the parent's write end above is what lets end of file arrive.
  while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Past 64 KiB the output is still read but thrown away, so the child can finish writing.
    if (text.size() < (1u << 16)) text.append(buf, std::size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // zenity: 0 chosen, 1 cancelled (or no display), anything else failed.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return std::optional<std::filesystem::path>();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return base::fail(base::ErrorKind::Unavailable, "Couldn't open the " + what + ".");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A successful exit that printed no path is treated like a cancelled dialog.
  if (text.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(text));
}

}  // namespace

base::Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title,
                                                               const std::filesystem::path& start) {
  // The start folder ends with "/" so zenity opens inside it.
  return run_chooser({"zenity", "--file-selection", "--directory", "--title=" + title,
                      "--filename=" + start.string() + "/"},
                     "folder picker");
}

base::Result<std::optional<std::filesystem::path>> pick_file(const std::string& title, const std::string& filter_name,
                                                             const std::string& extension) {
  // With the name "Images" and the extension "png", the filter reads "Images | *.png"; the
  // extension is passed without its dot.
  return run_chooser({"zenity", "--file-selection", "--title=" + title,
                      "--file-filter=" + filter_name + " | *." + extension},
                     "file dialog");
}

}  // namespace platform::dialog
