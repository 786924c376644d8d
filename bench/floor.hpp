#pragma once
// Runs the floor program (bench_ui_floor, built with the benchmarks) on an X
// display, so that each figure of the interface can be given as a ratio
// against the floor measured in the same run, on the same machine load.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

struct FrameCost {
  double cpu_ms = 0;   // CPU of one frame, every thread of the process
  double wall_ms = 0;  // elapsed time of one frame
};

inline std::string floor_command(const std::string& display, const std::string& args) {
  return "DISPLAY=" + display + " SDL_VIDEODRIVER=x11 MESA_SHADER_CACHE_DISABLE=true '" QM_FLOOR_PROGRAM "' " + args;
}

// One clear+swap frame of the floor window at w x h, over n frames.
inline std::optional<FrameCost> floor_frame(const std::string& display, int w, int h, int n) {
  const std::string cmd = floor_command(display, "frames " + std::to_string(n) + " " + std::to_string(w) + " " +
                                                     std::to_string(h));
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  FrameCost c;
  const int got = std::fscanf(p, "%lf %lf", &c.cpu_ms, &c.wall_ms);
  if (pclose(p) != 0 || got != 2) return std::nullopt;
  return c;
}

// Milliseconds from exec of the floor program to its first drawn frame
// (started directly, as the program under test is, without a shell).
inline std::optional<double> floor_first_frame(const std::string& display, const std::filesystem::path& answer) {
  std::filesystem::remove(answer);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (!v.starts_with("DISPLAY=") && !v.starts_with("SDL_VIDEODRIVER=") && !v.starts_with("MESA_SHADER_CACHE_DISABLE="))
      env_text.emplace_back(v);
  }
  env_text.push_back("DISPLAY=" + display);
  env_text.push_back("SDL_VIDEODRIVER=x11");
  env_text.push_back("MESA_SHADER_CACHE_DISABLE=true");
  std::vector<char*> env;
  for (auto& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  std::string program = QM_FLOOR_PROGRAM, mode = "first-frame", path = answer.string();
  char* argv[] = {program.data(), mode.data(), path.data(), nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return std::nullopt;
  const auto limit = t0 + std::chrono::seconds(60);
  while (!std::filesystem::exists(answer) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!std::filesystem::exists(answer)) return std::nullopt;
  return ms;
}

}  // namespace bench
