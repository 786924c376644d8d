/*
 * Announces a host on the local network by UDP, collects such announcements from others, and
 * parses addresses that a user types. A sender repeats a tab-separated datagram and, when there is
 * a style that fits, a second one with the style JSON. The listener thread parses both kinds into
 * two lists under one mutex; list() ages them and joins them by address and key. That thread works
 * through a raw pointer to the shared state, so stop() wakes and joins it before letting the state
 * go.
 */
#include "net/discovery.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "net/error.hpp"
#include "net/name.hpp"

namespace net {

namespace {

Fd udp_socket(int family) { return Fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits only, so signs and spaces fail. The five-character limit keeps v at 99999 or less, so it
// cannot overflow before the range check: "65535" passes, "65536" does not, and "00080" gives 80.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::optional<IpAddr> parse_ip(std::string_view s, bool v6) {
  // inet_pton needs a terminating zero, which a string_view does not promise, hence the copy.
  std::string z(s);
  IpAddr ip;
  ip.v6 = v6;
  if (::inet_pton(v6 ? AF_INET6 : AF_INET, z.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  return ip;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// The name goes last because the parser splits at the first three tabs only, so a tab inside the
// name cannot shift the other fields.
std::string beacon_text(std::uint16_t port, std::string_view key_tag, std::string_view name) {
  std::string t(BEACON_TAG);
  t += '\t';
  t += std::to_string(port);
  t += '\t';
  t += key_tag;
  t += '\t';
  t += name;
  return t;
}

namespace {
// The fields of a datagram under `tag`: the host with the last field's text
// in `name`, unchanged.
std::optional<Found> parse_tagged(std::string_view datagram, std::string_view tag, const IpAddr& from,
                                  base::Instant now) {
  // The views below point into this string, so it has to live until the result has copied what it
  // needs.
  std::string text = lossy_utf8(datagram);
  std::string_view rest = text;
  std::string_view fields[3];
  // Three tabs are required; whatever follows the third, further tabs included, stays in rest as
  // the last field, which may be empty.
  for (auto& f : fields) {
    auto tab = rest.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    f = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
  }
  if (fields[0] != tag) return std::nullopt;
  auto port = parse_port(fields[1]);
  if (!port) return std::nullopt;
  if (fields[2].size() != 16) return std::nullopt;
  std::string key;
  // Lower case throughout, so that keys differing only in case compare equal when list() matches
  // styles to hosts.
  for (char c : fields[2]) {
    if (!is_hex(c)) return std::nullopt;
    key += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  // The address joins the sender's IP with the port announced in the text, not the port the
  // datagram was sent from.
  return Found{std::string(rest), key, now, SocketAddr(from, *port), {}};
}
}  // namespace

std::optional<Found> parse_beacon(std::string_view datagram, const IpAddr& from, base::Instant now) {
  auto f = parse_tagged(datagram, BEACON_TAG, from, now);
  if (f) f->name = plain_name(f->name);
  return f;
}

std::string style_beacon_text(std::uint16_t port, std::string_view key_tag, std::string_view style_json) {
  std::string t(STYLE_TAG);
  t += '\t';
  t += std::to_string(port);
  t += '\t';
  t += key_tag;
  t += '\t';
  t += style_json;
  return t;
}

// parse_tagged leaves the JSON in name; it moves to style here, and name ends up empty. A datagram
// without any style text is rejected.
std::optional<Found> parse_style_beacon(std::string_view datagram, const IpAddr& from, base::Instant now) {
  auto f = parse_tagged(datagram, STYLE_TAG, from, now);
  if (!f || f->name.empty()) return std::nullopt;
  f->style = std::move(f->name);
  f->name.clear();
  return f;
}

namespace {

// Sends the beacon (and the style datagram when there is one that fits) to
// `to` every interval until `wait` says to stop. Send errors are ignored.
template <class Wait>
void send_beacons(std::uint16_t port, std::string_view name, std::string_view key_tag, SocketAddr to,
                  std::chrono::milliseconds interval, std::string_view style_json, Wait wait) {
  Fd sock = udp_socket(to.ip().v6 ? AF_INET6 : AF_INET);
  if (!sock) return;
  // Without this option the system refuses to send to a broadcast address.
  int one = 1;
  ::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  const std::string text = beacon_text(port, key_tag, name);
  std::string style = style_json.empty() ? std::string() : style_beacon_text(port, key_tag, style_json);
  if (style.size() > BEACON_READ) style.clear();  // a listener would read it cut
  sockaddr_storage ss;
  socklen_t len = to.to_raw(ss);
  // Sends before it first waits, so one round goes out even if a stop is already pending.
  do {
    ::sendto(sock.get(), text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
    if (!style.empty())
      ::sendto(sock.get(), style.data(), style.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
  } while (wait(interval));
}

}  // namespace

void beacon_loop(std::uint16_t port, std::string name, std::string key_tag, SocketAddr to,
                 std::chrono::milliseconds interval, Flag stop, std::string style_json) {
  // send_beacons asks about a stop only after its first round, so an earlier stop has to be caught
  // here.
  if (stop->load()) return;
  // Sleeps in short steps so that a stop is noticed well within a second.
  send_beacons(port, name, key_tag, to, interval, style_json, [&](std::chrono::milliseconds span) {
    // The last step is cut to what remains: a span of 120 ms sleeps 50, 50 and 20.
    const auto step = std::chrono::milliseconds(50);
    for (auto slept = std::chrono::milliseconds(0); slept < span && !stop->load(); slept += step)
      std::this_thread::sleep_for(std::min(step, span - slept));
    return !stop->load();
  });
}

// The thread starts inside the initializer list and uses mu_, wake_ and stop_, so the class must
// declare those before thread_.
Beacon::Beacon(std::uint16_t port, std::string name, std::string key_tag, SocketAddr to,
               std::chrono::milliseconds interval, std::string style_json)
    : thread_([this, port, name = std::move(name), key_tag = std::move(key_tag), to, interval,
               style_json = std::move(style_json)] {
        send_beacons(port, name, key_tag, to, interval, style_json, [this](std::chrono::milliseconds span) {
          std::unique_lock lock(mu_);
          // On a time-out the predicate is still false and the negation asks for another round;
          // once stop_ is set it ends the loop. The predicate is also tested before sleeping, so a
          // stop set during a send is not missed.
          return !wake_.wait_for(lock, span, [this] { return stop_; });
        });
      }) {}

Beacon::~Beacon() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the thread's
    // test and its sleep. The lock must be released before the join, since the waiting thread
    // needs it to wake.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Lives on the heap so the listener's pointer stays valid when the Discovery is moved. The mutex
// guards both lists; sock and clock are set before the thread starts.
struct Discovery::Shared {
  mutable std::mutex mu;
  std::vector<Found> found;
  std::vector<Found> styles;  // the latest style datagram of each host
  Fd sock;
  std::atomic<bool> stop{false};
  // Borrowed: the clock must outlive the listener.
  const base::Clock* clock;
  std::thread listener;  // joined by the owning Discovery
};

std::optional<Discovery> Discovery::start(std::uint16_t port, IpAddr bind, const base::Clock& clock) {
  Fd sock = udp_socket(AF_INET);
  if (!sock) return std::nullopt;
  // Both options must be set before bind() for several sockets on this computer to share the port.
  int one = 1;
  if (::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      ::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) < 0)
    return std::nullopt;
  sockaddr_storage ss;
  socklen_t len = SocketAddr(bind, port).to_raw(ss);
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&ss), len) < 0) return std::nullopt;
  auto shared = std::make_shared<Shared>();
  shared->sock = std::move(sock);
  shared->clock = &clock;
  shared->listener = std::thread([sh = shared.get()] {
    char buf[BEACON_READ];
    for (;;) {
      sockaddr_storage from;
      // recvfrom overwrites the length, so it is set afresh for each datagram.
      socklen_t flen = sizeof from;
      ssize_t n = ::recvfrom(sh->sock.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
      // Tested before n, because a shutdown can end the receive without an error.
      if (sh->stop.load()) return;
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // the list stops changing and its entries age out
      }
      auto addr = SocketAddr::from_raw(reinterpret_cast<sockaddr*>(&from), flen);
      if (!addr) continue;
      const std::string_view datagram{buf, static_cast<std::size_t>(n)};
      if (auto s = parse_style_beacon(datagram, addr->ip(), sh->clock->now())) {
        std::lock_guard lock(sh->mu);
        std::erase_if(sh->styles, [&](const Found& e) { return e.addr == s->addr; });
        sh->styles.push_back(std::move(*s));
        continue;
      }
      auto f = parse_beacon(datagram, addr->ip(), sh->clock->now());
      if (!f) continue;
      std::lock_guard lock(sh->mu);
      // Keeps one entry per IP and announced port, even if the key changed; the newer one brings a
      // fresh seen time.
      std::erase_if(sh->found, [&](const Found& e) { return e.addr == f->addr; });
      sh->found.push_back(std::move(*f));
    }
  });
  ::pthread_setname_np(shared->listener.native_handle(), "qm-discovery");
  return Discovery(std::move(shared));
}

// Expiry happens here, not in the listener. An entry goes once its age reaches FOUND_FOR exactly.
std::vector<Found> Discovery::list() const {
  std::lock_guard lock(shared_->mu);
  auto now = shared_->clock->now();
  auto old = [&](const Found& e) { return now > e.seen && now - e.seen >= FOUND_FOR; };
  std::erase_if(shared_->found, old);
  std::erase_if(shared_->styles, old);
  std::vector<Found> out = shared_->found;
  // Requiring the key as well keeps a style from a previous host at the same address off the new
  // one. Only the copy is filled in, so a style vanishes once its own datagram has aged out.
  for (Found& f : out)
    for (const Found& s : shared_->styles)
      if (s.addr == f.addr && s.key == f.key) f.style = s.style;
  return out;
}

// A second call does nothing. The flag is raised before the shutdown so the woken listener sees
// it, and the join comes before the reset because the thread still uses the state. list() must not
// be called afterwards.
void Discovery::stop() noexcept {
  if (!shared_) return;
  // Ends the blocked receive (even on this unconnected socket, shutdown wakes
  // it), so the join is immediate.
  shared_->stop.store(true);
  ::shutdown(shared_->sock.get(), SHUT_RDWR);
  if (shared_->listener.joinable()) shared_->listener.join();
  shared_.reset();
}

// Connecting a UDP socket sends nothing; it only makes the system choose a route and with it a
// local address, so the target need not exist.
std::optional<IpAddr> lan_ip() {
  Fd sock = udp_socket(AF_INET);
  if (!sock) return std::nullopt;
  sockaddr_storage ss;
  socklen_t len = SocketAddr(IpAddr::v4(10, 255, 255, 255), 1).to_raw(ss);
  int rc;
  do rc = ::connect(sock.get(), reinterpret_cast<sockaddr*>(&ss), len);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::nullopt;
  auto local = local_addr(sock.get());
  // Loopback and unspecified addresses are no use to other computers, so they count as no result.
  if (!local || local->ip().v6 || local->ip().bytes[0] == 127 || local->ip() == IpAddr::v4(0, 0, 0, 0))
    return std::nullopt;
  return local->ip();
}

std::optional<SocketAddr> parse_addr(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  if (t.front() == '[') {
    auto close = t.find(']');
    // For "[::]:80" close is 3, so the address is the two characters from 1 and the port starts at
    // 5. An address in brackets must have a port.
    if (close == std::string_view::npos || close + 1 >= t.size() || t[close + 1] != ':') return std::nullopt;
    auto ip = parse_ip(t.substr(1, close - 1), true);
    auto port = parse_port(t.substr(close + 2));
    if (!ip || !port) return std::nullopt;
    return SocketAddr(*ip, *port);
  }
  // Exactly one colon means IPv4 with a port, as IPv6 text has at least two. If either half is bad
  // the whole text fails.
  if (auto colon = t.find(':'); colon != std::string_view::npos && t.find(':', colon + 1) == std::string_view::npos) {
    auto ip = parse_ip(t.substr(0, colon), false);
    auto port = parse_port(t.substr(colon + 1));
    if (ip && port) return SocketAddr(*ip, *port);
    return std::nullopt;
  }
  if (auto ip = parse_ip(t, false)) return SocketAddr(*ip, DEFAULT_PORT_FOR_TYPED);
  // Without brackets a port could not be told from the last IPv6 group, so the whole text is read
  // as the address.
  if (auto ip = parse_ip(t, true)) return SocketAddr(*ip, DEFAULT_PORT_FOR_TYPED);
  return std::nullopt;
}

}  // namespace net
