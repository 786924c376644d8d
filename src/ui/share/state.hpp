#pragma once
// What the application keeps for sharing: the open session, a join or a
// hosting start in progress, the reconnect probe, waiting join requests, the
// allowed computers, LAN discovery and the peers already greeted.
#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/model.hpp"
#include "base/channel.hpp"
#include "net/discovery.hpp"
#include "net/server.hpp"
#include "net/session.hpp"
#include "ui/share/join.hpp"
#include "ui/share/people.hpp"
#include "ui/share/trust.hpp"

namespace ui::share {

// One waiting join request, shown as a card on the host.
struct KnockCard {
  std::string name;
  net::Key key{};
  std::uint32_t id = 0;
  std::uint32_t code = 0;
  bool always = false;
};
inline constexpr std::size_t kMaxKnocks = 8;
// Names from peers are cut to this many characters before they are stored.
inline constexpr std::size_t kMaxPeerName = 80;
// The nearby list shows at most this many hosts.
inline constexpr std::size_t kMaxNearby = 32;

// Hosting that has started its server and waits, off the GUI thread, for
// its own loopback session to be admitted.
struct HostStart {
  std::optional<net::Server> server;
  Job<base::Result<net::Pending::Admitted>> result;
  // Started by the resume record: a failure is a toast, not the share note.
  bool resume = false;
};

struct State {
  std::optional<net::Session> session;
  std::optional<HostStart> host_start;
  std::optional<Joining> joining;
  std::optional<Reconnect> reconnect;
  std::vector<KnockCard> knocks;
  std::vector<knock::AllowedMac> allowed_macs;
  std::optional<net::Found> found;  // a nearby host whose key changed: the warning shows
  std::optional<net::Discovery> discovery;
  std::set<std::uint32_t> seen_peers;
  // Where some controls were drawn in the last frame (min x, min y, max x,
  // max y), reported to the GUI tests so that they click the real thing.
  std::map<std::string, std::array<float, 4>> drawn;
  // The name field's text while it has the keyboard; the name itself (and
  // the face keyed by it) changes only when the field lets go.
  std::optional<std::string> name_draft;
  // The ids this computer's server gave devices (kept in people.json).
  People hosted;
  // Everyone met in sessions, kept after they end: card owners keep their
  // real faces.
  People met;
};

// The name to keep after the user edited their own: the typed text trimmed
// and cut to 80 characters, or the current name when nothing is left.
std::string own_name(std::string_view typed, std::string_view current);

// A peer's name made safe to store and draw: plain text, at most 80 characters.
std::string peer_name(std::string_view raw);

// The nearby hosts to show: plain-text names only, newest first, at most 32.
std::vector<net::Found> nearby(std::vector<net::Found> heard);

}  // namespace ui::share
