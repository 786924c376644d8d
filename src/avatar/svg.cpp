#include "avatar/svg.hpp"

#include "avatar/plugins/svg_api.h"
#include "base/plugin.hpp"

namespace avatar::svg {

bool render(std::string_view text, std::uint32_t edge, Placement placement, std::uint32_t* argb) {
  // Opened once per process, by whichever thread asks first.
  static const QmSvgApi* const api =
      base::plugin::table<QmSvgApi>("libquillmesh-svg.so", QM_SVG_API_SYMBOL, QM_SVG_API_VERSION);
  if (!api || text.empty() || edge == 0) return false;
  return api->render(text.data(), text.size(), edge, static_cast<std::uint32_t>(placement), argb) != 0;
}

}  // namespace avatar::svg
