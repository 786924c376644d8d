#include "net/session.hpp"

#include <pthread.h>

#include <thread>

#include "net/error.hpp"
#include "net/frame.hpp"
#include "net/guard.hpp"
#include "net/secure.hpp"

namespace net {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTime = 3s;
constexpr auto kSetupTime = 5s;
constexpr auto kWaitTime = 130s;

void reader_thread(secure::SecureReader reader, std::shared_ptr<base::Channel<Incoming>> out, base::Waker wake) {
  for (;;) {
    auto msg = recv(reader);
    if (!msg) break;
    if (!out->send(Incoming{std::move(*msg)})) return;  // the session is gone
    wake();
  }
  out->send(Incoming{Incoming::Closed{}});
  wake();
}

const doc::Page* find_page(const std::vector<doc::Page>& pages, std::uint64_t id) {
  for (const auto& p : pages)
    if (p.id == id) return &p;
  return nullptr;
}

// Equal names and equal cards at every position; cameras are not shared.
bool same_page(const doc::Page& a, const doc::Page& b) {
  if (a.nodes.size() != b.nodes.size() || a.name != b.name) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i)
    if (!(a.nodes[i] == b.nodes[i])) return false;
  return true;
}

// The user's edits not sent yet, as one relayed batch meets them: a page
// equal to its synced copy (the common case) costs one comparison; only the
// cards of a page that differs are indexed, once per batch. Both copies stay
// as they are while the batch is looked at.
class UnsentEdits {
 public:
  UnsentEdits(const std::vector<doc::Page>& local, const std::vector<doc::Page>& synced)
      : local_(local), synced_(synced) {}

  // Whether the user's pages hold a value of what the change sets (a card's
  // property, a page's name) that differs from the synced copy's.
  bool covers(const doc::Change& change) {
    if (auto* c = std::get_if<doc::Change::Page>(&change.value)) {
      const doc::Page* mine = find_page(local_, c->id);
      const doc::Page* synced = find_page(synced_, c->id);
      return mine && (!synced || mine->name != synced->name);
    }
    auto* c = std::get_if<doc::Change::Prop>(&change.value);
    if (!c) return false;
    const View& v = view(c->page);
    if (!v.differs) return false;
    auto mine = v.mine.find(c->node);
    if (mine == v.mine.end()) return false;  // not here: nothing to overwrite
    auto synced = v.synced.find(c->node);
    return synced == v.synced.end() ||
           !(doc::sync::current(*mine->second, c->prop) == doc::sync::current(*synced->second, c->prop));
  }

 private:
  struct View {
    bool differs = false;
    std::unordered_map<std::uint64_t, const doc::Node*> mine, synced;
  };
  const View& view(std::uint64_t page) {
    auto [it, fresh] = views_.try_emplace(page);
    if (!fresh) return it->second;
    View& v = it->second;
    const doc::Page* mine = find_page(local_, page);
    const doc::Page* synced = find_page(synced_, page);
    v.differs = mine && (!synced || !same_page(*synced, *mine));
    if (!v.differs) return v;
    // The first card of an id, as the lookups of a page find it.
    for (const auto& n : mine->nodes) v.mine.try_emplace(n.id, &n);
    if (synced)
      for (const auto& n : synced->nodes) v.synced.try_emplace(n.id, &n);
    return v;
  }
  const std::vector<doc::Page>& local_;
  const std::vector<doc::Page>& synced_;
  std::unordered_map<std::uint64_t, View> views_;
};

}  // namespace

std::size_t PendingKeyHash::operator()(const PendingKey& k) const noexcept {
  std::uint64_t x = k.id * 0x9E3779B97F4A7C15ull ^ (std::uint64_t(k.kind) << 56 | k.kind);
  x ^= x >> 31;
  return static_cast<std::size_t>(x * 0xBF58476D1CE4E5B9ull);
}

std::optional<PendingKey> pending_key(const doc::Change& c) {
  if (auto* p = std::get_if<doc::Change::Prop>(&c.value))
    return PendingKey{p->node, static_cast<std::uint8_t>(p->prop.index())};
  if (auto* p = std::get_if<doc::Change::Page>(&c.value)) return PendingKey{p->id, PAGE_KEY_KIND};
  return std::nullopt;
}

base::Result<Pending> Session::begin_with(const SocketAddr& addr, std::string_view name, std::optional<Style> style,
                                          const secure::DeviceKey& key) {
  auto sock = QM_TRY_VALUE(connect_tcp(addr, kConnectTime));
  QM_TRY(set_nodelay(sock.get()));
  QM_TRY(set_recv_timeout(sock.get(), kSetupTime));
  auto watchdog = deadline(sock.get(), kSetupTime);  // without one, the read time-out still bounds it
  QM_TRY(secure::client_hello(sock.get()));
  auto s = secure::handshake(sock.get(), key, secure::prologue());
  if (!s) {
    if (s.error().kind == base::ErrorKind::Invalid)
      return std::unexpected(invalid_data("Couldn't connect securely to this canvas."));
    return std::unexpected(s.error());
  }
  QM_TRY(send(s->writer, ToServer::Hello{std::string(name), std::move(style)}));
  return Pending{std::move(s->reader), addr, std::move(s->writer), s->key, std::move(sock), s->code};
}

base::Result<Pending::Admitted> Pending::wait(base::Waker wake) && {
  Fd own = std::move(sock);  // closed on every way out; the halves keep their duplicates
  auto r = wait_for_welcome(own, std::move(wake));
  if (!r) own.shutdown_both();  // a failure ends the connection entirely
  return r;
}

base::Result<Pending::Admitted> Pending::wait_for_welcome(Fd& own, base::Waker wake) {
  QM_TRY(set_recv_timeout(own.get(), kWaitTime));
  base::Result<ToClient> first = std::unexpected(base::Error());
  {
    auto watchdog = deadline(own.get(), kWaitTime);
    first = recv(reader);
  }
  if (!first) {
    if (first.error().kind == base::ErrorKind::Unavailable)
      return std::unexpected(aborted("The host stopped sharing. Try joining again."));
    return std::unexpected(first.error());
  }
  if (auto* w = std::get_if<ToClient::Welcome>(&first->value)) {
    QM_TRY(set_recv_timeout(own.get(), 0ms));
    // A host that vanishes without closing is noticed by the probes.
    (void)set_keepalive(own.get(), 15s, 5s, 3);
    auto in = std::make_shared<base::Channel<Incoming>>();
    std::thread thread(reader_thread, std::move(reader), in, std::move(wake));
    ::pthread_setname_np(thread.native_handle(), "qm-session");
    return Admitted{Session(std::move(writer), addr, key, w->id, std::move(in), std::move(thread)),
                    std::move(w->snapshot)};
  }
  if (auto* r = std::get_if<ToClient::Refused>(&first->value)) {
    return std::unexpected(denied(r->busy ? "The host has too many people waiting. Try again in a moment."
                                          : "The host didn't let you in."));
  }
  return std::unexpected(other("unexpected first message"));
}

Session::Session(secure::SecureWriter w, SocketAddr a, Key k, std::uint32_t i,
                 std::shared_ptr<base::Channel<Incoming>> in, std::thread reader)
    : incoming(std::move(in)), addr(a), writer(std::move(w)), key(k), id(i), reader_(std::move(reader)) {}

void Session::close() {
  // Ends the connection both ways: the reader thread's receive sees the end
  // of the stream at once, so the join never waits on the network. Then the
  // server, if any, stops.
  writer.shutdown();
  if (incoming) incoming->close();
  if (reader_.joinable()) reader_.join();
  server.reset();
}

Session& Session::operator=(Session&& o) noexcept {
  if (this != &o) {
    close();
    incoming = std::move(o.incoming);
    server = std::move(o.server);
    o.server.reset();
    pages = std::move(o.pages);
    presence = std::move(o.presence);
    addr = o.addr;
    peers = std::move(o.peers);
    writer = std::move(o.writer);
    pending = std::move(o.pending);
    key = o.key;
    seq = o.seq;
    id = o.id;
    reader_ = std::move(o.reader_);
  }
  return *this;
}

Session::~Session() { close(); }

base::Status Session::send_changes(std::vector<doc::Change> changes) {
  ++seq;
  for (const auto& c : changes)
    if (auto k = pending_key(c)) pending[*k] = seq;
  return send(writer, ToServer::Changes{seq, std::move(changes)});
}

base::Status Session::send_presence(Presence p) {
  if (p == presence) return {};  // floats compare as numbers: a NaN never equals
  presence = p;
  return send(writer, ToServer::Presence{std::move(p)});
}

bool Session::accept(std::uint32_t from, std::uint64_t batch_seq, const doc::Change& change) {
  auto k = pending_key(change);
  if (!k) return from != id;  // own insertions and removals are already here
  auto it = pending.find(*k);
  if (from != id) return it == pending.end();
  if (it == pending.end()) return true;
  if (it->second != batch_seq) return false;  // a newer local edit is still in flight
  pending.erase(it);
  return true;
}

std::vector<doc::Change> Session::take_changes(std::uint32_t from, std::uint64_t batch_seq,
                                               std::vector<doc::Change> changes, const std::vector<doc::Page>& local) {
  // An edit the user made since the last send is newer than anything the
  // host relayed: the echo of an earlier batch, or another participant's
  // change, must not overwrite it (a typed character would vanish). The
  // synced copy still takes the change, so the next send carries the user's
  // value, which then becomes the edit in flight.
  UnsentEdits unsent(local, pages);
  std::vector<doc::Change> kept, for_local;
  for (auto& c : changes) {
    if (!accept(from, batch_seq, c)) continue;
    if (!unsent.covers(c)) for_local.push_back(c);
    kept.push_back(std::move(c));
  }
  doc::sync::apply_all(pages, std::move(kept));
  return for_local;
}

base::Status Session::send_edits(std::vector<doc::Page>& local) {
  std::vector<doc::Change> changes;
  for (auto& page : local) {
    const doc::Page* synced = find_page(pages, page.id);
    if (!synced) {
      page.fix_orders();
      auto snap = doc::sync::snapshot(std::span(&page, 1));
      changes.insert(changes.end(), std::make_move_iterator(snap.begin()), std::make_move_iterator(snap.end()));
    } else if (!same_page(*synced, page)) {
      page.fix_orders();
      doc::sync::diff_page(*synced, page, changes);
    }
  }
  if (changes.empty()) return {};
  doc::sync::apply_all(pages, changes);
  return send_changes(std::move(changes));
}

bool Session::settled(const std::vector<doc::Page>& local) const {
  if (!pending.empty()) return false;
  for (const auto& page : local) {
    const doc::Page* synced = find_page(pages, page.id);
    if (!synced || !same_page(*synced, page)) return false;
  }
  return true;
}

std::optional<Incoming> Session::try_recv() {
  if (!incoming) return std::nullopt;
  return incoming->try_recv();
}

base::Status Session::send_term(TermKind kind, std::uint64_t node, std::vector<std::uint8_t> bytes) {
  return send(writer, ToServer::Term{kind, node, std::move(bytes)});
}

}  // namespace net
