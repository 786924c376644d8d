/*
 * Cleans the names and hosts that come from outside before sharing stores or shows them, and picks
 * the user's own name after an edit.
 */
#include "ui/share/state.hpp"

#include <algorithm>

#include "net/name.hpp"
#include "ui/account/state.hpp"

namespace ui::share {

std::string peer_name(std::string_view raw) {
  // The host cleans names already; a peer is not trusted to have done so.
  return knock::first_chars(net::plain_name(raw), kMaxPeerName);
}

std::vector<net::Found> nearby(std::vector<net::Found> heard) {
  // A name plain_name would alter is dropped, not repaired.
  std::erase_if(heard, [](const net::Found& f) {
    return f.name.empty() || f.name.find("\xEF\xBF\xBD") != std::string::npos || net::plain_name(f.name) != f.name;
  });
  // Sorted before the cut: of 40 hosts heard, the 8 seen longest ago go.
  std::stable_sort(heard.begin(), heard.end(), [](const net::Found& a, const net::Found& b) { return a.seen > b.seen; });
  if (heard.size() > kMaxNearby) heard.resize(kMaxNearby);
  return heard;
}

std::string own_name(std::string_view typed, std::string_view current) {
  std::string name = accounts::clip(typed, kMaxPeerName);
  return name.empty() ? std::string(current) : name;
}

}  // namespace ui::share
