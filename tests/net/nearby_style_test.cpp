// A nearby host shows with the face its user chose: beside each beacon the
// host sends its avatar style in a datagram of its own tag, which a listener
// that knows only beacons ignores, and the discovery list carries the style
// of each host heard.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "net/discovery.hpp"

using namespace net;
using namespace std::chrono_literals;

namespace {

const std::string kStyle = R"({"seed":"ana","shape":"egg","color":"#ff6b6b"})";

TEST(NearbyStyle, TheStyleDatagramAndTheBeaconAreEachOthersForeign) {
  const auto now = base::Instant(10s);
  const IpAddr from = IpAddr::v4(192, 168, 1, 7);
  const std::string style = style_beacon_text(47800, "0123456789ABCDEF", kStyle);
  auto s = parse_style_beacon(style, from, now);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->style, kStyle);  // unchanged, tabs and all
  EXPECT_EQ(s->key, "0123456789abcdef");
  EXPECT_EQ(s->addr.to_string(), "192.168.1.7:47800");
  EXPECT_FALSE(parse_beacon(style, from, now)) << "a beacon-only listener lists no host named by a style";
  const std::string beacon = beacon_text(47800, "0123456789abcdef", "Ana");
  EXPECT_FALSE(parse_style_beacon(beacon, from, now));
  for (const char* bad : {"QMESH6S\t47800\t0123456789abcdef\t", "QMESH6S\t47800\t0123\t{}", "QMESH6S\t47800\t{}"})
    EXPECT_FALSE(parse_style_beacon(bad, from, now)) << bad;
}

// Beacons (with the style when given) from a thread of our own to a listener
// on 127.0.0.1, until the list shows the host.
std::vector<Found> heard(const std::string& style_json) {
  std::optional<Discovery> d;
  std::uint16_t port = 0;
  for (std::uint16_t p = 48'100; p < 48'150 && !d; ++p)
    if ((d = Discovery::start(p, IpAddr::loopback()))) port = p;
  if (!d) return {};
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread beacons(beacon_loop, std::uint16_t(47'811), std::string("Ana"), std::string("0123456789abcdef"),
                      SocketAddr(IpAddr::loopback(), port), 20ms, stop, style_json);
  std::vector<Found> seen;
  // Two rounds of datagrams, so that a style sent after its beacon is in.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(20ms);
    seen = d->list();
    if (!seen.empty() && (style_json.empty() ? i > 5 : !seen[0].style.empty())) break;
  }
  stop->store(true);
  beacons.join();
  return seen;
}

TEST(NearbyStyle, TheListCarriesTheStyleOfEachHostHeard) {
  auto seen = heard(kStyle);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "Ana");
  EXPECT_EQ(seen[0].style, kStyle);
  seen = heard("");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].style, "");
}

}  // namespace
