// System information and the login shell's PATH probe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/login_shell.hpp"
#include "platform/open.hpp"
#include "platform/sysinfo.hpp"
#include "threads_named.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Sysinfo, EnvFileValues) {
  using platform::sysinfo::env_file_value;
  std::string text =
      "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=12\nPRETTY_NAME='Debian 12 (bookworm)'\n"
      "ESCAPED=\"a \\\"b\\\" c\"\n  SPACED = x\nPRETTY_HOSTNAME=Ada's\\ laptop\n";
  EXPECT_EQ(env_file_value(text, "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(env_file_value(text, "VERSION_ID"), "12");
  EXPECT_EQ(env_file_value(text, "PRETTY_NAME"), "Debian 12 (bookworm)");
  EXPECT_EQ(env_file_value(text, "ESCAPED"), "a \"b\" c");
  EXPECT_EQ(env_file_value(text, "MISSING"), "");
  EXPECT_EQ(env_file_value("A=1\nA=2\n", "A"), "2");
}

TEST(Sysinfo, ValuesAreNeverEmpty) {
  EXPECT_FALSE(platform::sysinfo::machine_name().empty());
  EXPECT_FALSE(platform::sysinfo::os_version().empty());
  EXPECT_FALSE(platform::sysinfo::arch().empty());
}

// A shell stand-in: a script run as `script -ilc COMMAND`.
struct FakeShell {
  fs::path path;
  explicit FakeShell(const std::string& body) {
    char tmpl[] = "/tmp/qm-shell-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path = tmpl;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }
  ~FakeShell() { fs::remove(path); }
};

TEST(LoginShell, ProbeTakesTheMarkedValue) {
  // Start-up files that talk on standard output do not end up in the value.
  FakeShell chatty("echo 'Welcome back!'\nPATH=/opt/tools/bin:/usr/bin\nexec /bin/sh -c \"$2\"\n");
  EXPECT_EQ(platform::login_shell::probe_path(chatty.path, 3s), "/opt/tools/bin:/usr/bin");
}

TEST(LoginShell, ProbeFailures) {
  FakeShell failing("exit 3\n");
  EXPECT_EQ(platform::login_shell::probe_path(failing.path, 3s), std::nullopt);
  EXPECT_EQ(platform::login_shell::probe_path("/nonexistent/shell", 3s), std::nullopt);
  FakeShell unmarked("echo /usr/bin\n");
  EXPECT_EQ(platform::login_shell::probe_path(unmarked.path, 3s), std::nullopt);
  FakeShell slow("sleep 30\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::login_shell::probe_path(slow.path, 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // A shell that leaves something behind holding its output does not hold up the probe.
  FakeShell lingering("(sleep 30 &)\nexec /bin/sh -c \"$2\"\n");
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::login_shell::probe_path(lingering.path, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(LoginShell, ShellFallsBackToTheAccountEntry) {
  const char* saved = std::getenv("SHELL");
  std::string keep = saved ? saved : "";
  unsetenv("SHELL");
  std::string shell = platform::login_shell::shell();
  if (saved) setenv("SHELL", keep.c_str(), 1);
  EXPECT_FALSE(shell.empty());
  EXPECT_EQ(shell.front(), '/');
}

}  // namespace

namespace {

// Opens a folder with a stand-in xdg-open that ends with `exit_code` (or with
// no xdg-open at all) and returns what the opener reported.
base::Status open_with_opener(std::optional<int> exit_code) {
  char tmpl[] = "/tmp/qm-opener-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  if (exit_code) {
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\nexit " << *exit_code << "\n";
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  }
  const char* saved = std::getenv("PATH");
  const std::string keep = saved ? saved : "";
  setenv("PATH", dir.c_str(), 1);
  std::promise<base::Status> told;
  platform::open_reporting("/tmp", [&told](base::Status s) { told.set_value(std::move(s)); });
  setenv("PATH", keep.c_str(), 1);
  base::Status got = told.get_future().get();
  fs::remove_all(dir);
  return got;
}

}  // namespace

// A folder that no file manager opened is reported, whether the opener is
// missing or found no handler; one that opened is not.
TEST(OpenReporting, SaysWhenNothingOpenedTheFolder) {
  EXPECT_TRUE(open_with_opener(0));
  for (std::optional<int> code : {std::optional<int>(3), std::optional<int>(4), std::optional<int>()}) {
    base::Status s = open_with_opener(code);
    ASSERT_FALSE(s) << (code ? *code : -1);
    EXPECT_EQ(s.error().message, platform::kNoFileManager);
  }
  std::promise<base::Status> told;
  platform::open_reporting("-rf", [&told](base::Status s) { told.set_value(std::move(s)); });
  EXPECT_FALSE(told.get_future().get());
}

using test_support::threads_named;

// Openers started together are each reported on their own, all by the one
// thread that reaps them, and none is left for this process to reap.
TEST(OpenReporting, OpenersShareOneReaperAndLeaveNoChild) {
  char tmpl[] = "/tmp/qm-opener-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\ncase \"$1\" in *none*) exit 3;; esac\nexit 0\n";
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const char* saved = std::getenv("PATH");
  const std::string keep = saved ? saved : "";
  setenv("PATH", dir.c_str(), 1);
  const std::vector<std::pair<std::string, bool>> cases{{"/tmp/one", true}, {"/tmp/none", false}, {"/tmp/two", true}};
  std::vector<std::promise<base::Status>> told(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    platform::open_reporting(cases[i].first, [&told, i](base::Status s) { told[i].set_value(std::move(s)); });
  setenv("PATH", keep.c_str(), 1);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(bool(told[i].get_future().get()), cases[i].second) << i;
  EXPECT_EQ(threads_named("qm-openers"), 1u);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  fs::remove_all(dir);
}

namespace {

std::size_t thread_count() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

}  // namespace

// A plain open leaves nothing behind in this process: no thread waits on the
// opener and no child of ours is left to reap, yet the opener runs with the
// target; without an opener on PATH it says so.
TEST(Open, StartsTheOpenerWithNothingLeftToReap) {
  char tmpl[] = "/tmp/qm-opener-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path said = dir / "said";
  ASSERT_EQ(mkfifo(said.c_str(), 0600), 0);
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << said.string() << "'\n";
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const char* saved = std::getenv("PATH");
  const std::string keep = saved ? saved : "";
  setenv("PATH", dir.c_str(), 1);
  const std::size_t threads = thread_count();
  base::Status opened = platform::open("/tmp/some folder");
  const std::size_t threads_after = thread_count();
  errno = 0;
  const pid_t left = waitpid(-1, nullptr, WNOHANG);
  const int left_errno = errno;
  std::string got;
  if (opened) std::getline(std::ifstream(said), got);  // blocks until the opener writes
  fs::remove(dir / "xdg-open");
  base::Status missing = platform::open("/tmp");
  setenv("PATH", keep.c_str(), 1);
  fs::remove_all(dir);

  ASSERT_TRUE(opened);
  EXPECT_EQ(threads_after, threads);
  EXPECT_EQ(left, -1);
  EXPECT_EQ(left_errno, ECHILD);
  EXPECT_EQ(got, "/tmp/some folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::ErrorKind::Unavailable);
}
