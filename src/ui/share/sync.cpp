// The per-frame network pump: a finished hosting start, the reconnect probe
// and the join's steps first, then everything the host relayed since the
// last frame, then this computer's own edits and presence. Also the start of
// joins and probes, and the frame's terminal traffic.
#include "ui/share/sharing.hpp"

#include <fmt/format.h>

#include "avatar/registry.hpp"
#include "net/error.hpp"
#include "net/frame.hpp"
#include "net/name.hpp"
#include "net/secure/code.hpp"
#include "net/secure/device_key.hpp"
#include "ui/store/persist.hpp"
#include "ui/share/join.hpp"
#include "ui/share/settings.hpp"
#include "ui/term/process_actions.hpp"
#include "ui/term/upkeep.hpp"

namespace ui::share {

namespace {

// The pointer leads into the pages, so it holds only until they change. Null is an ordinary
// answer: a message can name a card that is no longer here.
const doc::Node* card_anywhere(const std::vector<doc::Page>& pages, std::uint64_t id) {
  for (const auto& p : pages)
    if (const doc::Node* n = p.find(id)) return n;
  return nullptr;
}

}  // namespace

base::Status Sharing::start_join(const net::SocketAddr& addr,
                                std::optional<std::pair<std::string, std::string>> announced, bool reconnecting,
                                bool anyway) {
  // Without a device key nothing has changed yet: the note, the probe and a join under way stay as
  // they were. Success means only that the job was started; poll_join reports how it ends.
  if (!host_.device_key())
    return base::fail(base::ErrorKind::Other, "This computer has no key for secure sharing.");
  share::Joining j = share::start_join_job(host_.jobs(), addr, host_.my_name(), host_.my_style(), *host_.device_key(),
                                           host_.ctx().waker());
  // A join the user asks for drops the probe, which would otherwise start a join of its own later.
  // A reconnect comes from poll_reconnect, which has cleared the probe already, and it carries the
  // key trusted for the lost session.
  if (!reconnecting) state_.reconnect.reset();
  else j.pin = pin_;
  note_ = fmt::format("Connecting to {}…", addr.to_string());
  // Only a nearby host brings a name and key tag. A typed address leaves both empty, so poll_join
  // has no remembered key to compare and the host isn't added to the known ones.
  if (announced) {
    j.host_name = announced->first;
    j.host_key = announced->second;
  }
  j.reconnecting = reconnecting;
  j.anyway = anyway;
  state_.joining = std::move(j);
  return {};
}

void Sharing::start_reconnect(const net::SocketAddr& addr) {
  state_.reconnect = share::start_probe(host_.jobs(), addr);
}

void Sharing::poll_reconnect() {
  // The probe ends when the host answers (or when it failed: a join says
  // what became of the host either way).
  if (!state_.reconnect || !state_.reconnect->reached.done()) return;
  // Copied first, since the reset destroys the probe that holds the address.
  const net::SocketAddr addr = state_.reconnect->addr;
  state_.reconnect.reset();
  // When the join can't even start, the probe begins again, so the lost host is not given up.
  if (!start_join(addr, std::nullopt, true, false)) start_reconnect(addr);
}

void Sharing::poll_join() {
  // Each pass handles one code or the outcome. Taking the outcome clears the join, which ends the
  // loop unless a new one has been set.
  while (state_.joining) {
    // Codes are read ahead of the outcome, so that a code already waiting has its host key checked
    // before the session is entered.
    if (auto c = state_.joining->codes->try_recv()) {
      share::Joining& j = *state_.joining;
      const std::string k = net::secure::hex(c->key);
      knock::KeyCheck check;
      // Here host_key is still the announced tag, if there was one. Once the check passes it is
      // overwritten with the full key in hex, which is later saved with the host's name and handed
      // to enter as the pin.
      check.key_tag = j.host_key;
      check.pin = j.pin;
      if (j.host_name) check.remembered = knock::known_fingerprint(host_.live(), *j.host_name);
      check.anyway = j.anyway;
      check.teammate_user = [this](std::string_view hex) { return teammate_user(hex); };
      // A warning ends the attempt at once: the join is dropped before its outcome is looked at,
      // and no reconnect probe follows.
      if (auto warning = knock::check_host_key(check, k)) {
        state_.joining.reset();
        note_ = *warning;
        host_.toast(*warning, toast::Level::Error);
        return;
      }
      j.code = c->code;
      j.host_key = k;
      note_ = fmt::format("Waiting for {} to let you in · code {}", j.host_name.value_or("the host"),
                          net::secure::format_code(c->code));
      continue;
    }
    if (!state_.joining->outcome.done()) return;
    // Moved out and cleared before the outcome is handled, so that enter and start_reconnect run
    // with no join in the state.
    share::Joining j = std::move(*state_.joining);
    state_.joining.reset();
    auto taken = j.outcome.take();
    // A job that ended without a result counts as an error of kind Other. That kind isn't final,
    // so a reconnect goes back to probing.
    base::Result<net::Pending::Admitted> result =
        taken ? std::move(*taken) : base::fail(base::ErrorKind::Other, "the connection attempt stopped");
    if (result) {
      if (j.host_name && j.host_key && host_.live()) {
        // A file that did not read cleanly is kept aside, never overwritten.
        auto list = knock::remembered(knock::load_list(knock::known_hosts_path()), *j.host_name, *j.host_key);
        const auto saved = knock::save_known(knock::known_hosts_path(), list);
        if (saved.blocked)
          host_.toast("The list of hosts you joined couldn't be read or set aside, so it wasn't changed.",
                      toast::Level::Error);
        else if (saved.aside)
          host_.toast("The list of hosts you joined couldn't be read. It was kept as " +
                          saved.aside->filename().string() + ". Hosts in it will be checked as new.",
                      toast::Level::Error);
      }
      auto entered = enter(std::move(result->session), std::move(result->snapshot), j.addr, j.host_key);
      if (!entered)
        note_ = "Couldn't join: " + entered.error().message;
      else if (j.reconnecting)
        host_.toast("Reconnected", toast::Level::Plain);
      continue;
    }
    const base::Error& e = result.error();
    // These kinds are answers that another attempt wouldn't change. They stop a reconnect too, and
    // the resume record is cleared so that the next run doesn't try the same host again.
    const bool final_kind = e.kind == base::ErrorKind::Denied || e.kind == base::ErrorKind::Invalid ||
                            e.kind == base::ErrorKind::Unsupported;
    if (final_kind) {
      // This matches the wording of the error message: if that text changes, the host's name no
      // longer appears here and the plain message shows instead.
      std::string msg = j.host_name && e.message.find("didn't let") != std::string::npos
                            ? *j.host_name + " didn't let you in."
                            : e.message;
      note_ = msg;
      host_.toast(msg, toast::Level::Error);
      if (host_.live()) persist::save_resume(std::nullopt);
    } else if (j.reconnecting) {
      // Still trying: the note says so again, not the attempt that failed.
      note_ = share::reconnecting_note(j.addr);
      start_reconnect(j.addr);
    } else {
      note_ = fmt::format("Couldn't join {}: {}", j.addr.to_string(), e.message);
    }
  }
}

// The polls come before the session test, so a session they open is pumped in this same frame. The
// reconnect poll comes before the join poll because it can start a join.
void Sharing::sync(const Frame& f) {
  poll_host();
  poll_reconnect();
  poll_join();
  if (!state_.session) return;
  // The session is held in a local during the pump. Meanwhile my_peer() answers 0 and hosting()
  // false, so the code below uses me_id and session.server. Each way out must put the session back
  // or pass it to lost_connection.
  net::Session session = std::move(*state_.session);
  state_.session.reset();
  const std::uint32_t me_id = session.id;

  // Drain.
  for (;;) {
    auto in = session.try_recv();
    if (!in) break;
    if (in->closed()) {
      lost_connection(session);
      return;
    }
    net::ToClient& msg = std::get<net::ToClient>(in->value);
    if (auto* m = std::get_if<net::ToClient::Changes>(&msg.value)) {
      std::vector<doc::Change> kept = session.take_changes(m->from, m->seq, std::move(m->changes), host_.pages());
      if (kept.empty()) continue;
      host_.apply_changes(std::move(kept));
    } else if (auto* m = std::get_if<net::ToClient::Joined>(&msg.value)) {
      const std::string name = share::peer_name(m->name);
      // Joined can come again for a peer already known, for instance with a new name. The toast
      // and the screens go out only the first time; the name, style and presence below are
      // refreshed each time.
      if (state_.seen_peers.insert(m->id).second) {
        for (const auto& p : host_.pages())
          for (const auto& n : p.nodes) {
            // The newcomer missed the output so far, so each terminal owned here sends its current
            // screen, addressed to that peer alone.
            if (!doc::is_terminal(n.kind) || n.owner != me_id) continue;
            auto it = host_.terms().find(n.id);
            if (it == host_.terms().end()) continue;
            const std::string bytes = it->second.parser.screen_bytes();
            (void)net::send(session.writer, net::ToServer::Screen{n.id, m->id,
                                                                  std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
          }
        f.toast(name + " joined", toast::Level::Plain);
      }
      std::optional<net::Style> style;
      if (m->style) style = m->style->sanitized();
      auto old = session.peers.find(m->id);
      // The registry key includes the name, so a new name needs an entry even when the style is
      // unchanged. A repeat with the same name and style leaves the registry alone.
      if (old == session.peers.end() || old->second.name != name || !(old->second.style == style))
        ::avatar::registry::put_style(::avatar::registry::peer_key(host_.face_seed(), m->id, name), style, true);
      session.peers[m->id] = net::PeerInfo{name, style, m->presence, m->key};
      meet(m->id, session.peers[m->id], bool(session.server));
    } else if (auto* m = std::get_if<net::ToClient::Left>(&msg.value)) {
      // Forgotten here so that the same id, coming back later, is greeted and sent the screens
      // again.
      state_.seen_peers.erase(m->id);
      if (auto it = session.peers.find(m->id); it != session.peers.end()) {
        ::avatar::registry::put_style(::avatar::registry::peer_key(host_.face_seed(), m->id, it->second.name),
                                      std::nullopt, true);
        f.toast(it->second.name + " left", toast::Level::Plain);
        session.peers.erase(it);
      }
    } else if (auto* m = std::get_if<net::ToClient::Term>(&msg.value)) {
      const doc::Node* card = card_anywhere(host_.pages(), m->node);
      if (!card) continue;
      if (m->kind == net::TermKind::Output) {
        // Output for an own card is ignored: its screen is fed by the terminal running here.
        if (card->owner == me_id) continue;
        terminal::screen_for(host_.terms(), *card, me_id).relay(std::move(m->bytes), f.ctx.clock());
      } else if (card->owner == me_id && card->shared_input) {
        if (auto it = host_.terms().find(card->id); it != host_.terms().end() && it->second.running())
          it->second.write(m->bytes);
      }
    } else if (auto* m = std::get_if<net::ToClient::Screen>(&msg.value)) {
      const doc::Node* card = card_anywhere(host_.pages(), m->node);
      if (!card) continue;
      host_.terms().erase(card->id);
      terminal::screen_for(host_.terms(), *card, me_id).feed(m->bytes, f.ctx.clock());
    } else if (auto* m = std::get_if<net::ToClient::Action>(&msg.value)) {
      const doc::Node* card = card_anywhere(host_.pages(), m->node);
      if (!card || card->owner != me_id) continue;
      // Kept by value, because card points into the pages and run_action reaches into the rest of
      // the window.
      const std::uint64_t id = card->id;
      if (m->act == net::CardAction::Restart) {
        // Only a terminal that ran here restarts, and with its launch record:
        // the card's command is anyone's to change.
        auto it = host_.terms().find(id);
        if (it == host_.terms().end() || !it->second.launch) {
          f.toast("A collaborator asked to restart a terminal that hasn't run here. Restart it yourself.",
                  toast::Level::Plain);
          continue;
        }
      }
      // The session goes back into the state for this call, so that code reached from run_action
      // finds it through session() and my_peer(). Afterwards the loop takes it out again.
      state_.session = std::move(session);
      host_.run_action(id, m->act == net::CardAction::Restart ? terminal::Action::Start
                           : m->act == net::CardAction::Stop  ? terminal::Action::Stop
                                                              : terminal::Action::Save);
      session = std::move(*state_.session);
      state_.session.reset();
    } else if (auto* m = std::get_if<net::ToClient::Knock>(&msg.value)) {
      // Only the host takes requests. With 8 cards waiting a further one is dropped, and a
      // repeated id doesn't add a second card.
      if (!session.server || state_.knocks.size() >= share::kMaxKnocks) continue;
      bool dup = false;
      for (const auto& k : state_.knocks) dup = dup || k.id == m->id;
      if (dup) continue;
      state_.knocks.push_back({share::peer_name(m->name), m->key, m->id, m->code, false});
    } else if (auto* m = std::get_if<net::ToClient::KnockEnded>(&msg.value)) {
      std::erase_if(state_.knocks, [&](const share::KnockCard& k) { return k.id == m->id; });
    } else if (std::holds_alternative<net::ToClient::Notice>(msg.value)) {
      f.toast("Text over 4 MB isn't shared: the others see only its first 4 MB.", toast::Level::Error);
    }
  }

  // Send.
  bool ok = session.send_edits(host_.pages()).has_value();
  // The call stands left of && so that presence is sent even when the edits failed; one failure of
  // the two is enough to count the connection as lost.
  ok = session.send_presence(host_.presence()).has_value() && ok;
  if (ok) {
    state_.session = std::move(session);
  } else {
    lost_connection(session);
  }
}

void Sharing::relay_output(std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> chunks) {
  // Outside a session the output is simply not relayed. Send errors are ignored here because sync
  // is where a lost connection is noticed and handled.
  if (!state_.session) return;
  for (auto& [id, bytes] : chunks) (void)state_.session->send_term(net::TermKind::Output, id, std::move(bytes));
}

void Sharing::send_typing(std::uint64_t card, std::vector<std::uint8_t> bytes) {
  if (state_.session) (void)state_.session->send_term(net::TermKind::Input, card, std::move(bytes));
}

}  // namespace ui::share
