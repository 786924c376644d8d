// What the panels show of sharing, in one place.
#include <imgui.h>

#include "ui/app.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

chrome::Sharing App::sharing_state() const {
  chrome::Sharing s;
  s.session = share.session.has_value();
  s.hosting = hosting();
  s.peers = share.session ? share.session->peers.size() : 0;
  s.reconnecting = share.reconnect.has_value();
  s.joining = share.joining.has_value();
  return s;
}

// The other participants of the open session, in peer id order; none without one.
std::optional<std::vector<chrome::Participant>> App::people() const {
  if (!share.session) return std::nullopt;
  std::vector<chrome::Participant> out;
  for (const auto& [id, info] : share.session->peers) out.push_back({info.name, id, info.presence.page});
  return out;
}

}  // namespace ui
