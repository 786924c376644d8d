// Reading `git status --porcelain=v1 -b`: the branch line, the file entries
// with their letters, quotes and renames, and the 200-entry cap.
#include <gtest/gtest.h>

#include "ui/live/status.hpp"

namespace {

using ui::live::parse_status;

TEST(GitStatus, BranchLines) {
  struct Case {
    const char* line;
    const char* branch;
    const char* ahead;
  };
  const Case cases[] = {
      {"## main...origin/main [ahead 1, behind 2]", "main", "ahead 1, behind 2"},
      {"## main...origin/main", "main", ""},
      {"## main", "main", ""},
      {"## No commits yet on main", "main", ""},
      {"## No commits yet on feature/x...origin/feature/x", "feature/x", ""},
      {"## HEAD (no branch)", "HEAD", "(no branch)"},
      {"## dev...up/dev [behind 3]", "dev", "behind 3"},
      // Shorter than the marker: read as an ordinary branch name.
      {"## No commits", "No", "commits"},
  };
  for (const Case& c : cases) {
    auto s = parse_status(c.line);
    EXPECT_EQ(s.branch, c.branch) << c.line;
    EXPECT_EQ(s.ahead, c.ahead) << c.line;
    EXPECT_TRUE(s.files.empty()) << c.line;
  }
  // A later branch line replaces both values.
  auto s = parse_status("## a...o/a [ahead 4]\n## b\n");
  EXPECT_EQ(s.branch, "b");
  EXPECT_EQ(s.ahead, "");
}

TEST(GitStatus, FileEntries) {
  struct Case {
    const char* line;
    char letter;
    const char* path;
  };
  const Case cases[] = {
      {" M src/app.rs", 'M', "src/app.rs"},
      {"?? notes.md", 'A', "notes.md"},
      {"A  new.txt", 'A', "new.txt"},
      {" D old.txt", 'D', "old.txt"},
      {"R  a.txt -> b.txt", 'R', "b.txt"},
      {"UU both.txt", 'M', "both.txt"},
      // D wins over A, A over R, R over M, whichever column holds it.
      {"AD gone.txt", 'D', "gone.txt"},
      {"DA x", 'D', "x"},
      {"RA y", 'A', "y"},
      {"MR z", 'R', "z"},
      {"RM w", 'R', "w"},
      {"C  c.txt -> d.txt", 'M', "d.txt"},
      // Quotes at both ends are dropped; escapes inside stay as git wrote them.
      {"?? \"with space.txt\"", 'A', "with space.txt"},
      {"R  \"a b\" -> \"c \\\"d\\\"\"", 'R', "c \\\"d\\"},
      {"?? \"tab\\there\"", 'A', "tab\\there"},
      // Only the part after the last arrow is kept.
      {"R  x -> y -> z", 'R', "z"},
      // Bytes that are not UTF-8 stay as they are.
      {"?? caf\xE9.txt", 'A', "caf\xE9.txt"},
  };
  for (const Case& c : cases) {
    auto s = parse_status(c.line);
    ASSERT_EQ(s.files.size(), 1u) << c.line;
    EXPECT_EQ(s.files[0].letter, c.letter) << c.line;
    EXPECT_EQ(s.files[0].path, c.path) << c.line;
  }
}

TEST(GitStatus, LinesAndLimits) {
  // CR LF endings, a last line without LF, short lines skipped.
  auto s = parse_status("## main\r\n M a\r\nxy\r\n\r\n?? b");
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].path, "a");
  EXPECT_EQ(s.files[1].path, "b");
  EXPECT_EQ(s.branch, "main");
  // Three bytes is not an entry; four is (with an empty path).
  EXPECT_TRUE(parse_status(" M ").files.empty());
  EXPECT_EQ(parse_status(" M x").files.size(), 1u);

  std::string many = "## main...origin/main [ahead 2]\n";
  for (int i = 0; i < 250; ++i) many += "?? f" + std::to_string(i) + "\n";
  many += "## late\n";
  s = parse_status(many);
  ASSERT_EQ(s.files.size(), 200u);
  EXPECT_EQ(s.files.front().path, "f0");
  EXPECT_EQ(s.files.back().path, "f199");
  EXPECT_EQ(s.branch, "late");  // branch lines still count after the cap
}

TEST(GitStatus, SummariesCompareRootsAsPaths) {
  ui::live::Changes a{"/r/repo", "main", "", {{'M', "x"}}};
  ui::live::Changes b = a;
  b.root = "/r//repo";
  EXPECT_EQ(a, b);
  b.files[0].letter = 'A';
  EXPECT_NE(a, b);
  b = a;
  b.root = "/r/other";
  EXPECT_NE(a, b);
}

}  // namespace
