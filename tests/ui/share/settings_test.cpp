// Where hosting listens and beacons go, from the environment; and the
// nearby list fed by beacons nobody vouches for.
#include <gtest/gtest.h>

#include <map>

#include "ui/share/settings.hpp"
#include "ui/share/state.hpp"

namespace {

using ui::share::settings_from;

// The returned lambda owns the map, so a pointer it hands out stays valid only while that lambda
// lives. A name not in the map gives nullptr, as getenv does for an unset variable, while an empty
// value would still give a non-null pointer.
auto env_of(std::map<std::string, std::string> m) {
  return [m = std::move(m)](const char* k) -> const char* {
    auto it = m.find(k);
    return it == m.end() ? nullptr : it->second.c_str();
  };
}

TEST(ShareSettings, DefaultsAreTheProtocols) {
  auto s = settings_from(env_of({}));
  EXPECT_EQ(s.host_port, 47800);
  // An ASSERT, because the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(s.beacon_to.has_value());
  EXPECT_EQ(s.beacon_to->to_string(), "255.255.255.255:47801");
  EXPECT_EQ(s.discovery_port, 47801);
  EXPECT_EQ(s.discovery_bind, net::IpAddr::v4(0, 0, 0, 0));
  EXPECT_FALSE(s.resume_loopback);
}

TEST(ShareSettings, TestsAimEverythingAtLoopback) {
  auto s = settings_from(env_of({{"QM_HOST_PORT", "41234"},
                                 {"QM_HOST_BIND", "127.0.0.1"},
                                 {"QM_BEACON_ADDR", "127.0.0.1"},
                                 {"QM_BEACON_PORT", "41235"},
                                 {"QM_TEST_RESUME_LOOPBACK", "1"}}));
  EXPECT_EQ(s.host_port, 41234);
  EXPECT_EQ(s.host_bind, net::IpAddr::loopback());
  ASSERT_TRUE(s.beacon_to.has_value());
  EXPECT_EQ(s.beacon_to->to_string(), "127.0.0.1:41235");
  // The one QM_BEACON_PORT value sets both the port beacons are sent to and the port discovery
  // listens on.
  EXPECT_EQ(s.discovery_port, 41235);
  EXPECT_EQ(s.discovery_bind, net::IpAddr::loopback());
  EXPECT_TRUE(s.resume_loopback);
  EXPECT_FALSE(settings_from(env_of({{"QM_BEACON_ADDR", "off"}})).beacon_to.has_value());
  // Values that do not parse keep the defaults.
  auto bad = settings_from(env_of({{"QM_HOST_PORT", "70000"}, {"QM_BEACON_ADDR", "nowhere"}}));
  // 70000 is above 65535, the largest port number, so it must not be cut down to 16 bits (4464).
  EXPECT_EQ(bad.host_port, 47800);
  EXPECT_EQ(bad.beacon_to->to_string(), "255.255.255.255:47801");
}

TEST(Nearby, NewestFirstPlainNamesAtMost32) {
  std::vector<net::Found> heard;
  const base::Instant t0{};
  for (int i = 0; i < 40; ++i)
    heard.push_back({"host" + std::to_string(i), std::string(16, 'a'), t0 + std::chrono::milliseconds(i),
                     net::SocketAddr(net::IpAddr::v4(10, 0, 0, std::uint8_t(i)), 47800)});
  // These three are stamped 9 s, later than host39 at 39 ms, so any that got through would take
  // the front place from host39.
  heard.push_back({"", std::string(16, 'a'), t0 + std::chrono::seconds(9), {}});
  heard.push_back({"bad\xEF\xBF\xBDname", std::string(16, 'a'), t0 + std::chrono::seconds(9), {}});
  heard.push_back({"tab\there", std::string(16, 'a'), t0 + std::chrono::seconds(9), {}});
  auto list = ui::share::nearby(heard);
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list.front().name, "host39");
  // Newest first, 32 entries run from host39 down to host8 (39 - 31), so host0 to host7 are
  // dropped.
  EXPECT_EQ(list.back().name, "host8");
}

}  // namespace
