#pragma once
// Running a helper program to completion and keeping what it prints: no
// shell in between (the program and its arguments go to the kernel as they
// are), standard input from the null device, standard error dropped, and a
// session (so a process group) of its own, so that when the time is up the
// program and everything it started are killed together.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::run {

struct Spec {
  std::string program;               // an absolute path, run as given (no PATH search)
  std::vector<std::string> argv;     // argv[0] included
  // "NAME=value" entries; none: this process's environment.
  std::optional<std::vector<std::string>> env;
  std::chrono::milliseconds limit{10'000};
  // Output beyond this is read and dropped, so a chatty program neither
  // blocks on a full pipe nor fills memory.
  std::size_t max_output = std::size_t(16) << 20;
};

struct Outcome {
  bool started = false;    // the program could be started
  bool timed_out = false;  // the limit passed; the program's group was killed
  // The exit status when the program exited by itself (not by a signal).
  std::optional<int> exit_code;
  std::string out;  // what it wrote to standard output, up to max_output
  bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

// Runs the program and waits for it, at most `limit`. Call from a worker
// thread: it blocks for as long as the program runs.
Outcome capture(const Spec& spec);

// The first executable regular file named `name` in the folders of a
// PATH-style list (empty entries and relative folders are skipped), or none.
std::optional<std::string> find_program(const std::string& name, const std::string& path_list);

}  // namespace platform::run
