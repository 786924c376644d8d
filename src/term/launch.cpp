/*
 * Turns a card's command and folder into the description of a program to run in a pseudo-terminal.
 * launch_program settles the shell first, because shell_args writes that path into the script it
 * builds, and then derives the environment from the process's own. Nothing is started here; the
 * result is only data.
 */
#include "term/launch.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace term {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A continuation
    // byte such as 0x82 matches no pattern and gives 0, which rejects the text.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string single_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so close them, add an escaped quote and reopen:
    // a'b becomes 'a'\''b'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

bool is_blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::string login_shell(const char* shell_env) {
  if (shell_env && *shell_env && valid_utf8(shell_env)) return shell_env;
  // getpwuid_r: the GUI may have other threads reading the password database.
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // A zero return with found still null means the user has no entry. pw_shell points into buf, so
  // it must be copied into the returned string before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

std::string login_shell() { return login_shell(std::getenv("SHELL")); }

std::vector<std::string> shell_args(std::string_view command, std::string_view shell) {
  if (is_blank(command)) return {"-l"};
  std::string script(command);
  script += "; exec ";
  script += single_quoted(shell);
  script += " -l";
  return {"-lic", std::move(script)};
}

std::vector<std::string> launch_env(const char* const* base_env) {
  std::vector<std::string> env;
  bool has_lang = false;
  for (const char* const* e = base_env; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("TERM=") || entry.starts_with("COLORTERM=")) continue;
    // An empty "LANG=" counts as set too, and is passed on unchanged.
    if (entry.starts_with("LANG=")) has_lang = true;
    env.emplace_back(entry);
  }
  env.emplace_back("TERM=xterm-256color");
  if (!has_lang) env.emplace_back("LANG=en_US.UTF-8");
  env.emplace_back("COLORTERM=truecolor");
  return env;
}

ProgramSpec launch_program(const Launch& launch) {
  ProgramSpec spec;
  spec.program = login_shell();
  spec.args = shell_args(launch.command, spec.program);
  spec.env = launch_env(environ);
  spec.cwd = launch.cwd;
  return spec;
}

}  // namespace term
