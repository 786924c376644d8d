#pragma once
// What a terminal card's session runs: the user's login shell, running the
// card's command (or nothing) in an interactive login shell, with the
// environment a terminal program expects.
#include <string>
#include <string_view>
#include <vector>

namespace term {

// The command and working folder a session was started with; a restart uses
// them again.
struct Launch {
  std::string command;
  std::string cwd;
  friend bool operator==(const Launch&, const Launch&) = default;
};

// A program ready to be started in a pseudo-terminal.
struct ProgramSpec {
  std::string program;              // absolute path or name, run as given
  std::vector<std::string> args;    // without argv[0]
  std::vector<std::string> env;     // "NAME=value" entries
  std::string cwd;                  // empty: the application's own
};

// The login shell: SHELL when it is set to valid text, else the account's
// shell from the password database, else /bin/sh.
std::string login_shell();
// Same rule with the value of SHELL given (nullptr when unset).
std::string login_shell(const char* shell_env);

// "-l" for an empty (or all-space) command; otherwise "-lic" and
// "<command>; exec '<shell>' -l", so the card keeps a live prompt after the
// command ends. The shell path is quoted so a path with spaces still works.
std::vector<std::string> shell_args(std::string_view command, std::string_view shell);

// The environment given (entries "NAME=value") with TERM=xterm-256color and
// COLORTERM=truecolor set, and LANG=en_US.UTF-8 added only when LANG is absent.
std::vector<std::string> launch_env(const char* const* base_env);

// The whole program for a launch, from this process's environment.
ProgramSpec launch_program(const Launch& launch);

}  // namespace term
