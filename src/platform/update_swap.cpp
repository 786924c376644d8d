#include "platform/update_swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/bundle.hpp"

namespace platform::update {
namespace fs = std::filesystem;

// Runs as `sh -c SCRIPT quillmesh-update ARGS...`. Nothing from outside is
// ever pasted into this text.
const std::string_view kSwapScript = R"SH(pid=$1 staged=$2 app=$3 new=$4 old=$5 id=$8 version=$9 key=${10}
waits=0
while kill -0 "$pid" 2>/dev/null && [ "$waits" -lt "$7" ]; do
  /bin/sleep 0.1
  waits=$((waits + 1))
done
if kill -0 "$pid" 2>/dev/null; then exit 1; fi
/bin/rm -rf -- "$new" "$old"
status=1
if /bin/cp -a -- "$staged" "$new" &&
   "$app/Contents/MacOS/quillmesh-verify" "$new" "$id" "$version" "$key" &&
   /bin/mv -- "$app" "$old"; then
  if /bin/mv -- "$new" "$app"; then
    /bin/rm -rf -- "$old"
    status=0
  else
    /bin/mv -- "$old" "$app"
  fi
fi
/bin/rm -rf -- "$new"
if [ "$6" = 1 ]; then
  "$app/Contents/MacOS/quillmesh" </dev/null >/dev/null 2>&1 &
fi
exit $status
)SH";

std::vector<std::string> swap_argv(const SwapParams& p) {
  fs::path parent = p.app.parent_path();
  return {"/bin/sh",
          "-c",
          std::string(kSwapScript),
          "quillmesh-update",
          std::to_string(p.pid),
          p.staged.string(),
          p.app.string(),
          (parent / kNewName).string(),
          (parent / kOldName).string(),
          p.open ? "1" : "0",
          std::to_string(p.max_waits),
          p.identifier,
          p.version,
          p.release_key};
}

base::Status probe_parent(const fs::path& parent) {
  fs::path probe = parent / kProbeName;
  ::rmdir(probe.c_str());  // only succeeds on an empty leftover
  // access() answers for the real user and also catches a read-only mount
  // where a privileged user could otherwise create the folder.
  if (::access(parent.c_str(), W_OK) != 0 || ::mkdir(probe.c_str(), 0700) != 0)
    return base::fail(base::ErrorKind::Denied, "quillmesh can't write to " + parent.string() +
                                                   ". Move it to your Applications folder and try again.");
  ::rmdir(probe.c_str());
  return {};
}

}  // namespace platform::update
