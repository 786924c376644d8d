/*
 * Builds the network settings from environment text, replacing a default only where a value
 * parses. The beacon port is read before the beacon address, which uses it, and the separate
 * discovery port last, so that it moves listening alone.
 */
#include "ui/share/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "net/discovery.hpp"

namespace ui::share {

namespace {

std::optional<std::uint16_t> port_of(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::string_view s(text);
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number in range: "478x" and "70000" are refused. Zero passes, so
  // callers that can't use it test for it.
  if (ec != std::errc() || end != s.data() + s.size() || v > 65535) return std::nullopt;
  return std::uint16_t(v);
}

std::optional<net::IpAddr> ip_of(const char* text) {
  if (!text || !*text) return std::nullopt;
  // A bare address reads as an address with the default port.
  if (auto a = net::parse_addr(text)) return a->ip();
  return std::nullopt;
}

}  // namespace

NetSettings settings_from(const std::function<const char*(const char*)>& env) {
  NetSettings s;
  if (auto p = port_of(env("QM_HOST_PORT"))) s.host_port = *p;
  if (auto ip = ip_of(env("QM_HOST_BIND"))) s.host_bind = *ip;
  if (auto p = port_of(env("QM_BEACON_PORT")); p && *p != 0) {
    // One variable moves both ends, so beacons are sent to the port that is listened on.
    s.discovery_port = *p;
    if (s.beacon_to) s.beacon_to = net::SocketAddr(s.beacon_to->ip(), *p);
  }
  if (const char* b = env("QM_BEACON_ADDR"); b && *b) {
    if (std::string_view(b) == "off") {
      s.beacon_to.reset();
    } else if (auto ip = ip_of(b)) {
      s.beacon_to = net::SocketAddr(*ip, s.discovery_port);
      if (!ip->v6 && ip->bytes[0] == 127) s.discovery_bind = net::IpAddr::loopback();
    }
  }
  if (auto p = port_of(env("QM_DISCOVERY_PORT")); p && *p != 0) s.discovery_port = *p;
  if (const char* r = env("QM_TEST_RESUME_LOOPBACK"); r && std::string_view(r) == "1") s.resume_loopback = true;
  return s;
}

const NetSettings& net_settings() {
  // The environment is read at the first call; later changes to it have no effect.
  static const NetSettings s = settings_from([](const char* k) { return std::getenv(k); });
  return s;
}

}  // namespace ui::share
