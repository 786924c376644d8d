#include "net/server.hpp"

#include <poll.h>

#include <cerrno>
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

void connection_thread(Fd sock, IpAddr ip, std::uint32_t id, std::shared_ptr<Shared> sh) {
  base::Result<FirstContact> first = std::unexpected(base::Error());
  {
    auto watchdog = deadline(sock.get(), HANDSHAKE_TIME);  // without one, the read time-outs still bound it
    first = handshake_phase(sock.get(), ip, *sh);
  }
  sh->counts.leave(ip);
  if (!first) return;

  auto admitted = std::make_shared<std::atomic<bool>>(false);
  secure::SecureReader reader = std::move(first->channel.reader);
  bool sent = sh->events->send(ServerEvent::New{id, ip, first->code, first->channel.remote,
                                                std::move(first->channel.writer), admitted}) &&
              sh->events->send(ServerEvent::Message{id, std::move(first->hello)});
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
    if (!sh->events->send(ServerEvent::Message{id, std::move(*msg)})) return;
  }
  sh->events->send(ServerEvent::Closed{id});
}

void accept_loop(Fd listener, std::shared_ptr<Shared> sh, Flag stop) {
  std::uint32_t seed = connection_seed(), n = 0;
  while (!stop->load()) {
    auto acc = accept_tcp(listener.get());
    if (!acc) {
      std::this_thread::sleep_for(acc.error().kind == base::ErrorKind::TimedOut ? 50ms : 200ms);
      continue;
    }
    IpAddr ip = acc->peer.ip();
    if (!sh->counts.enter(ip)) continue;  // closed at once, nothing sent
    std::uint32_t id = connection_id(seed, n++);
    std::thread(connection_thread, std::move(acc->fd), ip, id, sh).detach();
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

  auto sh = std::make_shared<Shared>(events, allowed_keys, key, config);
  std::thread(accept_loop, std::move(listener), sh, stop).detach();
  Core core(std::move(pages), key.public_key, allowed, team, allowed_keys, *config.clock);
  core.remember(config.people);
  std::thread(core_loop, std::move(core), events, stop).detach();
  std::unique_ptr<Beacon> beacon;
  if (config.beacon_to)
    beacon = std::make_unique<Beacon>(bound.port(), std::move(name), std::move(key_tag), *config.beacon_to,
                                      config.beacon_interval, config.beacon_style);
  return Server(std::move(events), std::move(stop), bound.port(), std::move(beacon));
}

void Server::raise_stop() {
  if (stop_) stop_->store(true);
}

Server& Server::operator=(Server&& o) noexcept {
  if (this != &o) {
    raise_stop();
    events_ = std::move(o.events_);
    stop_ = std::move(o.stop_);
    port_ = o.port_;
    beacon_ = std::move(o.beacon_);
  }
  return *this;
}

Server::~Server() {
  raise_stop();
  beacon_.reset();
}

}  // namespace net
