#pragma once
// The git state of a terminal card's folder, watched without blocking the
// window: every `GitWatch::get` returns the last known result at once and,
// at most every 3 s, starts one refresh job that runs git twice; a result
// equal to the last one replaces nothing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/live/status.hpp"

namespace ui::live {

// Seconds between two refreshes of a shown folder (exactly this is not yet due).
inline constexpr double kRefreshSeconds = 3.0;
// A git run that takes longer is killed with what it started.
inline constexpr std::chrono::milliseconds kGitLimit{10'000};

// Where git is and the PATH it runs with.
struct GitTool {
  std::string program;   // absolute path of the git executable
  std::string path_env;  // the PATH given to git
  std::chrono::milliseconds limit = kGitLimit;
};

// git on a PATH-style list, or none when no folder of it holds git.
std::optional<GitTool> find_git(const std::string& path_list);
// git on the login shell's PATH, looked up once per process. The first call
// may wait for the login shell's PATH (probed at start-up); workers only.
const std::optional<GitTool>& login_git();

// The configuration names of programs git could run while it reads a work
// tree or compares files: filters (clean, smudge, long-running process) and
// diff and merge drivers.
inline constexpr std::string_view kProgramKeys =
    "^(filter\\..*\\.(clean|smudge|process|required)|diff\\..*\\.(textconv|command)|diff\\.external|"
    "merge\\..*\\.driver)$";
// The overrides that turn off each configured name of a NUL-separated list
// (as `git config -z --name-only` prints it): pairs of name and value, the
// value empty, or "false" for a filter's "required".
std::vector<std::string> overrides_for(std::string_view names);
// The overrides for the repository at `dir`; none when its configuration
// cannot be read (then nothing else is run there either).
std::optional<std::vector<std::string>> program_overrides(const GitTool& git, const std::filesystem::path& dir);

// Runs git in `dir` with the fixed options (no optional locks, no file-system
// monitor, paths unquoted), every configured filter and diff driver turned
// off, and `args`: its standard output when it exited with status 0,
// otherwise none.
std::optional<std::string> read(const GitTool& git, const std::filesystem::path& dir,
                                std::span<const std::string> args);

// What one refresh found.
struct GitResult {
  enum class Kind : std::uint8_t { NoRepo, NoGit, Repo };
  Kind kind = Kind::NoRepo;
  std::shared_ptr<const Changes> changes;  // set for Repo
  friend bool operator==(const GitResult& a, const GitResult& b) {
    return a.kind == b.kind && (a.kind != Kind::Repo || *a.changes == *b.changes);
  }
};

// The refresh's work: `rev-parse --show-toplevel`, then the status. No git
// gives NoGit; no repository or any failure of git gives NoRepo.
GitResult look(const std::optional<GitTool>& git, const std::filesystem::path& dir);

class GitWatch {
 public:
  // Finds git for a refresh (on the refresh job's thread). Tests swap it.
  using Locate = std::function<std::optional<GitTool>()>;

  // The caller's watcher for `dir` (replaced when it watches another folder),
  // the result of a refresh that has ended taken in, a refresh started when
  // one is due, and the last result: none before the first refresh has been
  // taken. A result equal to the last one replaces nothing. Once git was
  // found missing, the watcher stops refreshing: there is nothing to retry.
  static std::optional<GitResult> get(std::optional<GitWatch>& watch, const std::filesystem::path& dir,
                                      Jobs& jobs, base::Instant now, const Locate& locate = {});

  const std::filesystem::path& dir() const { return dir_; }
  // A refresh runs (its result is taken by the next `get`).
  bool busy() const { return refresh_ && !refresh_.done(); }
  std::optional<base::Instant> last() const { return last_; }
  // The last result taken, without starting anything.
  const std::optional<GitResult>& result() const { return result_; }

 private:
  explicit GitWatch(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path dir_;
  std::optional<base::Instant> last_;
  Job<GitResult> refresh_;
  std::optional<GitResult> result_;
};

}  // namespace ui::live
