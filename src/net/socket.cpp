/*
 * Converts addresses between the SocketAddr value and the kernel's sockaddr layouts, and wraps the
 * socket calls so that a failure comes back as an error value instead of through errno. Outgoing
 * addresses pass through to_raw before connect and bind; addresses the kernel reports after an
 * accept or a name query come back through from_raw. The option setters work on a bare descriptor
 * and keep no state of their own.
 */
#include "net/socket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "net/error.hpp"

namespace net {

std::string IpAddr::to_string() const {
  // Large enough for either family, and zeroed so that a failed conversion yields an empty string.
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

// Flow and scope are forced to zero for IPv4, so two equal IPv4 endpoints can't compare unequal
// over fields that have no meaning there.
SocketAddr::SocketAddr(IpAddr ip, std::uint16_t port, std::uint32_t flow, std::uint32_t scope)
    : ip_(ip), port_(port), flow_(ip.v6 ? flow : 0), scope_(ip.v6 ? scope : 0) {}

// The length is checked against the family's structure before the cast, so a truncated address
// gives nothing instead of a read past its end.
std::optional<SocketAddr> SocketAddr::from_raw(const sockaddr* sa, socklen_t len) {
  if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    IpAddr ip;
    // Address bytes stay in network order; the port alone is swapped, so the bytes 0xBA 0xB8
    // become 47800.
    std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
    return SocketAddr(ip, ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    IpAddr ip;
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
    // The scope id is already in host order, unlike the port and flow label, and is copied
    // unswapped; to_raw mirrors this.
    return SocketAddr(ip, ntohs(in6->sin6_port), ntohl(in6->sin6_flowinfo), in6->sin6_scope_id);
  }
  return std::nullopt;
}

std::string SocketAddr::to_string() const {
  return ip_.v6 ? "[" + ip_.to_string() + "]:" + std::to_string(port_) : ip_.to_string() + ":" + std::to_string(port_);
}

socklen_t SocketAddr::to_raw(sockaddr_storage& out) const {
  std::memset(&out, 0, sizeof out);
  if (!ip_.v6) {
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(port_);
    std::memcpy(&in->sin_addr, ip_.bytes.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port_);
  in6->sin6_flowinfo = htonl(flow_);
  in6->sin6_scope_id = scope_;
  std::memcpy(&in6->sin6_addr, ip_.bytes.data(), 16);
  return sizeof(sockaddr_in6);
}

namespace {
// Must wrap the system call directly: another call in between could overwrite errno.
base::Status check(int rc) {
  if (rc < 0) return std::unexpected(sys_error(errno));
  return {};
}
base::Status set_timeout(int fd, int opt, std::chrono::milliseconds t) {
  timeval tv{};
  // Splits the duration because tv_usec has to stay below one million: 1500 ms becomes 1 s and
  // 500000 µs.
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return check(::setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv));
}
}  // namespace

base::Status set_nonblocking(int fd, bool on) {
  // The current flags are read first so that changing O_NONBLOCK leaves the other status flags as
  // they were.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(sys_error(errno));
  return check(::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK));
}

base::Status set_nodelay(int fd) {
  int one = 1;
  return check(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one));
}

base::Status set_recv_timeout(int fd, std::chrono::milliseconds t) { return set_timeout(fd, SO_RCVTIMEO, t); }
base::Status set_send_timeout(int fd, std::chrono::milliseconds t) { return set_timeout(fd, SO_SNDTIMEO, t); }

base::Status set_keepalive(int fd, std::chrono::seconds idle, std::chrono::seconds interval, int count) {
  int one = 1;
  // The kernel takes these options as int seconds. With idle 60, interval 10 and count 3, a silent
  // peer is given up after about 90 seconds.
  int i = static_cast<int>(idle.count()), v = static_cast<int>(interval.count());
  QM_TRY(check(::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one)));
  QM_TRY(check(::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &i, sizeof i)));
  QM_TRY(check(::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &v, sizeof v)));
  return check(::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count));
}

base::Result<Fd> connect_tcp(const SocketAddr& addr, std::chrono::milliseconds timeout) {
  sockaddr_storage ss;
  socklen_t len = addr.to_raw(ss);
  Fd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(sys_error(errno));
  // An immediate success skips the wait altogether. Otherwise EINPROGRESS means the handshake goes
  // on in the background, which is what makes the time-out possible.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) < 0) {
    if (errno != EINPROGRESS) return std::unexpected(sys_error(errno));
    // A fixed deadline on the steady clock keeps signals from extending the wait: a 3000 ms limit
    // interrupted after 1200 ms polls again for 1800 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Also keeps a negative value from reaching poll, which would take it as waiting forever.
      if (left.count() <= 0) return std::unexpected(sys_error(ETIMEDOUT));
      pollfd p{fd.get(), POLLOUT, 0};
      int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return std::unexpected(sys_error(errno));
      if (rc == 0) return std::unexpected(sys_error(ETIMEDOUT));
      break;
    }
    // poll wakes for a refused connection as well as a finished one, so SO_ERROR has to tell them
    // apart. The failure arrives in err, not in errno.
    int err = 0;
    socklen_t el = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &el) < 0) return std::unexpected(sys_error(errno));
    if (err != 0) return std::unexpected(sys_error(err));
  }
  QM_TRY(set_nonblocking(fd.get(), false));
  return fd;
}

base::Result<Fd> listen_tcp(const SocketAddr& addr) {
  sockaddr_storage ss;
  socklen_t len = addr.to_raw(ss);
  Fd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(sys_error(errno));
  int one = 1;
  // Lets a restarted host take its port back while old connections linger;
  // two listeners still cannot share it.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // With port 0 the kernel picks the port here; local_addr on the returned descriptor tells which
  // one.
  QM_TRY(check(::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len)));
  QM_TRY(check(::listen(fd.get(), 128)));
  return fd;
}

base::Result<Accepted> accept_tcp(int listener) {
  sockaddr_storage ss;
  // Goes in as the buffer's capacity and comes out as the address's real length, which from_raw
  // then checks.
  socklen_t len = sizeof ss;
  int c = ::accept4(listener, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  if (c < 0) return std::unexpected(sys_error(errno));
  Fd fd(c);
  auto peer = SocketAddr::from_raw(reinterpret_cast<sockaddr*>(&ss), len);
  if (!peer) return std::unexpected(other("unknown address family"));
  return Accepted{std::move(fd), *peer};
}

namespace {
base::Result<SocketAddr> name_of(int fd, bool peer) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc < 0) return std::unexpected(sys_error(errno));
  auto a = SocketAddr::from_raw(reinterpret_cast<sockaddr*>(&ss), len);
  if (!a) return std::unexpected(other("unknown address family"));
  return *a;
}
}  // namespace

base::Result<SocketAddr> local_addr(int fd) { return name_of(fd, false); }
base::Result<SocketAddr> peer_addr(int fd) { return name_of(fd, true); }

}  // namespace net
