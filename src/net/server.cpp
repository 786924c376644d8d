#include "net/server.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "net/discovery.hpp"
#include "net/error.hpp"
#include "net/frame.hpp"
#include "net/guard.hpp"
#include "net/secure.hpp"

namespace net {

namespace {

using namespace std::chrono_literals;

// Connections of each address still in their handshake phase.
struct HandshakeCounts {
  std::mutex mu;
  std::map<IpAddr, std::size_t> by_ip;
  std::size_t total = 0;

  bool enter(const IpAddr& ip) {
    std::lock_guard lock(mu);
    auto& mine = by_ip[ip];
    if (total >= MAX_HANDSHAKES || mine >= MAX_HANDSHAKES_PER_ADDRESS) {
      if (mine == 0) by_ip.erase(ip);
      return false;
    }
    ++mine;
    ++total;
    return true;
  }
  void leave(const IpAddr& ip) {
    std::lock_guard lock(mu);
    auto it = by_ip.find(ip);
    if (it == by_ip.end()) return;
    --total;
    if (--it->second == 0) by_ip.erase(it);
  }
};

struct Shared {
  std::shared_ptr<Events> events;
  std::shared_ptr<AllowedKeys> allowed;
  secure::DeviceKey key;
  // The key as the handshakes use it, loaded once for every connection.
  std::optional<secure::X25519Key> static_key;
  HostConfig config;
  HandshakeCounts counts;
  CodeBudget budget;
  Shared(std::shared_ptr<Events> e, std::shared_ptr<AllowedKeys> a, secure::DeviceKey k, HostConfig c)
      : events(std::move(e)), allowed(std::move(a)), key(k), static_key(secure::X25519Key::from_private(k.private_key)), config(c),
        budget(*c.clock) {}
};

struct FirstContact {
  secure::Channel channel;
  std::uint32_t code = 0;
  ToServer::Hello hello;
};

// The handshake phase of one connection, up to and including its first
// message. Any failure ends the connection without a word.
base::Result<FirstContact> handshake_phase(int sock, const IpAddr& ip, Shared& sh) {
  QM_TRY(set_nonblocking(sock, false));
  QM_TRY(set_nodelay(sock));
  QM_TRY(set_recv_timeout(sock, HANDSHAKE_TIME));
  QM_TRY(secure::host_hello(sock));
  auto ch = QM_TRY_VALUE(sh.static_key ? secure::noise(sock, *sh.static_key, false, secure::prologue())
                                       : secure::noise(sock, sh.key.private_key, false, secure::prologue()));
  bool known = sh.allowed->contains(ch.remote);
  if (!known && !sh.budget.allow(ip)) return std::unexpected(denied("too many codes from this address"));
  auto code = QM_TRY_VALUE(secure::short_code(ch.reader, ch.writer, ch.hash, false));
  auto first = QM_TRY_VALUE(recv_to_server(ch.reader, MAX_FRAME_BEFORE_ADMISSION));
  auto* hello = std::get_if<ToServer::Hello>(&first.value);
  if (!hello) return std::unexpected(other("first message is not a Hello"));
  QM_TRY(set_recv_timeout(sock, 0ms));
  QM_TRY(set_send_timeout(sock, WRITE_TIMEOUT));
  QM_TRY(set_keepalive(sock, sh.config.keepalive_idle, sh.config.keepalive_interval, sh.config.keepalive_count));
  return FirstContact{std::move(ch), code, std::move(*hello)};
}

void connection_thread(int sock, IpAddr ip, std::uint32_t id, Shared& sh) {
  base::Result<FirstContact> first = std::unexpected(base::Error());
  {
    auto watchdog = deadline(sock, HANDSHAKE_TIME);  // without one, the read time-outs still bound it
    first = handshake_phase(sock, ip, sh);
  }
  sh.counts.leave(ip);
  if (!first) return;

  auto admitted = std::make_shared<std::atomic<bool>>(false);
  secure::SecureReader reader = std::move(first->channel.reader);
  bool sent = sh.events->send(ServerEvent::New{id, ip, first->code, first->channel.remote,
                                               std::move(first->channel.writer), admitted}) &&
              sh.events->send(ServerEvent::Message{id, std::move(first->hello)});
  if (!sent) return;
  for (;;) {
    // While the host decides, wait for bytes without reading them: admission
    // may come meanwhile, and an admitted participant's first frame (a large
    // batch of changes) may be far larger than a waiting one may send.
    if (!admitted->load() && !reader.buffered()) {
      pollfd pf{reader.fd(), POLLIN, 0};
      if (::poll(&pf, 1, -1) < 0 && errno != EINTR) break;
    }
    bool in = admitted->load();
    auto msg = recv_to_server(reader, in ? MAX_FRAME : MAX_FRAME_BEFORE_ADMISSION);
    if (!msg) break;
    // A device waiting for the host's decision may send nothing after its
    // Hello; admission may have come while this frame was read, so ask again.
    if (!admitted->load()) break;
    if (!sh.events->send(ServerEvent::Message{id, std::move(*msg)})) return;
  }
  sh.events->send(ServerEvent::Closed{id});
}

// The connection threads, owned by the accept thread. Every one of them
// blocks on its own socket only, so shutting the sockets down ends them all.
// A thread closes its socket under the lock as it ends: a stop never shuts
// down a descriptor number that a newer socket has taken over.
class Connections {
 public:
  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  ~Connections() { stop(); }

  void start(Fd sock, IpAddr ip, std::uint32_t id, std::shared_ptr<Shared> sh) {
    std::lock_guard lock(mu_);
    // Joins the threads that have ended, so a long session does not pile them up.
    std::erase_if(entries_, [](Entry& e) {
      if (!e.done) return false;
      e.thread.join();
      return true;
    });
    Entry& e = entries_.emplace_back();
    e.fd = sock.get();
    e.thread = std::thread([this, &e, sock = std::move(sock), ip, id, sh = std::move(sh)]() mutable {
      connection_thread(sock.get(), ip, id, *sh);
      std::lock_guard lock(mu_);
      sock = Fd();
      e.done = true;
    });
    ::pthread_setname_np(e.thread.native_handle(), "qm-connection");
  }

  // Ends every connection still open and joins every thread.
  void stop() {
    std::list<Entry> all;
    {
      std::lock_guard lock(mu_);
      for (auto& e : entries_)
        if (!e.done) ::shutdown(e.fd, SHUT_RDWR);
      all.splice(all.end(), entries_);  // the entries stay where their threads see them
    }
    for (auto& e : all) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    int fd = -1;
    bool done = false;  // under mu_: the thread has closed its socket
  };
  std::mutex mu_;
  std::list<Entry> entries_;
};

// Accepts until `wake` is signalled, then ends the connections it started.
void accept_loop(Fd listener, int wake, std::shared_ptr<Shared> sh) {
  Connections connections;
  std::uint32_t seed = connection_seed(), n = 0;
  bool failed = false;
  for (;;) {
    // After a failed accept (out of descriptors, say) the listener stays
    // readable: only the wake is watched for a while.
    pollfd pf[2] = {{wake, POLLIN, 0}, {listener.get(), POLLIN, 0}};
    if (::poll(pf, failed ? 1 : 2, failed ? 200 : -1) < 0) {
      failed = errno != EINTR;
      continue;
    }
    if (pf[0].revents) return;
    failed = false;
    auto acc = accept_tcp(listener.get());
    if (!acc) {
      failed = acc.error().kind != base::ErrorKind::TimedOut;  // taken back before accept: nothing there
      continue;
    }
    IpAddr ip = acc->peer.ip();
    if (!sh->counts.enter(ip)) continue;  // closed at once, nothing sent
    connections.start(std::move(acc->fd), ip, connection_id(seed, n++), sh);
  }
}

}  // namespace

std::uint32_t connection_seed() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  std::uint64_t ns = static_cast<std::uint64_t>(secs.count()) * 1'000'000'000ull +
                     static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
  return static_cast<std::uint32_t>((ns * 0xBF58476D1CE4E5B9ull) >> 40);
}

std::uint32_t connection_id(std::uint32_t seed, std::uint32_t n) { return (n + seed + 1u) % 16'777'215u + 1u; }

base::Result<Server> Server::start(std::vector<doc::Page> pages, std::string name, const secure::DeviceKey& key,
                                   std::vector<Key> allowed, std::vector<Key> team, HostConfig config) {
  auto s = start_at(pages, name, DEFAULT_PORT, key, allowed, team, config);
  if (s) return s;
  return start_at(std::move(pages), std::move(name), 0, key, std::move(allowed), std::move(team), config);
}

base::Result<Server> Server::start_at(std::vector<doc::Page> pages, std::string name, std::uint16_t port,
                                      const secure::DeviceKey& key, std::vector<Key> allowed, std::vector<Key> team,
                                      HostConfig config) {
  auto listener = QM_TRY_VALUE(listen_tcp(SocketAddr(config.bind, port)));
  QM_TRY(set_nonblocking(listener.get(), true));
  auto bound = QM_TRY_VALUE(local_addr(listener.get()));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto events = std::make_shared<Events>();
  std::string key_tag = secure::hex(std::span(key.public_key).first(8));
  auto allowed_keys = std::make_shared<AllowedKeys>();
  std::set<Key> all(allowed.begin(), allowed.end());
  all.insert(team.begin(), team.end());
  all.insert(key.public_key);
  allowed_keys->replace(std::move(all));

  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return std::unexpected(sys_error(errno));

  Server server(std::move(events), std::move(stop), bound.port(), std::move(wake));
  auto sh = std::make_shared<Shared>(server.events_, allowed_keys, key, config);
  server.accept_ = std::thread(accept_loop, std::move(listener), server.wake_.get(), sh);
  ::pthread_setname_np(server.accept_.native_handle(), "qm-accept");
  Core core(std::move(pages), key.public_key, allowed, team, allowed_keys, *config.clock);
  core.remember(config.people);
  server.core_ = std::thread(core_loop, std::move(core), server.events_, server.stop_);
  ::pthread_setname_np(server.core_.native_handle(), "qm-core");
  if (config.beacon_to)
    server.beacon_ = std::make_unique<Beacon>(bound.port(), std::move(name), std::move(key_tag), *config.beacon_to,
                                              config.beacon_interval, config.beacon_style);
  return server;
}

void Server::stop() noexcept {
  if (stop_) stop_->store(true);
  // Closing the channel ends the core loop's wait for events at once.
  if (events_) events_->close();
  if (wake_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  }
  // The accept thread ends its connections before it returns.
  if (accept_.joinable()) accept_.join();
  if (core_.joinable()) core_.join();
  beacon_.reset();
}

Server& Server::operator=(Server&& o) noexcept {
  if (this != &o) {
    stop();
    events_ = std::move(o.events_);
    stop_ = std::move(o.stop_);
    port_ = o.port_;
    wake_ = std::move(o.wake_);
    accept_ = std::move(o.accept_);
    core_ = std::move(o.core_);
    beacon_ = std::move(o.beacon_);
  }
  return *this;
}

Server::~Server() { stop(); }

}  // namespace net
