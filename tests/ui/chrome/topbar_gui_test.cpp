// The top bar's zoom menu and the participants' faces in the real program
// under Xvfb, with real X input: each zoom row steps the camera about the
// view's centre, and a click on a participant's face shows the page that
// participant is on with the camera on their pointer (two programs sharing
// one canvas over 127.0.0.1).
#include <gtest/gtest.h>

#include <cmath>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

struct Cam {
  float x = 0, y = 0, zoom = 1;
};
Cam cam_of(const Json& s) {
  const auto& c = s["pages"][s["page"].get<std::size_t>()]["cam"];
  return {c[0].get<float>(), c[1].get<float>(), c[2].get<float>()};
}
// The world point at the centre of the canvas view.
std::pair<float, float> centre_of(const Json& s) {
  const Cam c = cam_of(s);
  const auto& v = s["view"];
  return {c.x + (v[2].get<float>() - v[0].get<float>()) / 2 / c.zoom,
          c.y + (v[3].get<float>() - v[1].get<float>()) / 2 / c.zoom};
}

TEST(TopBar, ZoomMenuRowsStepTheCameraAboutTheViewCentre) {
  Session::Setup setup;
  setup.folder_name = "work";
  setup.readme = false;
  Session s(setup);
  ASSERT_TRUE(s.ok()) << "Xvfb did not start";
  AppWindow& w = s.app();
  // A known camera, once the first fit of the starter cards is done: zoom
  // 1.6 centred on (300, 200).
  ASSERT_EQ(w.until([](const Json& j) { return j["fit_pending"] == false; })["fit_pending"], false);
  w->send("zoom 1.6 300 200");
  ASSERT_TRUE(w.until([](const Json& j) { return std::fabs(cam_of(j).zoom - 1.6f) < 1e-4f; })["pages"].is_array());

  struct Case {
    const char* row;
    float factor;  // the zoom after the click over the zoom before; 0: zoom 1
  };
  const Case cases[] = {{"Zoom in", 1.25f}, {"Zoom in", 1.25f}, {"Zoom out", 0.8f}, {"Actual size", 0}};
  std::optional<std::array<float, 4>> zoom_in;  // where the row was, the menu open
  for (const auto& c : cases) {
    const Json before = w.state();
    const auto [cx, cy] = centre_of(before);
    const float want = c.factor > 0 ? cam_of(before).zoom * c.factor : 1.0f;
    ASSERT_TRUE(w.click("zoom-button"));
    zoom_in = w.spot("menu:Zoom in");
    ASSERT_TRUE(w.click(std::string("menu:") + c.row)) << c.row;
    const Json after = w.until([&](const Json& j) { return std::fabs(cam_of(j).zoom - want) < 1e-3f; });
    ASSERT_NEAR(cam_of(after).zoom, want, 1e-3f) << c.row;
    // The world point at the view's centre stays there.
    const auto [ax, ay] = centre_of(after);
    EXPECT_NEAR(ax, cx, 0.05f) << c.row;
    EXPECT_NEAR(ay, cy, 0.05f) << c.row;
  }
  w->screenshot("topbar-zoom-after-actual-size.png");

  // The menu closed with the row's click: a click where "Zoom in" was now
  // lands on the canvas and leaves the zoom alone.
  ASSERT_TRUE(zoom_in);
  EXPECT_FALSE(w.state()["spots"].contains("menu:Zoom in"));
  ASSERT_TRUE(w.click_at(((*zoom_in)[0] + (*zoom_in)[2]) / 2, ((*zoom_in)[1] + (*zoom_in)[3]) / 2));
  EXPECT_NEAR(cam_of(w.state()).zoom, 1.0f, 1e-3f);

  // Zoom to fit flies from far away back to the starter cards.
  w->send("zoom 4 20000 20000");
  ASSERT_TRUE(w.until([](const Json& j) { return std::fabs(cam_of(j).zoom - 4) < 1e-4f; })["pages"].is_array());
  ASSERT_TRUE(w.click("zoom-button"));
  auto menu = w->screenshot("topbar-zoom-menu.png");
  EXPECT_TRUE(menu);
  ASSERT_TRUE(w.click("menu:Zoom to fit"));
  const Json fitted = w.until([](const Json& j) {
    const auto [x, y] = centre_of(j);
    return cam_of(j).zoom < 4 && std::fabs(x) < 5000 && std::fabs(y) < 5000;
  });
  EXPECT_LT(cam_of(fitted).zoom, 4.0f);
  EXPECT_LT(std::fabs(centre_of(fitted).first), 5000.0f);
}

TEST(TopBar, ClickingAParticipantsFaceShowsTheirPageAndPointer) {
  SharePair pair;
  ASSERT_TRUE(pair.host.ok() && pair.guest.ok()) << "Xvfb did not start";
  AppWindow* host = pair.host.start(with_args({"--name", "Hosty", "--host"}));
  ASSERT_TRUE(host);
  ASSERT_EQ(host->until([](const Json& j) { return j["share"]["hosting"] == true; })["share"]["hosting"], true);
  AppWindow* guest = pair.guest.start(with_args({"--name", "Guesty", "--join", pair.addr()}));
  ASSERT_TRUE(guest);
  auto h = host->until([](const Json& j) { return j["share"]["knocks"].size() == 1; });
  ASSERT_EQ(h["share"]["knocks"].size(), 1u) << h.dump();
  ASSERT_TRUE(host->click("knock-allow-" + std::to_string(h["share"]["knocks"][0]["id"].get<std::uint32_t>())));
  ASSERT_TRUE(guest->until([](const Json& j) { return j["share"].contains("session"); })["share"].contains("session"));
  ASSERT_EQ(host->until([](const Json& j) { return j["share"]["session"]["peers"].size() == 1; })["share"]["session"]["peers"].size(), 1u);

  // The host looks far away, at zoom 0.5; the guest rests its pointer on its
  // canvas, right of and below its view's centre.
  (*host)->send("zoom 0.5 9000 9000");
  ASSERT_TRUE(host->until([](const Json& j) { return std::fabs(cam_of(j).zoom - 0.5f) < 1e-4f; })["pages"].is_array());
  const Json g = guest->state();
  const auto& gv = g["view"];
  const float sx = (gv[0].get<float>() + gv[2].get<float>()) / 2 + 150, sy = (gv[1].get<float>() + gv[3].get<float>()) / 2 + 90;
  ASSERT_TRUE(guest->move(sx, sy));
  const Cam gc = cam_of(guest->state());
  const float px = gc.x + (sx - gv[0].get<float>()) / gc.zoom, py = gc.y + (sy - gv[1].get<float>()) / gc.zoom;

  // The guest's face on the host's top bar.
  const auto face = host->spot("face:Guesty");
  ASSERT_TRUE(face) << host->state()["spots"].dump();
  ASSERT_TRUE(host->move(((*face)[0] + (*face)[2]) / 2, ((*face)[1] + (*face)[3]) / 2));
  (*host)->screenshot("topbar-participant-face.png");
  // The pointer's position reaches the host with the guest's next presence;
  // a click before that has nowhere to go, so it is repeated until it lands.
  auto on_pointer = [&](const Json& j) {
    const auto [x, y] = centre_of(j);
    return std::fabs(x - px) < 1 && std::fabs(y - py) < 1;
  };
  Json landed;
  for (int attempt = 0; attempt < 5 && !on_pointer(landed = host->state()); ++attempt) {
    ASSERT_TRUE(host->click("face:Guesty"));
    landed = host->until(on_pointer, 10s);
  }
  ASSERT_TRUE(on_pointer(landed)) << "host centre " << centre_of(landed).first << "," << centre_of(landed).second
                                  << " guest pointer " << px << "," << py;
  // Flown in toward zoom 0.6 at most (the page's zoom was below it).
  EXPECT_LE(cam_of(landed).zoom, 0.6f + 1e-3f);
  EXPECT_GT(cam_of(landed).zoom, 0.3f);
  EXPECT_EQ(landed["page"], 0);
}

}  // namespace
