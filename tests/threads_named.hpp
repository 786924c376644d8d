// The threads of this test process by name, from /proc: how the tests see
// that an owner joined the threads it started.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace test_support {

// Threads of this process with the given name; other tests' threads may come
// and go meanwhile.
inline std::size_t threads_named(std::string_view name) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    n += comm == name;
  }
  return n;
}

}  // namespace test_support
