#include "ui/store/file_save.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/file.hpp"

namespace ui::persist {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& root, const fs::path& p) {
  auto [r, f] = std::mismatch(root.begin(), root.end(), p.begin(), p.end(),
                              [](const fs::path& a, const fs::path& b) { return a == b || a.empty(); });
  (void)f;
  return r == root.end() && p != root;
}

}  // namespace

base::Status save_workspace_file(const fs::path& root, const fs::path& file, std::string_view text) {
  // The file the name leads to, through every link on the way: a link is
  // written through (its target updated, the link kept), and only within
  // the workspace folder.
  std::error_code ec;
  fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) real_root = root.lexically_normal();
  fs::path target = fs::weakly_canonical(file, ec);
  if (ec || !inside(real_root, target))
    return base::fail(base::ErrorKind::Invalid, "it leads to a file outside the workspace folder");
  base::WriteOptions o;
  o.temp_suffix = "." + std::to_string(::getpid()) + ".tmp";
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return base::fail(base::ErrorKind::Invalid, "it isn't a regular file");
    o.mode = st.st_mode & 07777;
    o.owner = long(st.st_uid);
    o.group = long(st.st_gid);
  }
  return base::write_file_atomic(target, text, o);
}

}  // namespace ui::persist
