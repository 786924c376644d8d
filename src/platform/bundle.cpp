/*
 * Finds out where the running application lives and whether it can be replaced, reads single
 * values from its Info.plist, and launches programs that outlive the caller. locate_running
 * resolves the process's own path and leaves the layout and file-system checks to locate, whose
 * refusals are sentences for the user. The launch uses two forks and a close-on-exec pipe, so the
 * caller learns of a failed exec without waiting for the program to end.
 */
#include "platform/bundle.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file.hpp"
#include "base/hex.hpp"

namespace platform::bundle {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxInfoPlist = 1u << 20;

std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A plain name with an extension of exactly "app" ("x.app", not ".app").
bool is_app_name(const std::string& name) {
  // The last dot decides: "my.tool.app" passes, while ".app" (dot at 0) and "x.APP" don't.
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "app";
}

}  // namespace

std::optional<std::string> plist(const fs::path& bundle, std::string_view key) {
  auto data = base::read_file(bundle / kInfoPlist, kMaxInfoPlist);
  if (!data || data->empty()) return std::nullopt;
  // Stays null when parsing fails, which the check on root below turns into "nothing".
  plist_t raw = nullptr;
  plist_from_memory(data->data(), static_cast<std::uint32_t>(data->size()), &raw);
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  std::string k(key);
  // The node belongs to root and must not be freed by itself; each case copies the value out
  // before root goes away.
  plist_t node = plist_dict_get_item(root.get(), k.c_str());
  if (!node) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      if (!s) return std::nullopt;
      std::string out = trim(s);
      // libplist allocates the string for the caller, so it is released here once trim has copied
      // it.
      std::free(s);
      return out;
    }
    case PLIST_UINT: {
      std::uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return std::to_string(v);
    }
    case PLIST_BOOLEAN: {
      std::uint8_t v = 0;
      plist_get_bool_val(node, &v);
      return std::string(v ? "true" : "false");
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      // 17 significant digits preserve a double exactly, at the price of forms such as
      // 0.10000000000000001 for 0.1.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v);
      return std::string(buf);
    }
    default:
      return std::nullopt;
  }
}

std::expected<fs::path, std::string> locate(const fs::path& executable) {
  auto not_installed = [] { return std::unexpected(std::string(kNotInstalled)); };
  std::error_code ec;
  // Symbolic links are resolved first, so starting the program through a link elsewhere still
  // leads to the real bundle.
  fs::path exe = fs::canonical(executable, ec);
  if (ec || exe.empty()) return not_installed();
  // Walks up from the file: "/opt/x.app/Contents/MacOS/quillmesh" gives MacOS, then Contents, then
  // "/opt/x.app", which is the result.
  fs::path macos = exe.parent_path();
  fs::path contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return not_installed();
  fs::path app = contents.parent_path();
  if (app == contents || app.empty() || !is_app_name(app.filename().string())) return not_installed();
  // A copy on a read-only or in-memory file system (a mounted image, a
  // scratch folder) would lose its update or cannot take one.
  struct statvfs vfs {};
  // Refuses only on a positive finding: if the query itself fails, the copy isn't rejected for it.
  // The same holds for the statfs check below.
  if (::statvfs(app.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return std::unexpected(std::string(kMoveToApplications));
  struct statfs sfs {};
  if (::statfs(app.c_str(), &sfs) == 0 &&
      (sfs.f_type == TMPFS_MAGIC || sfs.f_type == static_cast<decltype(sfs.f_type)>(RAMFS_MAGIC)))
    return std::unexpected(std::string(kMoveToApplications));
  return app;
}

std::expected<fs::path, std::string> locate_running() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(std::string(kNotInstalled));
  return locate(exe);
}

std::optional<fs::path> update_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / kProduct / "updates";
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) return std::nullopt;
  return fs::path(home) / ".cache" / kProduct / "updates";
}

std::string hex(std::span<const std::uint8_t, 32> digest) {
  return base::to_hex(std::span<const std::uint8_t>(digest.data(), digest.size()));
}

base::Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
    return base::fail(base::ErrorKind::Invalid, "The program to start needs an absolute path.");
  // Everything the children use is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<char*> args;
  // The pointers borrow argv's strings, which stay alive through the fork; execv needs the closing
  // null pointer.
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  // Close-on-exec carries the result: a successful exec closes the write end and the reader sees
  // end of file, while a failure sends errno through it.
  if (::pipe2(report, O_CLOEXEC) != 0) return base::fail(base::ErrorKind::Io, "Couldn't start the program.");
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return base::fail(base::ErrorKind::Io, "Couldn't start the program.");
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    // The second fork comes after setsid, so the program isn't the session's leader and can't
    // acquire a controlling terminal by opening one.
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int err = errno;
        (void)!::write(report[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    // The signal mask and ignored signals survive exec, so the program would otherwise inherit
    // this process's settings.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // If /dev/null itself landed on 0, 1 or 2, it is one of the standard streams and has to stay
      // open.
      if (null > 2) ::close(null);
    }
    ::execv(args[0], args.data());
    int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the intermediate process, which exits straight after its fork, so this wait is short.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  // Blocks until the exec has succeeded or failed. The parent's own write end had to be closed
  // first, or end of file would never come.
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) return base::fail(base::ErrorKind::Io, std::string("Couldn't start the program: ") + std::strerror(err));
  return {};
}

}  // namespace platform::bundle
