// Admission, on the core loop's state: who is let in at once, who knocks,
// the host's decisions, team keys, and the limits on knocking.
#include "net/core.hpp"
#include "net/name.hpp"

namespace net {

namespace {
// An instant later than now counts as no time ago.
bool older_than(base::Instant now, base::Instant t, std::chrono::seconds age) { return now > t && now - t >= age; }
}  // namespace

// Tries the tests in a fixed order: own key, trusted key, team key, then the limits on knocking,
// so a known key is never held back by an earlier refusal or a full queue. A peer whose name is
// already set has said hello before, and a second hello changes nothing.
void Core::on_hello(std::uint32_t id, ToServer::Hello hello) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.name) return;
  Peer& p = it->second;
  std::string name = plain_name(hello.name);
  p.name = name.empty() ? std::string(DEFAULT_NAME) : name;
  p.style = hello.style ? hello.style->sanitized() : std::nullopt;

  if (p.key == own_key_) {
    // Only the first session with the own key becomes the host; later ones are admitted as well
    // but leave `host_` alone.
    bool first = !host_;
    if (first) host_ = id;
    admit(id);
    // `admit` drops the peer when the welcome cannot be sent, hence the new lookup. Knocks that
    // came while no host was present were stored without being announced, so they are delivered
    // now.
    if (first && peers_.contains(id))
      for (const auto& k : knocks()) send_to(peers_.at(id), k);
    return;
  }
  if (trusted_.contains(p.key)) return admit(id);
  if (team_keys_.contains(p.key)) {
    p.via_team = true;
    return admit(id);
  }

  auto now = clock_->now();
  if (auto r = refused_.find(p.key); r != refused_.end() && !older_than(now, r->second, REFUSAL_MEMORY))
    return refuse(id, false);
  // Refusals are remembered by key, denials by address: a device that returns with a new key still
  // meets the count of its address.
  if (auto d = denials_.find(p.ip); d != denials_.end()) {
    std::size_t recent = 0;
    for (auto t : d->second) recent += !older_than(now, t, DENIAL_WINDOW);
    if (recent >= DENIAL_LIMIT) return refuse(id, false);
  }
  // This peer's own `knocked` is not set yet, so the count covers only the others.
  std::size_t waiting = 0;
  for (const auto& [_, q] : peers_) waiting += q.knocked.has_value();
  if (waiting >= KNOCK_LIMIT) return refuse(id, true);

  p.knocked = now;
  if (host_ && peers_.contains(*host_))
    send_to(peers_.at(*host_), ToClient::Knock{id, *p.name, p.style, p.code, p.key});
}

std::vector<ToClient> Core::knocks() const {
  std::vector<ToClient> out;
  for (const auto& [id, p] : peers_)
    if (p.knocked) out.push_back(ToClient::Knock{id, p.name.value_or(DEFAULT_NAME), p.style, p.code, p.key});
  return out;
}

// The newcomer gets its Welcome with the pages first, then one Joined per named member, and only
// then do the others hear of it. Clearing `knocked` takes it off the waiting list without telling
// the host; callers that admit a knocker call `knock_ended` themselves.
void Core::admit(std::uint32_t id) {
  std::vector<ToClient> others;
  for (const auto& [oid, o] : peers_)
    if (oid != id && o.joined && o.name) others.push_back(ToClient::Joined{oid, *o.name, o.style, o.presence, o.key});
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& n = it->second;
  n.joined = true;
  n.knocked.reset();
  n.admitted->store(true);
  if (!send_to(n, ToClient::Welcome{id, doc::snapshot(pages_)})) {
    drop(id);  // the others never hear of it
    return;
  }
  for (const auto& m : others) send_to(n, m);
  broadcast(ToClient::Joined{id, *n.name, n.style, Presence{}, n.key}, id);
}

// Takes the peer out of the map before sending, so references into `peers_` for this id are dead
// afterwards. The host is told only if the peer had been waiting; a hello turned away at once ends
// silently.
void Core::refuse(std::uint32_t id, bool busy) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer r = std::move(it->second);
  peers_.erase(it);
  send_to(r, ToClient::Refused{busy});
  r.writer.shutdown();
  if (r.knocked) knock_ended(id);
}

void Core::knock_ended(std::uint32_t id) {
  if (host_ && peers_.contains(*host_)) send_to(peers_.at(*host_), ToClient::KnockEnded{id});
}

void Core::record_denial(const Peer& p) {
  auto now = clock_->now();
  denials_[p.ip].push_back(now);
  refused_[p.key] = now;
}

// Counts only from the host's session, and only if id and key both match a peer still waiting; a
// late or repeated decision does nothing.
void Core::on_decide(std::uint32_t s, const ToServer::Decide& d) {
  if (!host_ || *host_ != s) return;
  auto it = peers_.find(d.peer);
  if (it == peers_.end() || !it->second.knocked || it->second.key != d.key) return;
  if (d.allow) {
    trusted_.insert(d.key);
    shared_->add(d.key);
    admit(d.peer);
    knock_ended(d.peer);
  } else {
    // Must come before `refuse`, which erases the entry this reads.
    record_denial(it->second);
    refuse(d.peer, false);
  }
}

// Replaces the whole set, so a key that left the team disappears unless it is also trusted or the
// own key.
void Core::rebuild_shared() {
  std::set<Key> all = trusted_;
  all.insert(team_keys_.begin(), team_keys_.end());
  all.insert(own_key_);
  shared_->replace(std::move(all));
}

// Ids are collected first because dropping and admitting change `peers_`. Members let in by trust
// have `via_team` false and stay when the team list shrinks.
void Core::on_team_keys(std::vector<Key> keys) {
  team_keys_ = std::set<Key>(keys.begin(), keys.end());
  rebuild_shared();
  std::vector<std::uint32_t> gone, in;
  for (const auto& [id, p] : peers_) {
    if (p.via_team && !team_keys_.contains(p.key)) gone.push_back(id);
    if (p.knocked && team_keys_.contains(p.key)) in.push_back(id);
  }
  for (auto id : gone) {
    // Read before `drop`, since a peer that never joined was not announced and needs no Left.
    bool joined = peers_.at(id).joined;
    drop(id);
    if (joined) broadcast(ToClient::Left{id});
  }
  for (auto id : in) {
    if (!peers_.contains(id)) continue;
    peers_.at(id).via_team = true;
    admit(id);
    knock_ended(id);
  }
}

void Core::upkeep() {
  auto now = clock_->now();
  std::vector<std::uint32_t> expired;
  for (const auto& [id, p] : peers_)
    if (p.knocked && older_than(now, *p.knocked, KNOCK_EXPIRY)) expired.push_back(id);
  for (auto id : expired) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;
    // Nobody could have answered without the host's own session: only an
    // unanswered knock it saw counts against the device.
    if (host_ && peers_.contains(*host_)) record_denial(it->second);
    refuse(id, false);
  }
  std::erase_if(refused_, [&](const auto& e) { return older_than(now, e.second, REFUSAL_MEMORY); });
  // Addresses with no recent denial left are erased, so the map does not keep growing.
  for (auto it = denials_.begin(); it != denials_.end();) {
    std::erase_if(it->second, [&](base::Instant t) { return older_than(now, t, DENIAL_WINDOW); });
    it = it->second.empty() ? denials_.erase(it) : std::next(it);
  }
}

}  // namespace net
