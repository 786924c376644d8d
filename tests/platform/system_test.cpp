// System information and the login shell's PATH probe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/login_shell.hpp"
#include "platform/sysinfo.hpp"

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
