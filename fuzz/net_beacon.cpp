// The datagrams a nearby computer sends on the discovery port: the beacon and
// the style datagram beside it. Whatever arrives, both readers return a host
// with a 16-digit lower-case key tag or nothing, and the style the second
// one gives reads back through the style reader (or is refused there).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avatar/style.hpp"
#include "net/discovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const auto from = net::IpAddr::v4(192, 168, 1, 7);
  const auto now = base::Instant(std::chrono::seconds(10));
  for (auto found : {net::parse_beacon(datagram, from, now), net::parse_style_beacon(datagram, from, now)}) {
    if (!found) continue;
    if (found->key.size() != 16) std::abort();
    for (char c : found->key)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    if (!found->style.empty()) (void)avatar::style::parse_avatar_json(found->style);
  }
  return 0;
}
