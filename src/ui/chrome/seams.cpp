// What the panels show of sharing, in one place.
#include <imgui.h>

#include "ui/app.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/widgets.hpp"

namespace ui {

chrome::Sharing App::sharing_state() const {
  chrome::Sharing s;
  s.session = sharing.session() != nullptr;
  s.hosting = sharing.hosting();
  s.peers = sharing.session() ? sharing.session()->peers.size() : 0;
  s.reconnecting = sharing.reconnecting();
  s.joining = sharing.joining();
  return s;
}

// The other participants of the open session, in peer id order; none without one.
std::optional<std::vector<chrome::Participant>> App::people() const {
  if (!sharing.session()) return std::nullopt;
  std::vector<chrome::Participant> out;
  for (const auto& [id, info] : sharing.session()->peers) out.push_back({info.name, id, info.presence.page});
  return out;
}

}  // namespace ui
