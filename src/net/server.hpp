#pragma once
// The host server: a listener polled by the accept thread, one thread per
// connection (hello, handshake, short code, first message, then forwarding
// to the core loop), the core-loop thread and the beacon thread. The handle
// owns them all: dropping it wakes the accept thread, which shuts its
// connections down and joins their threads, then joins the core loop and
// the beacon, so nothing of the server outlives it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "doc/lib.hpp"
#include "net/core.hpp"
#include "net/discovery.hpp"
#include "net/secure/device_key.hpp"
#include "net/socket.hpp"

namespace net {

inline constexpr std::uint16_t DEFAULT_PORT = 47800;
inline constexpr std::uint16_t BEACON_PORT = 47801;
inline constexpr std::size_t MAX_HANDSHAKES_PER_ADDRESS = 2;
inline constexpr std::size_t MAX_HANDSHAKES = 64;
inline constexpr std::chrono::seconds HANDSHAKE_TIME{5};

// Where the server listens and where its beacons go. The defaults are the
// protocol's; tests point everything at 127.0.0.1.
struct HostConfig {
  IpAddr bind = IpAddr::v4(0, 0, 0, 0);
  // None: no beacons at all.
  std::optional<SocketAddr> beacon_to = SocketAddr(IpAddr::v4(255, 255, 255, 255), BEACON_PORT);
  std::chrono::milliseconds beacon_interval{1000};
  // The host's avatar style as compact JSON, announced beside the beacon;
  // empty: none chosen.
  std::string beacon_style;
  // Probes of an idle admitted connection, so one that vanished is noticed.
  std::chrono::seconds keepalive_idle{15};
  std::chrono::seconds keepalive_interval{5};
  int keepalive_count = 3;
  const base::Clock* clock = &base::system_clock();
  // The peer ids this host gave devices before (see Core::remember).
  std::vector<std::pair<Key, std::uint32_t>> people;
};

class Server {
 public:
  // Starts on port 47800, or on any free port when that fails.
  static base::Result<Server> start(std::vector<doc::Page> pages, std::string name, const secure::DeviceKey& key,
                                    std::vector<Key> allowed, std::vector<Key> team, HostConfig config = {});
  static base::Result<Server> start_at(std::vector<doc::Page> pages, std::string name, std::uint16_t port,
                                       const secure::DeviceKey& key, std::vector<Key> allowed, std::vector<Key> team,
                                       HostConfig config = {});

  Server(Server&&) noexcept = default;
  Server& operator=(Server&&) noexcept;
  ~Server();

  std::uint16_t port() const { return port_; }
  // The interface's way to reach the core loop (team keys).
  const std::shared_ptr<Events>& events() const { return events_; }
  void send_team_keys(std::vector<Key> keys) const { events_->send(ServerEvent::TeamKeys{std::move(keys)}); }

 private:
  Server(std::shared_ptr<Events> events, Flag stop, std::uint16_t port, Fd wake)
      : events_(std::move(events)), stop_(std::move(stop)), port_(port), wake_(std::move(wake)) {}
  // Stops every thread of the server and joins it.
  void stop() noexcept;

  std::shared_ptr<Events> events_;
  Flag stop_;
  std::uint16_t port_ = 0;
  Fd wake_;  // an eventfd: written once to end the accept thread
  std::thread accept_;
  std::thread core_;
  std::unique_ptr<Beacon> beacon_;
};

// The first connection id after seed s and n kept connections.
std::uint32_t connection_id(std::uint32_t seed, std::uint32_t n);
// The seed taken from the wall clock when the accept thread starts.
std::uint32_t connection_seed();

}  // namespace net
