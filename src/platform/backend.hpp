#pragma once
// Where the hosted backend is. Nothing is built in: the address and the
// publishable key come from the environment or from the build's settings,
// and both are empty unless someone configured them.
#include <string>

namespace platform {

struct BackendConfig {
  std::string base_url;         // no trailing slash; empty: no backend configured
  std::string publishable_key;  // sent with every request
  bool configured() const { return !base_url.empty(); }
};

// QUILLMESH_BACKEND_URL and QUILLMESH_BACKEND_KEY when set, else the values
// the build was configured with (QM_BACKEND_URL, QM_BACKEND_KEY).
BackendConfig backend_config();

}  // namespace platform
