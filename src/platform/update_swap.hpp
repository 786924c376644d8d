#pragma once
// The swap that installs a staged release: a fixed shell script, started as
// a detached process, that waits for the application to exit, copies the
// staged bundle beside the installed one, has the installed copy's own
// verifier check the copy, exchanges the two with a backup that is put back
// on failure, and starts the application again. Every path reaches the
// script as a positional parameter and is quoted at every use.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::update {

inline constexpr std::string_view kProbeName = ".quillmesh-update-probe";
inline constexpr std::string_view kNewName = ".quillmesh-update.app";
inline constexpr std::string_view kOldName = ".quillmesh-old.app";

// $1 pid, $2 staged, $3 app, $4 new, $5 old, $6 open ("1"), $7 most waits of
// 0.1 s, $8 bundle identifier, $9 version, ${10} release key (hex).
extern const std::string_view kSwapScript;

struct SwapParams {
  long pid = 0;
  std::filesystem::path staged, app;
  bool open = true;
  int max_waits = 600;
  std::string identifier, version, release_key;
};

// The full argument list: "/bin/sh", "-c", the script, "quillmesh-update", $1..${10}.
std::vector<std::string> swap_argv(const SwapParams& params);

// Proves that the folder holding the bundle is writable by making and
// removing the probe folder; an empty probe folder left behind is cleared
// first. Fails with "quillmesh can't write to {}. Move it to your
// Applications folder and try again."
base::Status probe_parent(const std::filesystem::path& parent);

}  // namespace platform::update
