/*
 * Finds a shared library by climbing from the running executable's folder, loads it and looks up
 * symbols in it.
 */
#include "base/plugin.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace base::plugin {

void* open(std::string_view file) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string last_error = ec ? "the executable's path is unknown" : "not found";
  if (!ec) {
    std::filesystem::path dir = exe.parent_path();
    // At most six folders are searched: for /opt/a/bin/x they are /opt/a/bin, /opt/a, /opt and /.
    for (int up = 0; up < 6 && !dir.empty(); ++up) {
      for (const std::filesystem::path& p : {dir / file, dir / "lib" / "quillmesh" / file}) {
        if (!std::filesystem::exists(p, ec)) continue;
        if (void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
        // A copy that won't load only records its reason; the search goes on.
        if (const char* e = dlerror()) last_error = e;
      }
      // The root is its own parent; going on would repeat it.
      if (dir == dir.parent_path()) break;
      dir = dir.parent_path();
    }
  }
  std::fprintf(stderr, "quillmesh: couldn't load %.*s: %s\n", int(file.size()), file.data(), last_error.c_str());
  return nullptr;
}

void* symbol(std::string_view file, const char* name) {
  void* lib = open(file);
  return lib ? dlsym(lib, name) : nullptr;
}

}  // namespace base::plugin
