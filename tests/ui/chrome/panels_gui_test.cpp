// Smaller behaviours of the panels in the real program under Xvfb, each with
// real X input: what the palette's host row says, the questions before
// acting on an account, presses held across frames, and what is drawn above
// what. Everything network-bound stays on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// A guest knocks on a host in the light theme: the card's "Always allow this
// computer" switch shows its track against the card, and takes a press held
// across frames.
TEST(PanelsGui, TheKnockCardsSwitchShowsItsTrackAndTakesAHeldPress) {
  SharePair pair;
  std::filesystem::create_directories(pair.host.app_dir());
  std::ofstream(pair.host.app_dir() / "prefs.json") << R"({"appearance": "light"})";
  Options ho;
  ho.args = {"--name", "Hosty", "--host"};
  AppWindow* host = pair.host.start(ho);
  ASSERT_TRUE(host);
  ASSERT_EQ(host->until([](const Json& j) { return j["share"]["hosting"] == true; })["share"]["hosting"], true);
  Options go;
  go.args = {"--name", "Guesty", "--join", pair.addr()};
  ASSERT_TRUE(pair.guest.start(go));
  auto h = host->until([](const Json& j) { return j["share"]["knocks"].size() == 1; });
  ASSERT_EQ(h["share"]["knocks"].size(), 1u);
  const std::string tag = std::to_string(h["share"]["knocks"][0]["id"].get<std::uint32_t>());
  const auto sw = host->spot("knock-always-" + tag);
  ASSERT_TRUE(sw);
  // The track (right of the knob, which rests at the left while off) against
  // the card just right of the switch.
  host->program().send("fonts settle");
  const auto shot = host->program().screenshot("knock-card-light.png");
  ASSERT_TRUE(shot);
  const Rgb track = shot->at(int((*sw)[2]) - 6, int(((*sw)[1] + (*sw)[3]) / 2));
  const Rgb card = shot->at(int((*sw)[2]) + 3, int(((*sw)[1] + (*sw)[3]) / 2));
  const int diff = std::abs(track.r - card.r) + std::abs(track.g - card.g) + std::abs(track.b - card.b);
  EXPECT_GE(diff, 24) << "track " << track.r << "," << track.g << "," << track.b << " on card " << card.r << ","
                      << card.g << "," << card.b;

  ASSERT_TRUE(slow_click(*host, "knock-always-" + tag));
  auto on = host->until([](const Json& j) { return j["share"]["knocks"].size() == 1 && j["share"]["knocks"][0]["always"] == true; });
  EXPECT_EQ(on["share"]["knocks"][0]["always"], true) << "the switch ignored a press held across frames";
}

namespace {
bool overlaps(const Json& a, const Json& b) {
  return a[0].get<float>() < b[2].get<float>() && b[0].get<float>() < a[2].get<float>() &&
         a[1].get<float>() < b[3].get<float>() && b[1].get<float>() < a[3].get<float>();
}
}  // namespace

// A dock button's tooltip sits above the dock, where it covers none of the
// neighbouring buttons the pointer is about to move to.
TEST(PanelsGui, DockTooltipsSitAboveTheDock) {
  Session s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.start());
  auto& w = s.app();
  for (int i : {0, 3}) {
    const std::string name = "dock-button:" + std::to_string(i);
    const auto r = w.spot(name);
    ASSERT_TRUE(r) << name;
    ASSERT_TRUE(w.move(((*r)[0] + (*r)[2]) / 2, ((*r)[1] + (*r)[3]) / 2));
    // The toolkit shows a tooltip after the pointer rests a moment.
    auto st = s.until([](const Json& j) { return j["tooltip"].is_array(); });
    ASSERT_TRUE(st["tooltip"].is_array()) << st["overlays"].dump();
    const Json tip = st["tooltip"], dock = st["spots"]["dock"];
    EXPECT_LE(tip[3].get<float>(), dock[1].get<float>()) << tip.dump() << " over " << dock.dump();
    for (const auto& [spot, rect] : st["spots"].items())
      if (spot.starts_with("dock-button:")) {
        EXPECT_FALSE(overlaps(tip, rect)) << spot;
      }
    // Centred over its button.
    EXPECT_NEAR((tip[0].get<float>() + tip[2].get<float>()) / 2, ((*r)[0] + (*r)[2]) / 2, 1.5f);
    if (i == 3) w->screenshot("dock-tooltip-above.png");
  }
}

// A tooltip shows emoji and other characters above U+FFFF as they are: the
// sidebar's file row, cut, tells the whole name in its tooltip, and nothing
// of it is drawn as a missing glyph.
TEST(PanelsGui, TooltipsDrawEmoji) {
  Session s;
  ASSERT_TRUE(s.ok());
  const std::string name = "Ζωή 🙂 notes from the long planning meeting about the roadmap 🚀.md";
  std::ofstream(s.folder() / name) << "# Plan\n";
  ASSERT_TRUE(s.start());
  auto& w = s.app();
  ASSERT_TRUE(s.click("sidebar-tab:Files"));
  auto st = s.until([&](const Json& j) { return j["spots"].contains("file:" + name); });
  ASSERT_TRUE(st["spots"].contains("file:" + name)) << st["spots"].dump();
  const auto r = w.spot("file:" + name);
  ASSERT_TRUE(r);
  ASSERT_TRUE(w.move(((*r)[0] + (*r)[2]) / 2, ((*r)[1] + (*r)[3]) / 2));
  st = s.until([&](const Json& j) { return j["tooltip_text"] == name; });
  ASSERT_EQ(st["tooltip_text"], name);
  // Once the atlas carries what the tooltip asked for, nothing is missing.
  w->send("fonts settle");
  st = s.until([&](const Json& j) {
    return j["tooltip_text"] == name && !j["fonts"]["building"].get<bool>() && j["fonts"]["pending"] == 0 &&
           j["fonts"]["interface_missing"] == 0;
  });
  EXPECT_EQ(st["fonts"]["interface_missing"], 0) << st["fonts"].dump();
  EXPECT_EQ(st["tooltip_text"], name);
  w->screenshot("tooltip-emoji.png");
}
