#pragma once
// Finding canvases on the local network. A host sends one UDP beacon a
// second: "QMESH6", its TCP port, the first 8 bytes of its device key in hex
// and its name, separated by tabs. Listeners keep the hosts heard in the
// last three seconds. Also: this computer's LAN address and the parsing of
// a typed address.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "net/core.hpp"
#include "net/socket.hpp"

namespace net {

inline constexpr std::string_view BEACON_TAG = "QMESH6";
// A second datagram beside each beacon: the host's chosen avatar style, so
// that a nearby host shows with the face it chose. Its own tag keeps it
// foreign to listeners that know only the beacon (whose name field runs to
// the end of the datagram and so cannot take another field).
inline constexpr std::string_view STYLE_TAG = "QMESH6S";
inline constexpr std::size_t BEACON_READ = 512;
inline constexpr std::chrono::seconds FOUND_FOR{3};
inline constexpr std::uint16_t DEFAULT_PORT_FOR_TYPED = 47800;

struct Found {
  std::string name;  // cleaned with plain_name, possibly empty
  std::string key;   // the key tag, 16 lower-case hex digits
  base::Instant seen;
  SocketAddr addr;   // the sender's IP with the beacon's port
  std::string style{};  // the host's avatar style as compact JSON; empty when none was heard
};

// The datagram's text.
std::string beacon_text(std::uint16_t port, std::string_view key_tag, std::string_view name);
// Reads a datagram from `from`; nothing when it is malformed or foreign.
std::optional<Found> parse_beacon(std::string_view datagram, const IpAddr& from, base::Instant now);
// The style datagram's text: the beacon's layout under STYLE_TAG with the
// style's compact JSON in place of the name.
std::string style_beacon_text(std::uint16_t port, std::string_view key_tag, std::string_view style_json);
// Reads a style datagram: the host (address and key tag) with `style` set
// and no name; nothing when it is malformed or foreign.
std::optional<Found> parse_style_beacon(std::string_view datagram, const IpAddr& from, base::Instant now);

// The beacon thread's body: sends the datagram to `to` every interval until
// stop rises, each followed by the style datagram when `style_json` is not
// empty and fits a datagram. Send errors are ignored.
void beacon_loop(std::uint16_t port, std::string name, std::string key_tag, SocketAddr to,
                 std::chrono::milliseconds interval, Flag stop, std::string style_json);

// The beacon thread, owned: dropping it wakes the thread from its wait
// between beacons and joins it at once.
class Beacon {
 public:
  Beacon(std::uint16_t port, std::string name, std::string key_tag, SocketAddr to, std::chrono::milliseconds interval,
         std::string style_json);
  ~Beacon();
  Beacon(const Beacon&) = delete;
  Beacon& operator=(const Beacon&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is in place
};

class Discovery {
 public:
  // Listens on UDP `port` of every IPv4 interface (tests pass 127.0.0.1 and a
  // port of their own). Nothing when the socket cannot be opened or bound.
  static std::optional<Discovery> start(std::uint16_t port = 47801, IpAddr bind = IpAddr::v4(0, 0, 0, 0),
                                        const base::Clock& clock = base::system_clock());
  // Forgets entries 3 s old or older and returns the rest, latest last.
  std::vector<Found> list() const;
  // Stops the listener and joins its thread: shutting the socket down wakes
  // its receive at once.
  ~Discovery() { stop(); }
  Discovery(Discovery&&) noexcept = default;
  Discovery& operator=(Discovery&& other) noexcept {
    if (this != &other) {
      stop();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }

  struct Shared;

 private:
  explicit Discovery(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
  void stop() noexcept;
  std::shared_ptr<Shared> shared_;
};

// This computer's IPv4 address on the local network, if it has one.
std::optional<IpAddr> lan_ip();
// A typed address: "ip:port", "[ipv6]:port", or a bare address (port 47800).
// Host names are not looked up.
std::optional<SocketAddr> parse_addr(std::string_view text);

}  // namespace net
