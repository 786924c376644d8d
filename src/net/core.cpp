#include "net/core.hpp"

#include "net/frame.hpp"
#include "net/overload.hpp"

namespace net {

namespace {

doc::Page* find_page(std::vector<doc::Page>& pages, std::uint64_t id) {
  for (auto& p : pages)
    if (p.id == id) return &p;
  return nullptr;
}

// Whether giving `card` the parent `parent` on this page would put the card
// under itself. The walk follows the page's own parent links from the new
// parent upwards; a card that is not on the page ends it. Unlike a fixed
// walk limit, any depth is followed, so no chain can hide a cycle; a walk
// longer than the page (a loop the page already had that does not pass
// through the card) ends it too.
bool would_cycle(const doc::Page& page, std::uint64_t card, std::uint64_t parent) {
  if (parent == card) return true;
  const doc::Node* at = page.find(parent);
  if (!at) return false;
  for (std::size_t steps = 0; steps <= page.nodes.size(); ++steps) {
    if (!at->parent) return false;
    if (*at->parent == card) return true;
    at = page.find(*at->parent);
    if (!at) return false;
  }
  return false;
}

}  // namespace

Core::Core(std::vector<doc::Page> pages, Key own_key, const std::vector<Key>& allowed, const std::vector<Key>& team,
           std::shared_ptr<AllowedKeys> shared, const base::Clock& clock)
    : pages_(std::move(pages)),
      own_key_(own_key),
      trusted_(allowed.begin(), allowed.end()),
      team_keys_(team.begin(), team.end()),
      shared_(std::move(shared)),
      clock_(&clock) {}

void Core::check_host() {
  if (host_ && !peers_.contains(*host_)) host_.reset();
}

void Core::handle(ServerEvent ev) {
  handle_queued(std::move(ev));
  flush();
}

void Core::handle_queued(ServerEvent ev) {
  std::visit(Overload{
                 [&](ServerEvent::New& n) {
                   const std::uint32_t id = peer_for(n.id, n.key);
                   Peer p{.presence = {},
                          .name = std::nullopt,
                          .style = std::nullopt,
                          .knocked = std::nullopt,
                          .writer = std::move(n.writer),
                          .admitted = std::move(n.admitted),
                          .key = n.key,
                          .code = n.code,
                          .ip = n.ip,
                          .joined = false,
                          .via_team = false,
                          .out = {}};
                   peers_.emplace(id, std::move(p));
                 },
                 [&](ServerEvent::Message& m) {
                   auto id = peer_of(m.id);
                   if (!id) return;
                   if (auto* hello = std::get_if<ToServer::Hello>(&m.msg.value)) {
                     on_hello(*id, std::move(*hello));
                     return;
                   }
                   auto it = peers_.find(*id);
                   if (it == peers_.end() || !it->second.joined) return;
                   on_message(*id, std::move(m.msg));
                 },
                 [&](ServerEvent::Closed& c) {
                   auto id = peer_of(c.id);
                   conns_.erase(c.id);
                   if (id) on_closed(*id);
                 },
                 [&](ServerEvent::TeamKeys& t) { on_team_keys(std::move(t.keys)); },
             },
             ev.value);
}

void Core::remember(const std::vector<std::pair<Key, std::uint32_t>>& people) {
  for (const auto& [key, id] : people)
    if (id != 0) people_.emplace(key, id);
}

std::optional<std::uint32_t> Core::peer_of(std::uint32_t conn) const {
  auto it = conns_.find(conn);
  if (it == conns_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t Core::peer_for(std::uint32_t conn, const Key& key) {
  // A connection number seen again (it wrapped round) ends the old one.
  if (auto old = peer_of(conn)) {
    conns_.erase(conn);
    on_closed(*old);
  }
  auto taken = [&](std::uint32_t id) {
    if (peers_.contains(id)) return true;
    for (const auto& [k, given] : people_)
      if (given == id && k != key) return true;
    return false;
  };
  std::uint32_t id = 0;
  if (auto known = people_.find(key); known != people_.end()) {
    id = known->second;
    if (peers_.contains(id)) {
      if (key == own_key_) {
        // A second session of the host's own computer is an ordinary
        // participant beside the first, never its replacement.
        id = 0;
      } else {
        // The device came back before its old connection was seen to end:
        // that one is stale (only this device holds the key), so it goes.
        for (auto c = conns_.begin(); c != conns_.end();)
          c = c->second == id ? conns_.erase(c) : std::next(c);
        peers_.at(id).writer.shutdown();
        on_closed(id);
      }
    }
  }
  if (id == 0) {
    id = conn == 0 ? 1 : conn;
    while (taken(id)) id = id % 16'777'215u + 1u;
    people_.emplace(key, id);
  }
  conns_[conn] = id;
  return id;
}

const doc::Node* Core::find_card(std::uint64_t node) const {
  for (const auto& page : pages_)
    if (const doc::Node* n = page.find(node)) return n;
  return nullptr;
}

bool Core::may_act_as_owner(std::uint32_t s, const doc::Node& card) const {
  return card.owner == s || (card.owner == 0 && host_ == s);
}

bool Core::id_on_other_page(std::uint64_t page, std::uint64_t node) const {
  for (const auto& p : pages_)
    if (p.id != page && p.find(node)) return true;
  return false;
}

void Core::on_message(std::uint32_t s, ToServer msg) {
  Peer& sender = peers_.at(s);
  std::visit(
      Overload{
          [&](ToServer::Hello&) {},  // a second Hello is ignored
          [&](ToServer::Changes& c) { on_changes(s, c.seq, std::move(c.changes)); },
          [&](ToServer::Presence& p) {
            sender.presence = std::move(p.presence);
            broadcast(ToClient::Joined{s, *sender.name, sender.style, sender.presence, sender.key}, s);
          },
          [&](ToServer::Style& st) {
            sender.style = st.style ? st.style->sanitized() : std::nullopt;
            broadcast(ToClient::Joined{s, *sender.name, sender.style, sender.presence, sender.key}, s);
          },
          [&](ToServer::Term& t) {
            const doc::Node* card = find_card(t.node);
            if (!card) return;
            if (t.kind == TermKind::Output) {
              if (card->owner == s) broadcast(ToClient::Term{t.kind, s, t.node, std::move(t.bytes)}, s);
              return;
            }
            auto owner = peers_.find(card->owner);
            if (card->shared_input && owner != peers_.end() && owner->second.joined)
              send_to(owner->second, ToClient::Term{t.kind, s, t.node, std::move(t.bytes)});
          },
          [&](ToServer::Screen& sc) {
            const doc::Node* card = find_card(sc.node);
            auto to = peers_.find(sc.peer);
            if (card && card->owner == s && to != peers_.end() && to->second.joined)
              send_to(to->second, ToClient::Screen{sc.node, std::move(sc.bytes)});
          },
          [&](ToServer::Action& a) {
            const doc::Node* card = find_card(a.node);
            if (!card) return;
            auto owner = peers_.find(card->owner);
            if (owner != peers_.end() && owner->second.joined) send_to(owner->second, ToClient::Action{s, a.node, a.act});
          },
          [&](ToServer::Decide& d) { on_decide(s, d); },
      },
      msg.value);
}

void Core::on_changes(std::uint32_t s, std::uint64_t seq, std::vector<doc::Change> changes) {
  std::vector<doc::Change> relayed;
  relayed.reserve(changes.size());
  const bool is_host = host_ == s;
  bool cut = false;
  for (auto& change : changes) {
    // No text beyond the bound is kept or relayed.
    cut |= doc::sync::cut_texts(change);
    doc::Page* page = find_page(pages_, change.page_id());
    // Ownership.
    if (auto* up = std::get_if<doc::Change::Upsert>(&change.value)) {
      const doc::Node* stored = page ? page->find(up->node.id) : nullptr;
      if (stored) {
        if (may_act_as_owner(s, *stored)) {
          if (up->node.owner != s) up->node.owner = stored->owner;
        } else {
          doc::keep_owner_only(up->node, *stored);
        }
      } else {
        // A new card: its id must not exist on another page (two cards with
        // one id would share typing and restarts), and its owner is the
        // sender, or nobody when the host's own session made it. A card
        // handed to another computer could later run its command there.
        if (id_on_other_page(up->page, up->node.id)) continue;
        if (up->node.owner != s && !(up->node.owner == 0 && is_host)) {
          up->node.owner = s;
          up->node.shared_input = false;
        }
      }
    } else if (auto* pc = std::get_if<doc::Change::Prop>(&change.value)) {
      const doc::Node* stored = page ? page->find(pc->node) : nullptr;
      if (stored) {
        if (auto current = doc::owner_only(*stored, pc->prop)) {
          if (!may_act_as_owner(s, *stored)) {
            pc->prop = std::move(*current);
          } else if (auto* o = std::get_if<doc::Prop::Owner>(&pc->prop.value); o && o->value != s) {
            pc->prop = std::move(*current);
          }
        }
      }
    }
    // Parent check.
    if (page) {
      std::optional<std::uint64_t> card, parent;
      if (auto* up = std::get_if<doc::Change::Upsert>(&change.value)) {
        card = up->node.id;
        parent = up->node.parent;
      } else if (auto* pc = std::get_if<doc::Change::Prop>(&change.value)) {
        if (auto* place = std::get_if<doc::Prop::Place>(&pc->prop.value)) {
          card = pc->node;
          parent = place->parent;
        }
      }
      if (card && parent && would_cycle(*page, *card, *parent)) {
        if (const doc::Node* n = page->find(*card))
          relayed.push_back(doc::Change::Prop{page->id, *card, doc::Prop::Place{n->parent, n->order}});
        continue;
      }
    }
    // Apply and relay.
    relayed.push_back(change);
    if (auto resort = doc::sync::apply(pages_, std::move(change)))
      if (doc::Page* p = find_page(pages_, *resort)) p->resort();
  }
  broadcast(ToClient::Changes{s, seq, std::move(relayed)});
  if (cut) {
    // After the batch, so the sender's relay comes first; a failed send is
    // the connection's end, found by its next write.
    auto it = peers_.find(s);
    if (it != peers_.end()) (void)send_to(it->second, ToClient::Notice{NoticeKind::TextCut});
  }
}

void Core::on_closed(std::uint32_t id) {
  if (host_ == id) host_.reset();
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  bool joined = it->second.joined, knocking = it->second.knocked.has_value();
  peers_.erase(it);
  if (joined)
    broadcast(ToClient::Left{id});
  else if (knocking)
    knock_ended(id);
}

bool Core::write_frame(Peer& p, std::span<const std::uint8_t> frame) {
  // A participant that stops reading holds the loop for at most the write
  // time-out per message, never longer however slowly it reads.
  p.writer.set_deadline(std::chrono::steady_clock::now() + WRITE_TIMEOUT);
  bool ok = write_all(p.writer, frame).has_value();
  p.writer.set_deadline(std::nullopt);
  return ok;
}

bool Core::flush(Peer& p) {
  if (p.out.empty()) return true;
  bool ok = write_frame(p, p.out);
  p.out.clear();
  return ok;
}

bool Core::send_to(Peer& p, const ToClient& msg) {
  auto f = frame(msg);
  // What was queued for p goes first, so p sees messages in their order.
  return f && flush(p) && write_frame(p, *f);
}

void Core::drop(std::uint32_t id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  it->second.writer.shutdown();
  peers_.erase(it);
}

// Enough to fill a few records; beyond it a recipient is written at once.
constexpr std::size_t kFlushAt = 256 * 1024;

void Core::broadcast(const ToClient& msg, std::optional<std::uint32_t> skip) {
  auto f = frame(msg);
  if (!f) return;
  std::vector<std::uint32_t> failed;
  for (auto& [id, p] : peers_) {
    if (!p.joined || id == skip) continue;
    p.out.insert(p.out.end(), f->begin(), f->end());
    if (p.out.size() >= kFlushAt && !flush(p)) failed.push_back(id);
  }
  // Those whose connection failed are gone: everyone else hears that they
  // left (which may in turn find more that failed).
  for (auto id : failed) drop(id);
  for (auto id : failed) broadcast(ToClient::Left{id});
}

void Core::flush() {
  for (;;) {
    std::vector<std::uint32_t> failed;
    for (auto& [id, p] : peers_)
      if (!flush(p)) failed.push_back(id);
    if (failed.empty()) return;
    for (auto id : failed) drop(id);
    for (auto id : failed) broadcast(ToClient::Left{id});
  }
}

void Core::shutdown_all() {
  for (auto& [id, p] : peers_) p.writer.shutdown();
  peers_.clear();
  host_.reset();
}

void core_loop(Core core, std::shared_ptr<Events> events, Flag stop) {
  while (!stop->load()) {
    core.upkeep();
    auto ev = events->recv_for(std::chrono::milliseconds(100));
    // Takes the events that are already waiting as one burst, then writes
    // its output: under load many frames share a record and a system call.
    for (int burst = 0; ev && burst < 256; ++burst) {
      core.check_host();
      core.handle_queued(std::move(*ev));
      ev = events->try_recv();
    }
    if (ev) {
      core.check_host();
      core.handle_queued(std::move(*ev));
    }
    core.flush();
  }
  core.shutdown_all();
  // Connection threads still running learn through their next send that the
  // loop is gone, and close their connections.
  events->close();
}

}  // namespace net
