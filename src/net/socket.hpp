#pragma once
// Socket addresses and the TCP calls of the protocol: connecting with a
// time-out, listening, and the options that the session and the server set.
// Every descriptor is opened close-on-exec, so terminal programs started by
// the application never inherit a connection.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

#include "base/error.hpp"
#include "net/io.hpp"

namespace net {

// An IPv4 or IPv6 address (IPv4 in the first four bytes).
struct IpAddr {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};

  static IpAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    IpAddr ip;
    ip.bytes[0] = a, ip.bytes[1] = b, ip.bytes[2] = c, ip.bytes[3] = d;
    return ip;
  }
  static IpAddr loopback() { return v4(127, 0, 0, 1); }
  // "192.168.1.7" or "fe80::1".
  std::string to_string() const;
  friend bool operator==(const IpAddr&, const IpAddr&) = default;
  friend bool operator<(const IpAddr& a, const IpAddr& b) {
    return a.v6 != b.v6 ? !a.v6 : a.bytes < b.bytes;
  }
};

class SocketAddr {
 public:
  SocketAddr() = default;
  SocketAddr(IpAddr ip, std::uint16_t port, std::uint32_t flow = 0, std::uint32_t scope = 0);
  static std::optional<SocketAddr> from_raw(const sockaddr* sa, socklen_t len);

  IpAddr ip() const { return ip_; }
  std::uint16_t port() const { return port_; }
  std::uint32_t flow() const { return flow_; }
  std::uint32_t scope() const { return scope_; }
  // "192.168.1.7:47800" or "[fe80::1]:47800".
  std::string to_string() const;
  // The system form, for connect and bind.
  socklen_t to_raw(sockaddr_storage& out) const;

  friend bool operator==(const SocketAddr&, const SocketAddr&) = default;
  friend bool operator<(const SocketAddr& a, const SocketAddr& b) {
    if (!(a.ip_ == b.ip_)) return a.ip_ < b.ip_;
    if (a.port_ != b.port_) return a.port_ < b.port_;
    return a.flow_ != b.flow_ ? a.flow_ < b.flow_ : a.scope_ < b.scope_;
  }

 private:
  IpAddr ip_;
  std::uint16_t port_ = 0;
  std::uint32_t flow_ = 0, scope_ = 0;
};

// Connects within the time-out; the socket comes back in blocking mode.
base::Result<Fd> connect_tcp(const SocketAddr& addr, std::chrono::milliseconds timeout);
// A listening TCP socket bound to the address (port 0: any free port).
base::Result<Fd> listen_tcp(const SocketAddr& addr);
// Accepts one connection (close-on-exec) and its peer's address.
struct Accepted {
  Fd fd;
  SocketAddr peer;
};
base::Result<Accepted> accept_tcp(int listener);

base::Status set_nonblocking(int fd, bool on);
base::Status set_nodelay(int fd);
// A zero duration removes the time-out.
base::Status set_recv_timeout(int fd, std::chrono::milliseconds t);
base::Status set_send_timeout(int fd, std::chrono::milliseconds t);
// Probes an idle connection so that a peer that vanished without closing is
// noticed: first probe after `idle`, then every `interval`, given up after
// `count` unanswered probes.
base::Status set_keepalive(int fd, std::chrono::seconds idle, std::chrono::seconds interval, int count);
base::Result<SocketAddr> local_addr(int fd);
base::Result<SocketAddr> peer_addr(int fd);

}  // namespace net
