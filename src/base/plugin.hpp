#pragma once
// Plug-in libraries: parts of the program whose libraries are large and not
// needed for the first frame, opened with dlopen when first used.
#include <cstdint>
#include <string_view>

namespace base::plugin {

// Opens the library `file` (e.g. "libquillmesh-syntax.so") found relative to
// the running executable: in its folder, or in a lib/quillmesh folder beside
// it or beside one of the folders above it (an installed bin/ and lib/, the
// build tree with its tests and benchmarks in sub-folders). The handle stays
// open for the rest of the process; null when no copy could be opened (the
// reason is written once to the standard error).
void* open(std::string_view file);

// The address of `name` in the library `file` (opened as above), or null.
void* symbol(std::string_view file, const char* name);

// The table of calls a plug-in exports through a function named `name` that
// returns a pointer to it, when the table's `version` field is `version`;
// null when the library, the function or that version is missing.
template <class Api>
const Api* table(std::string_view file, const char* name, std::uint32_t version) {
  auto entry = reinterpret_cast<const Api* (*)()>(symbol(file, name));
  const Api* api = entry ? entry() : nullptr;
  return api && api->version == version ? api : nullptr;
}

}  // namespace base::plugin
