/*
 * Finds the user's shell and asks it for the PATH its start-up files produce. The shell prints
 * PATH between two markers, and the text between them is cut out of whatever else was printed. Any
 * failure on the way ends in this process's own PATH, and the result is fixed at the first call.
 */
#include "platform/login_shell.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/run.hpp"

namespace platform::login_shell {
namespace {

constexpr std::string_view kBegin = "__QM_PATH_BEGIN__";
constexpr std::string_view kEnd = "__QM_PATH_END__";
constexpr std::size_t kMaxOutput = 1u << 20;  // start-up chatter beyond this is dropped

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// The value between the last begin marker and the end marker after it.
std::optional<std::string> marked_value(std::string_view out) {
  // Searching from the end skips a begin marker that appeared earlier in the output.
  auto b = out.rfind(kBegin);
  if (b == std::string_view::npos) return std::nullopt;
  auto start = b + kBegin.size();
  auto e = out.find(kEnd, start);
  if (e == std::string_view::npos) return std::nullopt;
  return trim(out.substr(start, e - start));
}

}  // namespace

std::string shell() {
  if (const char* s = std::getenv("SHELL"); s && *s) return s;
  // The entry's strings live in this buffer, so the shell is returned as a copy. An entry too big
  // for it makes the call fail and leads to "/bin/sh".
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

std::optional<std::string> probe_path(const std::string& shell_path,
                                      std::chrono::milliseconds limit) {
  // The quotes keep a PATH with spaces as one argument. For /usr/bin:/bin the shell prints
  // __QM_PATH_BEGIN__/usr/bin:/bin__QM_PATH_END__.
  std::string command = "printf '%s%s%s' " + std::string(kBegin) + " \"$PATH\" " + std::string(kEnd);
  run::Spec spec;
  spec.program = shell_path;
  spec.argv = {shell_path, "-ilc", command};
  spec.limit = limit;
  spec.max_output = kMaxOutput;
  const run::Outcome o = run::capture(spec);
  if (!o.succeeded()) return std::nullopt;
  auto value = marked_value(o.out);
  // An empty PATH counts as a failure, so login_path uses its fallback.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

const std::string& login_path() {
  static const std::string value = [] {
    std::string fallback;
    if (const char* p = std::getenv("PATH")) fallback = p;
    auto probed = probe_path(shell(), std::chrono::seconds(3));
    return probed ? *probed : fallback;
  }();
  return value;
}

}  // namespace platform::login_shell
