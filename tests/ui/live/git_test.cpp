// The git watcher against real temporary repositories: a change shows after
// the next refresh, an unchanged result replaces nothing, refreshes keep
// their 3 s rhythm, a missing git is reported once and not retried, and git
// runs without a shell and within its time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/run.hpp"
#include "ui/live/git.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::live::GitResult;
using ui::live::GitTool;
using ui::live::GitWatch;

std::optional<GitTool> system_git() {
  const char* path = std::getenv("PATH");
  return ui::live::find_git(path ? path : "");
}

template <class F>
bool eventually(F pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class GitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    git_ = system_git();
    if (!git_) GTEST_SKIP() << "git is not installed";
    char tmpl[] = "/tmp/qm-git-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // No user or system configuration leaks into the repositories.
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "t", 1);
    setenv("GIT_AUTHOR_EMAIL", "t@example.invalid", 1);
    setenv("GIT_COMMITTER_NAME", "t", 1);
    setenv("GIT_COMMITTER_EMAIL", "t@example.invalid", 1);
    locate_ = [g = *git_] { return std::optional<GitTool>(g); };
  }
  void TearDown() override {
    // Let a refresh still running finish before its folder goes.
    if (watch_) eventually([&] { return !watch_->busy() && jobs_.running() == 0; });
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // git in `where`, for setting repositories up.
  void git(const fs::path& where, std::vector<std::string> args) {
    auto out = ui::live::read(*git_, where, args);
    ASSERT_TRUE(out.has_value()) << "git " << args.front() << " failed in " << where;
  }
  fs::path repo(const std::string& name) {
    fs::path r = dir_ / name;
    fs::create_directories(r);
    git(r, {"init", "-q", "-b", "main"});
    write(r / "a.txt", "one\n");
    git(r, {"add", "a.txt"});
    git(r, {"commit", "-q", "-m", "first"});
    return r;
  }
  // One get at `now`, then the refresh it may have started, waited for and
  // taken by a second get at the same time (which starts nothing).
  std::optional<GitResult> settle(const fs::path& d, base::Instant now) {
    GitWatch::get(watch_, d, jobs_, now, locate_);
    EXPECT_TRUE(eventually([&] { return !watch_->busy() && jobs_.running() == 0; }));
    return GitWatch::get(watch_, d, jobs_, now, locate_);
  }

  std::optional<GitTool> git_;
  fs::path dir_;
  GitWatch::Locate locate_;
  std::optional<GitWatch> watch_;
  std::atomic<int> wakes_{0};
  // Woken once for every refresh that ends.
  ui::Jobs jobs_{base::Waker([this] { ++wakes_; })};
  base::Instant t0 = std::chrono::steady_clock::now();
};

TEST_F(GitFixture, ChangeShowsAfterTheNextRefreshAndRepeatsCauseNoRepaint) {
  const fs::path r = repo("project");
  // The first call has no result yet and starts the first refresh.
  EXPECT_FALSE(GitWatch::get(watch_, r, jobs_, t0, locate_).has_value());
  ASSERT_TRUE(eventually([&] { return !watch_->busy() && jobs_.running() == 0; }));
  auto res = GitWatch::get(watch_, r, jobs_, t0, locate_);
  ASSERT_TRUE(res && res->kind == GitResult::Kind::Repo);
  EXPECT_EQ(res->changes->branch, "main");
  EXPECT_EQ(fs::path(res->changes->root), fs::canonical(r));
  EXPECT_TRUE(res->changes->files.empty());
  EXPECT_EQ(wakes_, 1);

  write(r / "a.txt", "two\n");
  write(r / "new file.txt", "x");
  // Within 3 s of the last start nothing runs; exactly 3 s is not yet due.
  settle(r, t0 + 1s);
  settle(r, t0 + 3s);
  EXPECT_EQ(watch_->last(), t0);
  EXPECT_TRUE(watch_->result()->changes->files.empty());
  res = settle(r, t0 + 3001ms);
  EXPECT_EQ(watch_->last(), t0 + 3001ms);
  ASSERT_EQ(res->changes->files.size(), 2u);
  EXPECT_EQ(res->changes->files[0], (ui::live::ChangedFile{'M', "a.txt"}));
  EXPECT_EQ(res->changes->files[1], (ui::live::ChangedFile{'A', "new file.txt"}));
  EXPECT_EQ(wakes_, 2);

  // The same state again: the refresh ran and replaced nothing.
  const auto before = res->changes;
  res = settle(r, t0 + 6100ms);
  EXPECT_EQ(watch_->last(), t0 + 6100ms);
  EXPECT_EQ(wakes_, 3);
  EXPECT_EQ(res->changes.get(), before.get());
}

TEST_F(GitFixture, NotARepositoryKeepsLooking) {
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  auto res = settle(plain, t0);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->kind, GitResult::Kind::NoRepo);
  EXPECT_EQ(wakes_, 1);
  settle(plain, t0 + 3500ms);
  EXPECT_EQ(watch_->last(), t0 + 3500ms);  // still refreshed every 3 s
  EXPECT_EQ(wakes_, 2);
}

TEST_F(GitFixture, NewRepositoryAndAnotherFolder) {
  const fs::path fresh = dir_ / "fresh";
  fs::create_directories(fresh);
  git(fresh, {"init", "-q", "-b", "trunk"});
  write(fresh / "n.md", "#");
  auto res = settle(fresh, t0);
  ASSERT_TRUE(res && res->kind == GitResult::Kind::Repo);
  EXPECT_EQ(res->changes->branch, "trunk");
  EXPECT_EQ(res->changes->ahead, "");
  ASSERT_EQ(res->changes->files.size(), 1u);
  EXPECT_EQ(res->changes->files[0].letter, 'A');

  // Another folder replaces the watcher and refreshes on the same call.
  const fs::path other = repo("other");
  EXPECT_FALSE(GitWatch::get(watch_, other, jobs_, t0 + 1s, locate_).has_value());
  EXPECT_EQ(watch_->dir(), other);
  EXPECT_EQ(watch_->last(), t0 + 1s);
}

TEST_F(GitFixture, MissingGitIsToldOnceAndNotRetried) {
  GitWatch::Locate none = [] { return ui::live::find_git(""); };
  GitWatch::get(watch_, dir_, jobs_, t0, none);
  ASSERT_TRUE(eventually([&] { return !watch_->busy() && jobs_.running() == 0; }));
  auto res = GitWatch::get(watch_, dir_, jobs_, t0, none);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->kind, GitResult::Kind::NoGit);
  EXPECT_EQ(wakes_, 1);
  // Later frames read the note and start nothing.
  res = GitWatch::get(watch_, dir_, jobs_, t0 + 10s, none);
  EXPECT_EQ(res->kind, GitResult::Kind::NoGit);
  EXPECT_EQ(watch_->last(), t0);
  EXPECT_FALSE(watch_->busy());
}

TEST_F(GitFixture, NamesReachGitAsTheyAre) {
  // A folder name a shell would run: git gets it as one argument.
  const fs::path odd = repo("a;touch pwned $(touch pwned2)");
  write(odd / "caf\xE9 \"q\".txt", "x");
  auto res = settle(odd, t0);
  ASSERT_TRUE(res && res->kind == GitResult::Kind::Repo);
  EXPECT_EQ(fs::path(res->changes->root), fs::canonical(odd));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
  ASSERT_EQ(res->changes->files.size(), 1u);
  // The name as bytes, its quotes taken off, the escaped quotes inside kept.
  EXPECT_EQ(res->changes->files[0].path, "caf\xE9 \\\"q\\\".txt");
}

TEST(GitRun, SlowGitIsKilledWithWhatItStarted) {
  char tmpl[] = "/tmp/qm-slowgit-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path bin = tmpl;
  const fs::path pidfile = bin / "child.pid";
  write(bin / "git", "#!/bin/sh\n/bin/sleep 30 &\necho $! > '" + pidfile.string() + "'\nwait\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  auto git = ui::live::find_git("relative/bin::" + bin.string());
  ASSERT_TRUE(git);
  EXPECT_EQ(git->program, (bin / "git").string());
  git->limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  static const std::string args[] = {"status"};
  EXPECT_FALSE(ui::live::read(*git, bin, args).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The sleep it started went with it.
  std::string pid;
  std::ifstream(pidfile) >> pid;
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(eventually([&] {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string skip, state;
    if (!(stat >> skip >> skip >> state)) return true;  // gone
    return state == "Z";  // ended, waiting for its new parent to reap it
  }, 5s));
  std::error_code ec;
  fs::remove_all(bin, ec);
}

TEST(GitRun, FindsOnlyAbsoluteFolders) {
  EXPECT_FALSE(ui::live::find_git(""));
  EXPECT_FALSE(ui::live::find_git(".:bin:"));
  EXPECT_FALSE(platform::run::find_program("sh/x", "/bin"));
  EXPECT_EQ(platform::run::find_program("sh", "/nonexistent:/bin"), std::optional<std::string>("/bin/sh"));
  // A failing program and a missing one both give nothing.
  platform::run::Spec spec;
  spec.program = "/bin/sh";
  spec.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};
  auto o = platform::run::capture(spec);
  EXPECT_TRUE(o.started);
  EXPECT_EQ(o.exit_code, 3);
  EXPECT_EQ(o.out, "out\n");
  EXPECT_FALSE(o.succeeded());
  spec.program = "/nonexistent/git";
  EXPECT_FALSE(platform::run::capture(spec).started);
}

}  // namespace
