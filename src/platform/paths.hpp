#pragma once
// The application's folders on this platform. The application folder is
// $XDG_DATA_HOME/Quillmesh when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/Quillmesh; the folder of earlier versions' canvases,
// "Canvas", sits beside it; the update cache is $XDG_CACHE_HOME/Quillmesh
// (else $HOME/.cache/Quillmesh). Without HOME there are none of them.
// Pure path computations: nothing here touches the disk.
#include <filesystem>
#include <optional>

namespace platform::paths {

// HOME when set and not empty.
std::optional<std::filesystem::path> home();
std::optional<std::filesystem::path> app_dir();
std::optional<std::filesystem::path> legacy_canvas_dir();
std::optional<std::filesystem::path> cache_dir();

}  // namespace platform::paths
