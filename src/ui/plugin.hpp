#pragma once
// Plug-in libraries: parts of the program whose libraries are large and not
// needed for the first frame, opened with dlopen when first used.
#include <string_view>

namespace ui::plugin {

// Opens the library `file` (e.g. "libquillmesh-syntax.so") found relative to
// the running executable: in its folder, or in a lib/quillmesh folder beside
// it or beside one of the folders above it (an installed bin/ and lib/, the
// build tree with its tests and benchmarks in sub-folders). The handle stays
// open for the rest of the process; null when no copy could be opened (the
// reason is written once to the standard error).
void* open(std::string_view file);

}  // namespace ui::plugin
