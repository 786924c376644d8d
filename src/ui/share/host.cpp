// Hosting the open canvas, entering an admitted session, leaving it, and
// what a lost connection means. The host's own interface joins its server
// over the loopback address like any guest; that join runs as a job so the
// frame never waits for it.
#include <fmt/format.h>

#include "account/service.hpp"
#include "account/team.hpp"
#include "avatar/registry.hpp"
#include "avatar/style.hpp"
#include "net/error.hpp"
#include "net/secure/device_key.hpp"
#include "ui/app.hpp"
#include "ui/canvas/card_commands.hpp"
#include "ui/store/persist.hpp"
#include "ui/share/join.hpp"
#include "ui/share/settings.hpp"

namespace ui {

namespace {

bool is_loopback(const net::SocketAddr& a) {
  const net::IpAddr ip = a.ip();
  if (!ip.v6) return ip.bytes[0] == 127;
  for (int i = 0; i < 15; ++i)
    if (ip.bytes[std::size_t(i)] != 0) return false;
  return ip.bytes[15] == 1;
}

std::string peer_prefix(std::uint64_t seed) {
  std::string k = ::avatar::registry::peer_key(seed, 0, "");
  return k.substr(0, k.find(":peer:") + 6);
}

}  // namespace

base::Status App::host(bool resume) {
  if (share.host_start) return {};  // already starting: a second click does nothing
  share.joining.reset();
  share.reconnect.reset();
  std::vector<doc::Page> copy = canvas.pages;
  for (auto& p : copy) p.fix_orders();
  if (!device.device_key)
    return base::fail(base::ErrorKind::Other, "This computer has no key for secure sharing.");
  share.allowed_macs.clear();
  if (live) share.allowed_macs = knock::read_allowed(knock::allowed_path()).list;
  std::vector<net::Key> allowed;
  for (const auto& m : share.allowed_macs) {
    auto k = net::secure::unhex(m.key);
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
  if (my_style) config.beacon_style = ::avatar::style::to_json_text(my_style);
  config.people = share.hosted.ids();
  auto server = net::Server::start_at(copy, me.my_name, ns.host_port, *device.device_key, allowed, team_keys(), config);
  if (!server) server = net::Server::start_at(copy, me.my_name, 0, *device.device_key, allowed, team_keys(), config);
  if (!server) return std::unexpected(server.error());
  share.session.reset();  // an earlier session (and its server) ends here
  share::HostStart start;
  start.resume = resume;
  const net::SocketAddr addr(net::IpAddr::loopback(), server->port());
  start.result = jobs->run([addr, name = me.my_name, style = my_style, key = *device.device_key,
                            wake = shell.ctx->waker()]() -> base::Result<net::Pending::Admitted> {
    auto pending = net::Session::begin_with(addr, name, style, key);
    if (!pending) return std::unexpected(pending.error());
    return std::move(*pending).wait(wake);
  });
  start.server = std::move(*server);
  share.host_start = std::move(start);
  return {};
}

void App::poll_host() {
  if (!share.host_start) return;
  if (!share.host_start->result.done()) return;
  share::HostStart start = std::move(*share.host_start);
  share.host_start.reset();
  auto r = start.result.take();
  if (!r) r = base::fail(base::ErrorKind::Other, "the connection to this computer's own session stopped");
  auto fail = [&](const base::Error& e) {
    start.server.reset();
    if (start.resume)
      push_toast("Couldn't resume hosting: " + e.message, toast::Level::Error);
    else
      sharing.share_note = "Couldn't host: " + e.message;
  };
  if (!*r) return fail(r->error());
  const net::SocketAddr addr(net::IpAddr::loopback(), start.server->port());
  if (auto entered = enter(std::move((*r)->session), std::move((*r)->snapshot), addr, std::nullopt, true); !entered)
    return fail(entered.error());
  if (services.account) services.account->track("canvas.hosted");
  const std::uint32_t me_id = share.session->id;
  for (auto& p : canvas.pages)
    for (auto& n : p.nodes)
      if (n.owner == 0) n.owner = me_id;
  share.session->server = std::move(start.server);
  meet(me_id, net::PeerInfo{me.my_name, my_style, {}, device.device_key->public_key}, true, true);
  if (live) persist::save_resume(persist::ResumeHost{canvas.root});
}

base::Status App::enter(net::Session session, std::vector<doc::Change> snapshot, const net::SocketAddr& addr,
                        std::optional<std::string> pin, bool hosting_here) {
  ::avatar::registry::forget(peer_prefix(me.face_seed));
  const bool loopback = is_loopback(addr);
  if (!loopback && services.account) services.account->track("canvas.joined");
  std::vector<doc::Page> pages;
  doc::sync::apply_all(pages, std::move(snapshot));
  if (pages.empty()) return base::fail(base::ErrorKind::Other, "host sent an empty document");
  bool matched = false;
  for (auto& np : pages)
    for (const auto& op : canvas.pages)
      if (op.id == np.id) {
        np.cam = op.cam;
        matched = true;
      }
  session.pages = pages;
  // The host's snapshot is the copy of these very pages that the server was
  // started with; whatever the user changed while the own session was being
  // admitted is newer, stays, and goes out with the next sync.
  if (hosting_here) pages = canvas.pages;
  canvas.pages = std::move(pages);
  canvas.page = 0;
  canvas.selection.clear();
  cv.history.reset(canvas.pages.front());
  undo.undo_snapshot = canvas.pages.front();
  if (!matched) prefs.fit_pending = true;
  // A device gets its peer id again when it comes back, so cards it made in
  // an earlier session may already use ids of its range: new ones follow them.
  canvas.next_id = (std::uint64_t(session.id) << 32) + 1;
  for (const auto& p : canvas.pages)
    for (const auto& n : p.nodes)
      if (n.id >> 32 == session.id && n.id >= canvas.next_id) canvas.next_id = n.id + 1;
  sharing.share_note.clear();
  canvas.focused_terminal.reset();
  share.seen_peers.clear();
  std::erase_if(cards.open_files, [&](const auto& e) {
    for (const auto& p : canvas.pages)
      if (p.find(e.first)) return false;
    return true;
  });
  share.session = std::move(session);
  share.reconnect.reset();
  share.knocks.clear();
  if (pin) sharing.pin = pin;
  const bool record = !hosting_here && (!loopback || share::net_settings().resume_loopback);
  if (live && record) persist::save_resume(persist::ResumeJoin{addr.to_string(), pin});
  return {};
}

void App::meet(std::uint32_t id, const net::PeerInfo& info, bool hosting, bool self) {
  share.met.learn(id, info, self);
  // Only this computer's own server hands out ids worth keeping.
  if (hosting && share.hosted.learn(id, info, self) && live)
    share::write_people(share::people_path(), share.hosted);
}

void App::leave() {
  ::avatar::registry::forget(peer_prefix(me.face_seed));
  // The own cards go back to this computer outside any session: they stay
  // its own, and its terminals keep running here.
  if (share.session)
    for (auto& p : canvas.pages)
      for (auto& n : p.nodes)
        if (n.owner == share.session->id) n.owner = 0;
  share.session.reset();
  share.host_start.reset();
  share.reconnect.reset();
  share.joining.reset();
  share.knocks.clear();
  sharing.pin.reset();
  if (live) persist::save_resume(std::nullopt);
  sharing.share_note = "Left the session. Your copy stays here.";
}

void App::lost_connection(net::Session& session) {
  if (session.server) {
    sharing.share_note = "Hosting stopped unexpectedly.";
    return;
  }
  sharing.share_note = share::reconnecting_note(session.addr);
  push_toast("Connection lost — reconnecting…", toast::Level::Plain);
  start_reconnect(session.addr);
}

std::vector<net::Key> App::team_keys() { return account::team::team_keys(acct.data.team); }

std::optional<std::pair<std::string, std::string>> App::teammate(const net::Key& key) {
  if (auto t = account::team::teammate(acct.data.team, key)) return std::pair(t->name, t->email);
  return std::nullopt;
}

std::optional<std::string> App::teammate_user(std::string_view key_hex) {
  return account::team::teammate_user(acct.data.team, key_hex);
}

std::string App::owner_name(std::uint32_t peer) const {
  std::optional<std::string> name;
  if (share.session)
    if (auto it = share.session->peers.find(peer); it != share.session->peers.end()) name = it->second.name;
  return canvas::owner_name(peer, my_peer(), me.my_name, name);
}

std::string App::peer_face(std::uint32_t peer) const {
  if (share.session)
    if (auto it = share.session->peers.find(peer); it != share.session->peers.end())
      return ::avatar::registry::peer_key(me.face_seed, peer, it->second.name);
  // Someone met before (who left, or the session ended): their own face, the
  // style registered again when a session's end forgot it.
  const share::Person* p = share.met.by_id(peer);
  if (!p) p = share.hosted.by_id(peer);
  if (p && !p->self) {
    std::string key = ::avatar::registry::peer_key(me.face_seed, peer, p->name);
    if (p->style && !::avatar::registry::style_of(key)) ::avatar::registry::put_style(key, p->style, true);
    return key;
  }
  return std::string(::avatar::registry::kNoFace);
}

}  // namespace ui
