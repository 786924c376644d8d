// Hosting the open canvas, entering an admitted session, leaving it, and
// what a lost connection means. The host's own interface joins its server
// over the loopback address like any guest; that join runs as a job so the
// frame never waits for it.
#include "ui/share/sharing.hpp"

#include <fmt/format.h>

#include "account/service.hpp"
#include "account/team.hpp"
#include "avatar/registry.hpp"
#include "avatar/style.hpp"
#include "net/error.hpp"
#include "net/secure/device_key.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/store/persist.hpp"
#include "ui/share/join.hpp"
#include "ui/share/settings.hpp"

namespace ui::share {

namespace {

// In IPv4 the whole 127.x.x.x block counts. In IPv6 only ::1 does: fifteen zero bytes followed by
// a 1.
bool is_loopback(const net::SocketAddr& a) {
  const net::IpAddr ip = a.ip();
  if (!ip.v6) return ip.bytes[0] == 127;
  for (int i = 0; i < 15; ++i)
    if (ip.bytes[std::size_t(i)] != 0) return false;
  return ip.bytes[15] == 1;
}

// Builds a sample key and cuts it just after the marker, which is 6 characters long: a key
// starting "abc:peer:" has the marker at 3, so 9 characters are kept. This relies on peer_key
// putting that marker in its keys. The result is used to forget the styles of all peers under this
// seed at once.
std::string peer_prefix(std::uint64_t seed) {
  std::string k = ::avatar::registry::peer_key(seed, 0, "");
  return k.substr(0, k.find(":peer:") + 6);
}

}  // namespace

// Starts a server on a copy of the pages, then a job that joins it; poll_host() completes the
// entry once that job is done. An error returned here means no server was started, and the current
// session is still in place, although a pending join or reconnect has already been dropped.
base::Status Sharing::host(bool resume) {
  if (state_.host_start) return {};  // already starting: a second click does nothing
  state_.joining.reset();
  state_.reconnect.reset();
  std::vector<doc::Page> copy = host_.pages();
  // The orders are fixed in the copy given to the server, not in the pages on screen.
  for (auto& p : copy) p.fix_orders();
  if (!host_.device_key())
    return base::fail(base::ErrorKind::Other, "This computer has no key for secure sharing.");
  // Starts from an empty list each time; the stored one is read only for a live host.
  state_.allowed_macs.clear();
  if (host_.live()) state_.allowed_macs = knock::read_allowed(knock::allowed_path()).list;
  std::vector<net::Key> allowed;
  for (const auto& m : state_.allowed_macs) {
    auto k = net::secure::unhex(m.key);
    // An entry that isn't valid hex for exactly 32 bytes is passed over and admits nobody, while
    // the other entries still count.
    if (k && k->size() == 32) {
      net::Key key{};
      std::copy(k->begin(), k->end(), key.begin());
      allowed.push_back(key);
    }
  }
  const share::NetSettings& ns = share::net_settings();
  net::HostConfig config;
  config.bind = ns.host_bind;
  config.beacon_to = ns.beacon_to;
  if (host_.my_style()) config.beacon_style = ::avatar::style::to_json_text(host_.my_style());
  config.people = state_.hosted.ids();
  const net::secure::DeviceKey& key = *host_.device_key();
  auto server = net::Server::start_at(copy, host_.my_name(), ns.host_port, key, allowed, team_keys(), config);
  // If the configured port can't be used, port 0 lets the system pick a free one. That is why the
  // port is asked from the server afterwards and not taken from the settings.
  if (!server) server = net::Server::start_at(copy, host_.my_name(), 0, key, allowed, team_keys(), config);
  if (!server) return std::unexpected(server.error());
  // Done only after the new server is up, so a failed start doesn't cost the user the running
  // session.
  state_.session.reset();  // an earlier session (and its server) ends here
  share::HostStart start;
  start.resume = resume;
  const net::SocketAddr addr(net::IpAddr::loopback(), server->port());
  // Everything the job needs is captured by value, because it runs apart from the frame and must
  // not reach into `host_` while that changes.
  start.result = host_.jobs().run([addr, name = host_.my_name(), style = host_.my_style(), key = *host_.device_key(),
                                   wake = host_.ctx().waker()]() -> base::Result<net::Pending::Admitted> {
    auto pending = net::Session::begin_with(addr, name, style, key);
    if (!pending) return std::unexpected(pending.error());
    return std::move(*pending).wait(wake);
  });
  start.server = std::move(*server);
  state_.host_start = std::move(start);
  return {};
}

// Meant to be called repeatedly: it does nothing until the job from host() has finished, then
// handles its result once.
void Sharing::poll_host() {
  if (!state_.host_start) return;
  if (!state_.host_start->result.done()) return;
  // Moved out and cleared first, so every path below leaves hosting no longer "starting". The
  // server now belongs to this local, and an early return ends it.
  share::HostStart start = std::move(*state_.host_start);
  state_.host_start.reset();
  auto r = start.result.take();
  // A job that ended without delivering a result is turned into an ordinary error, so a single
  // check below handles both cases.
  if (!r) r = base::fail(base::ErrorKind::Other, "the connection to this computer's own session stopped");
  // A resume that fails is reported as a toast, a start the user asked for as the share note.
  auto fail = [&](const base::Error& e) {
    start.server.reset();
    if (start.resume)
      host_.toast("Couldn't resume hosting: " + e.message, toast::Level::Error);
    else
      note_ = "Couldn't host: " + e.message;
  };
  if (!*r) return fail(r->error());
  const net::SocketAddr addr(net::IpAddr::loopback(), start.server->port());
  // No pin and `hosting_here` true: enter() then keeps the pages on screen. It must succeed before
  // anything below, which relies on `state_.session` being set.
  if (auto entered = enter(std::move((*r)->session), std::move((*r)->snapshot), addr, std::nullopt, true); !entered)
    return fail(entered.error());
  host_.track("canvas.hosted");
  const std::uint32_t me_id = state_.session->id;
  // Owner 0 marks this computer's cards outside a session. They take the id the server has just
  // given; leave() turns them back to 0.
  for (auto& p : host_.pages())
    for (auto& n : p.nodes)
      if (n.owner == 0) n.owner = me_id;
  // From here the server lives and ends with the session, and its presence is how
  // lost_connection() tells a host from a guest.
  state_.session->server = std::move(start.server);
  meet(me_id, net::PeerInfo{host_.my_name(), host_.my_style(), {}, host_.device_key()->public_key}, true, true);
  if (host_.live()) persist::save_resume(persist::ResumeHost{host_.root()});
}

// Shared by hosting and joining. An empty document is refused before the pages or the current
// session are replaced.
base::Status Sharing::enter(net::Session session, std::vector<doc::Change> snapshot, const net::SocketAddr& addr,
                            std::optional<std::string> pin, bool hosting_here) {
  ::avatar::registry::forget(peer_prefix(host_.face_seed()));
  const bool loopback = is_loopback(addr);
  if (!loopback) host_.track("canvas.joined");
  std::vector<doc::Page> pages;
  doc::sync::apply_all(pages, std::move(snapshot));
  if (pages.empty()) return base::fail(base::ErrorKind::Other, "host sent an empty document");
  bool matched = false;
  for (auto& np : pages)
    for (const auto& op : host_.pages())
      if (op.id == np.id) {
        // A page already open here keeps its camera, so the view doesn't jump when the same canvas
        // is entered again.
        np.cam = op.cam;
        matched = true;
      }
  // Assigned before the swap below, so the session holds what the server sent even when the screen
  // keeps newer pages.
  session.pages = pages;
  // The host's snapshot is the copy of these very pages that the server was
  // started with; whatever the user changed while the own session was being
  // admitted is newer, stays, and goes out with the next sync.
  if (hosting_here) pages = host_.pages();
  host_.enter_pages(std::move(pages), matched, session.id);
  note_.clear();
  state_.seen_peers.clear();
  state_.session = std::move(session);
  state_.reconnect.reset();
  state_.knocks.clear();
  // A missing pin leaves the earlier one standing.
  if (pin) pin_ = pin;
  // Hosting has its own resume record, written by poll_host(). A guest join over loopback is
  // recorded only when the settings ask for it.
  const bool record = !hosting_here && (!loopback || share::net_settings().resume_loopback);
  if (host_.live() && record) persist::save_resume(persist::ResumeJoin{addr.to_string(), pin});
  return {};
}

// Everyone met goes into `met`, while `hosted` learns people only when this computer hosts. The
// order of the && chain matters: the file is written only if learn() returned true and the host is
// live.
void Sharing::meet(std::uint32_t id, const net::PeerInfo& info, bool hosting, bool self) {
  state_.met.learn(id, info, self);
  // Only this computer's own server hands out ids worth keeping.
  if (hosting && state_.hosted.learn(id, info, self) && host_.live())
    share::write_people(share::people_path(), state_.hosted);
}

void Sharing::leave() {
  ::avatar::registry::forget(peer_prefix(host_.face_seed()));
  // The own cards go back to this computer outside any session: they stay
  // its own, and its terminals keep running here.
  if (state_.session)
    for (auto& p : host_.pages())
      for (auto& n : p.nodes)
        if (n.owner == state_.session->id) n.owner = 0;
  // Must follow the loop above, which needs the session's id to find this computer's own cards.
  state_.session.reset();
  state_.host_start.reset();
  state_.reconnect.reset();
  state_.joining.reset();
  state_.knocks.clear();
  pin_.reset();
  if (host_.live()) persist::save_resume(std::nullopt);
  note_ = "Left the session. Your copy stays here.";
}

// With its own server gone there is nothing to reconnect to, so a host just gets a note. A guest
// starts probing the same address.
void Sharing::lost_connection(net::Session& session) {
  if (session.server) {
    note_ = "Hosting stopped unexpectedly.";
    return;
  }
  note_ = share::reconnecting_note(session.addr);
  host_.toast("Connection lost — reconnecting…", toast::Level::Plain);
  start_reconnect(session.addr);
}

std::vector<net::Key> Sharing::team_keys() const { return account::team::team_keys(host_.team()); }

std::optional<std::pair<std::string, std::string>> Sharing::teammate(const net::Key& key) const {
  if (auto t = account::team::teammate(host_.team(), key)) return std::pair(t->name, t->email);
  return std::nullopt;
}

void Sharing::send_team_keys() {
  // hosting() has to be checked first, since the line reaches through both the session and its
  // server.
  if (hosting()) state_.session->server->send_team_keys(team_keys());
}

std::optional<std::string> Sharing::teammate_user(std::string_view key_hex) const {
  return account::team::teammate_user(host_.team(), key_hex);
}

// The name stays empty when there is no session or the peer isn't in it, and canvas::owner_name is
// left to choose the wording.
std::string Sharing::owner_name(std::uint32_t peer) const {
  std::optional<std::string> name;
  if (state_.session)
    if (auto it = state_.session->peers.find(peer); it != state_.session->peers.end()) name = it->second.name;
  return canvas::owner_name(peer, my_peer(), host_.my_name(), name);
}

// Looks in the live session first, then among people met, then among people hosted, and falls back
// to kNoFace.
std::string Sharing::peer_face(std::uint32_t peer) const {
  if (state_.session)
    if (auto it = state_.session->peers.find(peer); it != state_.session->peers.end())
      return ::avatar::registry::peer_key(host_.face_seed(), peer, it->second.name);
  // Someone met before (who left, or the session ended): their own face, the
  // style registered again when a session's end forgot it.
  const share::Person* p = state_.met.by_id(peer);
  if (!p) p = state_.hosted.by_id(peer);
  // An entry marked as this computer itself is skipped, so it ends at kNoFace like an unknown id.
  if (p && !p->self) {
    std::string key = ::avatar::registry::peer_key(host_.face_seed(), peer, p->name);
    // A style already registered under this key is left alone.
    if (p->style && !::avatar::registry::style_of(key)) ::avatar::registry::put_style(key, p->style, true);
    return key;
  }
  return std::string(::avatar::registry::kNoFace);
}

// A peer may have left between being drawn and being clicked; then nothing happens.
void Sharing::jump_to_peer(std::uint32_t peer) {
  if (!state_.session) return;
  auto it = state_.session->peers.find(peer);
  if (it == state_.session->peers.end()) return;
  host_.jump_to(it->second.presence);
}

}  // namespace ui::share
