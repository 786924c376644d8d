// A repository's own configuration can name programs that git runs while it
// reads the work tree (filters) or compares files (diff drivers). Showing a
// folder's git state must run none of them, while git by hand would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/live/git.hpp"

namespace {

namespace fs = std::filesystem;
using ui::live::GitResult;
using ui::live::GitTool;

TEST(GitOverrides, EachConfiguredNameIsTurnedOff) {
  using V = std::vector<std::string>;
  struct Case {
    std::string names;
    V overrides;
  };
  const Case cases[] = {
      {"", {}},
      {std::string("filter.x.clean\0", 15), {"filter.x.clean", ""}},
      {std::string("filter.lfs.process\0filter.lfs.required\0", 39),
       {"filter.lfs.process", "", "filter.lfs.required", "false"}},
      // Names with spaces and "=" stay whole: they are NUL-separated.
      {std::string("filter.a b=c.smudge\0diff.external\0", 34), {"filter.a b=c.smudge", "", "diff.external", ""}},
      {std::string("diff.pdf.textconv\0merge.m.driver", 32), {"diff.pdf.textconv", "", "merge.m.driver", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::live::overrides_for(c.names), c.overrides) << c.names;
}

class GitPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    git_ = ui::live::find_git(path ? path : "");
    if (!git_) GTEST_SKIP() << "git is not installed";
    char tmpl[] = "/tmp/qm-gitprog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_AUTHOR_NAME", "t", 1);
    setenv("GIT_AUTHOR_EMAIL", "t@example.invalid", 1);
    setenv("GIT_COMMITTER_NAME", "t", 1);
    setenv("GIT_COMMITTER_EMAIL", "t@example.invalid", 1);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  int sh(const std::string& command) { return std::system(("cd '" + repo_.string() + "' && " + command).c_str()); }

  std::optional<GitTool> git_;
  fs::path dir_, repo_;
};

TEST_F(GitPrograms, ShowingTheStatusRunsNoFilterWhileGitByHandWould) {
  repo_ = dir_ / "project";
  fs::create_directories(repo_);
  ASSERT_EQ(sh("git init -q -b main && printf 'one\\n' > a.txt && printf 'one\\n' > b.md && git add . && "
               "git commit -q -m first"),
            0);
  // The hostile configuration arrives with the folder: two filters, one with
  // a name that "-c" could not carry, a required one, and diff drivers.
  const fs::path clean_marker = dir_ / "clean-ran", other_marker = dir_ / "other-ran";
  const std::string clean = "touch '" + clean_marker.string() + "'; cat";
  const std::string other = "touch '" + other_marker.string() + "'; cat";
  {
    std::ofstream config(repo_ / ".git/config", std::ios::app);
    config << "[filter \"x\"]\n\tclean = " << clean << "\n\tsmudge = " << clean << "\n\trequired = true\n"
           << "[filter \"we=ird\"]\n\tclean = " << other << "\n\tprocess = " << other << "\n"
           << "[diff \"x\"]\n\ttextconv = " << clean << "\n\tcommand = " << clean << "\n"
           << "[diff]\n\texternal = " << clean << "\n";
  }
  std::ofstream(repo_ / ".gitattributes") << "*.txt filter=x diff=x\n*.md filter=we=ird\n";
  // Same size, new content and time: git must read the files to compare them.
  std::ofstream(repo_ / "a.txt") << "two\n";
  std::ofstream(repo_ / "b.md") << "two\n";
  ASSERT_EQ(sh("touch -d '+2 seconds' a.txt b.md"), 0);

  const GitResult r = ui::live::look(git_, repo_);
  ASSERT_EQ(r.kind, GitResult::Kind::Repo);
  EXPECT_EQ(r.changes->files.size(), 3u);  // a.txt, b.md, .gitattributes
  EXPECT_FALSE(fs::exists(clean_marker));
  EXPECT_FALSE(fs::exists(other_marker));

  // The same repository by hand runs the filters: the setup is real (git
  // then fails on the process filter, which speaks no protocol).
  sh("git status --porcelain >/dev/null 2>&1");
  EXPECT_TRUE(fs::exists(clean_marker));
  EXPECT_TRUE(fs::exists(other_marker));
}

}  // namespace
