/*
 * Looks up the backend's settings afresh on each call, so callers holding an earlier result don't
 * see later changes.
 */
#include "platform/backend.hpp"

#include <cstdlib>

#ifndef QM_BACKEND_URL
#define QM_BACKEND_URL ""
#endif
#ifndef QM_BACKEND_KEY
#define QM_BACKEND_KEY ""
#endif

namespace platform {

BackendConfig backend_config() {
  BackendConfig c;
  const char* url = std::getenv("QUILLMESH_BACKEND_URL");
  const char* key = std::getenv("QUILLMESH_BACKEND_KEY");
  // A variable that is set but empty still wins over the build's value.
  c.base_url = url ? url : QM_BACKEND_URL;
  c.publishable_key = key ? key : QM_BACKEND_KEY;
  while (!c.base_url.empty() && c.base_url.back() == '/') c.base_url.pop_back();
  return c;
}

}  // namespace platform
