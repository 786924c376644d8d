#include "ui/live/git.hpp"

#include <string_view>

#include "platform/login_shell.hpp"
#include "platform/run.hpp"

extern char** environ;

namespace ui::live {

std::optional<GitTool> find_git(const std::string& path_list) {
  auto program = platform::run::find_program("git", path_list);
  if (!program) return std::nullopt;
  return GitTool{std::move(*program), path_list};
}

const std::optional<GitTool>& login_git() {
  static const std::optional<GitTool> git = find_git(platform::login_shell::login_path());
  return git;
}

namespace {

platform::run::Outcome run_git(const GitTool& git, const std::filesystem::path& dir,
                               std::span<const std::string> args, std::span<const std::string> config) {
  platform::run::Spec spec;
  spec.program = git.program;
  spec.argv = {"git", "--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "core.quotePath=false",
               "-C", dir.native()};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // This process's environment with PATH replaced by the login shell's.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "PATH=") env.emplace_back(*e);
  env.push_back("PATH=" + git.path_env);
  // Overrides given through the environment rather than "-c", which cannot
  // carry a name holding "=" (git splits there); they rank above every
  // configuration file and reach the git processes git itself starts.
  std::vector<std::string> pairs;
  for (std::size_t i = 0; i < config.size() / 2; ++i) {
    pairs.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + config[2 * i]);
    pairs.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + config[2 * i + 1]);
  }
  std::erase_if(env, [](const std::string& e) {
    return e.starts_with("GIT_CONFIG_COUNT=") || e.starts_with("GIT_CONFIG_KEY_") || e.starts_with("GIT_CONFIG_VALUE_");
  });
  if (!pairs.empty()) {
    env.push_back("GIT_CONFIG_COUNT=" + std::to_string(pairs.size() / 2));
    env.insert(env.end(), pairs.begin(), pairs.end());
  }
  spec.env = std::move(env);
  spec.limit = git.limit;
  return platform::run::capture(spec);
}

}  // namespace

std::optional<std::vector<std::string>> program_overrides(const GitTool& git, const std::filesystem::path& dir) {
  // Reading configuration runs nothing; "-z" keeps names with spaces whole.
  static const std::string list[] = {"config", "-z", "--name-only", "--get-regexp", std::string(kProgramKeys)};
  platform::run::Outcome o = run_git(git, dir, list, {});
  if (!o.started || o.timed_out || !o.exit_code) return std::nullopt;
  if (*o.exit_code == 1) return std::vector<std::string>{};  // none configured
  if (*o.exit_code != 0) return std::nullopt;
  return overrides_for(o.out);
}

std::vector<std::string> overrides_for(std::string_view names) {
  std::vector<std::string> out;
  while (!names.empty()) {
    const auto end = names.find('\0');
    std::string name(names.substr(0, end));
    names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
    if (name.empty()) continue;
    // A required filter that does nothing must not stop the listing.
    const bool required = name.ends_with(".required");
    out.push_back(std::move(name));
    out.push_back(required ? "false" : "");
  }
  return out;
}

std::optional<std::string> read(const GitTool& git, const std::filesystem::path& dir,
                                std::span<const std::string> args) {
  // Every program the repository's own configuration names (filters, diff
  // drivers) is turned off before git reads a file of the work tree: a
  // cloned or shared folder must not run commands just by being shown.
  auto overrides = program_overrides(git, dir);
  if (!overrides) return std::nullopt;
  platform::run::Outcome o = run_git(git, dir, args, *overrides);
  if (!o.succeeded()) return std::nullopt;
  return std::move(o.out);
}

GitResult look(const std::optional<GitTool>& git, const std::filesystem::path& dir) {
  if (!git) return {GitResult::Kind::NoGit, nullptr};
  static const std::string toplevel[] = {"rev-parse", "--show-toplevel"};
  auto top = read(*git, dir, toplevel);
  if (!top) return {};
  // Submodules' work trees are not looked into: each has a configuration of
  // its own, whose programs the overrides above do not name.
  static const std::string status[] = {"status", "--porcelain=v1", "-b", "--untracked-files=normal",
                                       "--ignore-submodules=dirty"};
  auto listing = read(*git, dir, status);
  if (!listing) return {};
  StatusLines lines = parse_status(*listing);
  auto changes = std::make_shared<Changes>();
  changes->root = std::string(trim_space(*top));
  changes->branch = std::move(lines.branch);
  changes->ahead = std::move(lines.ahead);
  changes->files = std::move(lines.files);
  return {GitResult::Kind::Repo, std::move(changes)};
}

std::optional<GitResult> GitWatch::get(std::optional<GitWatch>& watch, const std::filesystem::path& dir,
                                       Jobs& jobs, base::Instant now, const Locate& locate) {
  // A watcher of another folder is dropped, and the result of a refresh it
  // started with it.
  if (!watch || watch->dir_.native() != dir.native()) watch.emplace(GitWatch(dir));
  GitWatch& w = *watch;
  if (w.refresh_.done())
    if (auto found = w.refresh_.take(); found && !(w.result_ && *w.result_ == *found)) w.result_ = std::move(found);
  const bool gave_up = w.result_ && w.result_->kind == GitResult::Kind::NoGit;
  const bool due = !w.last_ || base::seconds_between(*w.last_, now) > kRefreshSeconds;
  if (due && !gave_up && !w.refresh_) {
    w.last_ = now;
    w.refresh_ = jobs.run([dir = w.dir_, locate] { return look(locate ? locate() : login_git(), dir); });
  }
  return w.result_;
}

}  // namespace ui::live
