// The swap script end to end, with a stand-in for the running application:
// wait, replace, relaunch; roll back when the copy fails the installed
// verifier; give up when the application does not exit; leave a read-only
// folder alone. Then the same through Updates::restart_into, detached.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/file.hpp"
#include "platform/bundle.hpp"
#include "platform/update_swap.hpp"
#include "ui/update/state.hpp"
#include "update/fake_bundle.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pu = platform::update;
using namespace std::chrono_literals;

// A process standing in for the running application, reaped by a thread of
// ours so that it disappears from the process table once it exits. It is
// only ever signalled while it is still ours (running, or exited but not yet
// reaped), never after its id may have gone to another process.
class StandIn {
 public:
  explicit StandIn(const char* seconds) {
    const char* argv[] = {"/bin/sleep", seconds, nullptr};
    if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    reaper_ = std::thread([this] {
      if (pid_ <= 0) return;
      siginfo_t info{};
      ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
      std::lock_guard lock(mu_);
      int st = 0;
      ::waitpid(pid_, &st, 0);
      reaped_ = true;
    });
  }
  ~StandIn() {
    {
      std::lock_guard lock(mu_);
      if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    }
    reaper_.join();
  }
  long pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::mutex mu_;
  bool reaped_ = false;
  std::thread reaper_;
};

int run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string launcher(const std::string& version) {
  return "#!/bin/sh\necho " + version + " >> \"$QM_UPDATE_MARKER\"\n";
}

class SwapTest : public ::testing::Test {
 protected:
  qmtest::TempDir tmp;
  qmtest::TestKey key = qmtest::TestKey::make();
  fs::path parent, app, staged, marker;

  void SetUp() override { place(tmp.path() / "Applications"); }

  // Installs 0.2.1 under `dir` and stages 0.3.0 in a cache beside it.
  void place(const fs::path& dir) {
    parent = dir;
    marker = tmp.path() / "launches.txt";
    ::setenv("QM_UPDATE_MARKER", marker.c_str(), 1);
    qmtest::FakeBundle old_version{qmtest::kIdentifier, "0.2.1", launcher("0.2.1"), true};
    qmtest::FakeBundle new_version{qmtest::kIdentifier, "0.3.0", launcher("0.3.0"), true};
    app = qmtest::make_bundle(parent, old_version, key);
    staged = qmtest::make_bundle(tmp.path() / "cache/0.3.0", new_version, key);
  }

  pu::SwapParams params(long pid) {
    pu::SwapParams p;
    p.pid = pid;
    p.staged = staged;
    p.app = app;
    p.max_waits = 50;
    p.identifier = qmtest::kIdentifier;
    p.version = "0.3.0";
    p.release_key = key.public_hex;
    return p;
  }

  // The launches recorded by the stand-in launcher, waiting up to 20 s for `want` of them.
  std::string launches(std::size_t want = 1) {
    for (int i = 0; i < 2000; ++i) {
      auto text = base::read_file(marker);
      if (text && std::count(text->begin(), text->end(), '\n') >= static_cast<long>(want)) return *text;
      std::this_thread::sleep_for(10ms);
    }
    auto text = base::read_file(marker);
    return text ? *text : std::string();
  }

  std::optional<std::string> installed_version() { return platform::bundle::plist(app, "CFBundleShortVersionString"); }

  void expect_no_leftovers() {
    EXPECT_FALSE(fs::exists(parent / pu::kNewName));
    EXPECT_FALSE(fs::exists(parent / pu::kOldName));
  }
};

TEST_F(SwapTest, WaitsReplacesAndRelaunches) {
  StandIn running("0.3");
  EXPECT_EQ(run_and_wait(pu::swap_argv(params(running.pid()))), 0);
  EXPECT_EQ(installed_version(), "0.3.0");
  EXPECT_TRUE(pu::verify(app, qmtest::kIdentifier, "0.3.0", key.public_key));
  EXPECT_EQ(launches(), "0.3.0\n");
  expect_no_leftovers();
  EXPECT_TRUE(fs::exists(staged));  // the cache keeps its copy
}

TEST_F(SwapTest, RollsBackWhenTheCopyFailsTheCheck) {
  struct Case {
    const char* name;
    std::function<void(pu::SwapParams&)> spoil;
  };
  const Case cases[] = {
      {"changed after staging", [&](pu::SwapParams&) { qmtest::write_text(staged / "Contents/Resources/notes.txt", "x"); }},
      {"other version", [](pu::SwapParams& p) { p.version = "0.3.1"; }},
      {"other identifier", [](pu::SwapParams& p) { p.identifier = "com.example.other"; }},
      {"other key", [&](pu::SwapParams& p) { p.release_key = qmtest::TestKey::make().public_hex; }},
      {"no key", [](pu::SwapParams& p) { p.release_key.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    place(parent);
    auto p = params(0x7ffffff0);  // no such process
    c.spoil(p);
    EXPECT_EQ(run_and_wait(pu::swap_argv(p)), 1);
    EXPECT_EQ(installed_version(), "0.2.1");
    EXPECT_TRUE(pu::verify(app, qmtest::kIdentifier, "0.2.1", key.public_key));
    EXPECT_EQ(launches(), "0.2.1\n");  // the old version opens again
    expect_no_leftovers();
  }
}

TEST_F(SwapTest, GivesUpWhenTheApplicationStaysRunning) {
  StandIn running("30");
  auto p = params(running.pid());
  p.max_waits = 3;
  EXPECT_EQ(run_and_wait(pu::swap_argv(p)), 1);
  EXPECT_EQ(installed_version(), "0.2.1");
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker));  // nothing opened
  expect_no_leftovers();
}

TEST_F(SwapTest, PathsAreNeverCode) {
  fs::path odd = tmp.path() / "My Apps $(touch pwned) `touch pwned2` 'q' \"d\" ;x\nnl";
  place(odd);
  EXPECT_EQ(run_and_wait(pu::swap_argv(params(0x7ffffff0))), 0);
  EXPECT_EQ(installed_version(), "0.3.0");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_EQ(launches(), "0.3.0\n");
}

// Makes a folder unwritable even for root (immutable flag), or by its mode.
class ReadOnly {
 public:
  explicit ReadOnly(fs::path dir) : dir_(std::move(dir)) {
    if (::geteuid() == 0) {
      ok_ = std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0;
      root_ = true;
    } else {
      ok_ = ::chmod(dir_.c_str(), 0555) == 0;
    }
  }
  ~ReadOnly() {
    if (root_) (void)!std::system(("chattr -i '" + dir_.string() + "' 2>/dev/null").c_str());
    else ::chmod(dir_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  fs::path dir_;
  bool ok_ = false, root_ = false;
};

TEST_F(SwapTest, ReadOnlyParentIsLeftAlone) {
  ReadOnly guard(parent);
  if (!guard.ok()) GTEST_SKIP() << "can't make a folder read-only here";
  EXPECT_FALSE(pu::probe_parent(parent));
  EXPECT_EQ(run_and_wait(pu::swap_argv(params(0x7ffffff0))), 1);
  EXPECT_EQ(installed_version(), "0.2.1");
  EXPECT_EQ(launches(), "0.2.1\n");
}

TEST_F(SwapTest, ProbeClearsOnlyAnEmptyLeftover) {
  fs::create_directory(parent / pu::kProbeName);
  EXPECT_TRUE(pu::probe_parent(parent));
  EXPECT_FALSE(fs::exists(parent / pu::kProbeName));
  qmtest::write_text(parent / pu::kProbeName / "file", "x");
  auto r = pu::probe_parent(parent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "quillmesh can't write to " + parent.string() + ". Move it to your Applications folder and try again.");
}

// The application's side: restart_into starts the script detached, closes
// the window, and leaves no zombie behind.
TEST_F(SwapTest, RestartIntoSwapsAfterTheProcessEnds) {
  StandIn running("0.3");
  namespace uu = ui::updates;
  uu::Jobs jobs;
  jobs.locate = [&] { return std::expected<fs::path, std::string>(app); };
  jobs.release_key = [&] { return key.public_hex; };
  jobs.spawn = [](const std::vector<std::string>& argv) { return platform::bundle::spawn_detached(argv); };
  jobs.pid = [&] { return running.pid(); };
  auto u = uu::Updates::create(true, base::Instant{}, jobs);
  ASSERT_TRUE(u.bundle);
  u.install = uu::install::Ready{"0.3.0", staged};
  int closes = 0;
  uu::Shell shell;
  shell.window = true;
  shell.close_window = [&] { ++closes; };
  u.restart_into(staged, shell);
  EXPECT_TRUE(std::holds_alternative<uu::install::Restarting>(u.install));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(launches(), "0.3.0\n");
  EXPECT_EQ(installed_version(), "0.3.0");
  // The helper that started the script was waited for; the script itself
  // belongs to init.
  int st = 0;
  EXPECT_LE(::waitpid(-1, &st, WNOHANG), 0);
}

TEST_F(SwapTest, RestartIntoFailures) {
  namespace uu = ui::updates;
  uu::Jobs jobs;
  int spawns = 0;
  jobs.locate = [&] { return std::expected<fs::path, std::string>(app); };
  jobs.release_key = [&] { return key.public_hex; };
  jobs.spawn = [&](const std::vector<std::string>&) -> base::Status {
    ++spawns;
    return base::fail("no shell");
  };
  jobs.pid = [] { return 1L; };
  uu::Shell shell;
  auto failed_with = [](const uu::Updates& u) {
    auto* f = std::get_if<uu::install::Failed>(&u.install);
    return f ? f->message : std::string("(not failed)");
  };

  auto u = uu::Updates::create(true, base::Instant{}, jobs);
  u.restart_into(staged, shell);  // not Ready: nothing at all
  EXPECT_TRUE(std::holds_alternative<uu::install::Idle>(u.install));

  u.install = uu::install::Ready{"0.3.0", staged};
  u.restart_into(staged, shell);
  EXPECT_EQ(failed_with(u), "Couldn't start the installer.");
  EXPECT_EQ(spawns, 1);

  qmtest::write_text(parent / pu::kProbeName / "file", "x");
  u.install = uu::install::Ready{"0.3.0", staged};
  u.restart_into(staged, shell);
  EXPECT_EQ(failed_with(u), "quillmesh can't write to " + parent.string() +
                                ". Move it to your Applications folder and try again.");
  fs::remove_all(parent / pu::kProbeName);

  jobs.release_key = [] { return std::string("zz"); };
  u = uu::Updates::create(true, base::Instant{}, jobs);
  jobs.release_key = [] { return std::string("zz"); };
  u.install = uu::install::Ready{"0.3.0", staged};
  u.restart_into(staged, shell);
  // A malformed key still counts as a key for the can-install decision.
  EXPECT_EQ(failed_with(u), "This copy's signature is unreadable.");

  fs::remove(app / "Contents/Info.plist");
  u.install = uu::install::Ready{"0.3.0", staged};
  u.restart_into(staged, shell);
  EXPECT_EQ(failed_with(u), "Couldn't read this copy's app bundle.");

  jobs.locate = [] { return std::expected<fs::path, std::string>(std::unexpected(std::string("why not"))); };
  u = uu::Updates::create(true, base::Instant{}, jobs);
  u.install = uu::install::Ready{"0.3.0", staged};
  u.restart_into(staged, shell);
  EXPECT_EQ(failed_with(u), "why not");
  EXPECT_EQ(spawns, 1);
}

}  // namespace
