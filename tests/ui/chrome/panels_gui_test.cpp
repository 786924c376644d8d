// Smaller behaviours of the panels in the real program under Xvfb, each with
// real X input: what the palette's host row says, the questions before
// acting on an account, presses held across frames, and what is drawn above
// what. Everything network-bound stays on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "gui/harness.hpp"

using namespace qmgui;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kHosting = "Hosting. People on your network can join from Share.";

// Sharing listens and announces on 127.0.0.1 only.
void loopback_sharing(Session& s) {
  s.env = {{"QM_HOST_PORT", std::to_string(free_port(SOCK_STREAM))},
           {"QM_HOST_BIND", "127.0.0.1"},
           {"QM_BEACON_ADDR", "127.0.0.1"},
           {"QM_BEACON_PORT", std::to_string(free_port(SOCK_DGRAM))},
           {"QM_DISCOVERY_PORT", std::to_string(free_port(SOCK_DGRAM))}};
}

}  // namespace

TEST(PanelsGui, HostingFromThePaletteSaysWhereOthersJoin) {
  Session s;
  ASSERT_TRUE(s.ok());
  loopback_sharing(s);
  ASSERT_TRUE(s.start());
  ASSERT_TRUE(s.press("ctrl+k"));
  ASSERT_FALSE(s.until([](const Json& j) { return j.contains("palette") && !j["palette"].is_null(); }).is_null());
  ASSERT_TRUE(s.type("host this canvas"));
  auto typed = s.until([](const Json& j) { return j.contains("palette") && j["palette"]["query"] == "host this canvas"; });
  ASSERT_EQ(typed["palette"]["query"], "host this canvas");
  ASSERT_TRUE(s.press("Return"));
  auto hosting = s.until([](const Json& j) { return j["share"]["hosting"] == true && toasts_with(j, kHosting) == 1; });
  EXPECT_EQ(hosting["share"]["hosting"], true);
  EXPECT_EQ(toasts_with(hosting, kHosting), 1u) << hosting["toasts"].dump();
  EXPECT_TRUE(!hosting.contains("palette") || hosting["palette"].is_null());
}

namespace {

// A press answered in one frame and its release in a later one, over the
// middle of a named control: the way a slow hand (or a slow frame) clicks.
bool slow_click(AppWindow& w, const std::string& name) {
  const auto r = w.spot(name);
  if (!r) return false;
  if (!w.move(((*r)[0] + (*r)[2]) / 2, ((*r)[1] + (*r)[3]) / 2)) return false;
  if (!w.xdo({"mousedown", "1"}) || !answered_frames(w.program(), 3)) return false;
  return w.xdo({"mouseup", "1"}) && answered_frames(w.program(), 2);
}

}  // namespace

TEST(PanelsGui, APressHeldAcrossFramesStillActs) {
  Session s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.start());
  const auto pages = s.state()["pages"].size();
  ASSERT_TRUE(slow_click(s.app(), "add:Spaces"));
  auto added = s.until([&](const Json& j) { return j["pages"].size() == pages + 1; });
  EXPECT_EQ(added["pages"].size(), pages + 1) << "the add-space button ignored a press held across frames";
}
