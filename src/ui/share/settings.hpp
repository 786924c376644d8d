#pragma once
// Where hosting listens and where beacons go. The defaults are the
// protocol's (port 47800, beacons to 255.255.255.255:47801); environment
// variables move them, so that tests keep everything on 127.0.0.1:
//   QM_HOST_PORT      the port hosting tries first (then any free port)
//   QM_HOST_BIND      the address the host listens on
//   QM_BEACON_ADDR    where beacons go ("off": none are sent)
//   QM_BEACON_PORT    the UDP port beacons are sent to and listened for
//   QM_DISCOVERY_PORT the UDP port listened on, when it differs
//   QM_TEST_RESUME_LOOPBACK=1  a join over the loopback address is recorded
//                     for resuming like any other (two programs on one
//                     computer in the GUI tests)
#include <cstdint>
#include <functional>
#include <optional>

#include "net/socket.hpp"

namespace ui::share {

struct NetSettings {
  std::uint16_t host_port = 47800;
  net::IpAddr host_bind = net::IpAddr::v4(0, 0, 0, 0);
  std::optional<net::SocketAddr> beacon_to = net::SocketAddr(net::IpAddr::v4(255, 255, 255, 255), 47801);
  std::uint16_t discovery_port = 47801;
  // Loopback when beacons go to a loopback address, else every interface.
  net::IpAddr discovery_bind = net::IpAddr::v4(0, 0, 0, 0);
  bool resume_loopback = false;
};

// The settings as the given environment lookup describes them; values that
// do not parse keep their defaults.
NetSettings settings_from(const std::function<const char*(const char*)>& env);
// The process's settings, read once.
const NetSettings& net_settings();

}  // namespace ui::share
