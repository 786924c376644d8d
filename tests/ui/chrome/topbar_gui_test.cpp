// The top bar's zoom menu and the participants' faces in the real program
// under Xvfb, with real X input: each zoom row steps the camera about the
// view's centre, and a click on a participant's face shows the page that
// participant is on with the camera on their pointer (two programs sharing
// one canvas over 127.0.0.1).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cmath>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// One program under its own X server.
struct Window {
  std::unique_ptr<Xvfb> x;
  TempDir home;
  std::unique_ptr<Program> app;
  std::string wid;

  void start(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    x = Xvfb::start();
    ASSERT_TRUE(x);
    const auto folder = home.path() / "work";
    std::filesystem::create_directories(folder);
    args.insert(args.begin(), {"--dir", folder.string()});
    Options o;
    o.args = std::move(args);
    o.home = home.path();
    o.cwd = folder;
    o.env = std::move(env);
    app = Program::start(x.get(), o);
    std::optional<std::string> id;
    eventually([&] { return (id = app->window_id()).has_value(); }, kPatience);
    ASSERT_TRUE(id) << app->stderr_text();
    wid = *id;
  }
  Json state() { return app->state().value_or(Json()); }
  template <class F>
  Json until(F pred, std::chrono::milliseconds limit = 30s) {
    Json last;
    eventually([&] { return !(last = state()).is_null() && pred(last); }, limit);
    return last;
  }
  void move(float x0, float y0) {
    run_tool(*x, {"xdotool", "mousemove", "--window", wid, std::to_string(int(x0)), std::to_string(int(y0))});
  }
  void click(float x0, float y0) {
    move(x0, y0);
    app->send("frame");  // a frame sees the pointer over the target before the press
    app->state();
    run_tool(*x, {"xdotool", "click", "1"});
  }
  // The rectangle of a top-bar control the program reported drawing.
  Json drawn(const std::string& name) {
    auto s = until([&](const Json& j) { return j["share"]["drawn"].contains(name); });
    return s["share"]["drawn"][name];
  }
};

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
  Window w;
  w.start({});
  // A known camera, once the first fit of the starter cards is done: zoom
  // 1.6 centred on (300, 200).
  ASSERT_EQ(w.until([](const Json& s) { return s["fit_pending"] == false; })["fit_pending"], false);
  w.app->send("zoom 1.6 300 200");
  ASSERT_TRUE(w.until([](const Json& s) { return std::fabs(cam_of(s).zoom - 1.6f) < 1e-4f; })["pages"].is_array());
  const auto button = w.drawn("zoom-button");
  // The menu hangs 6 under the button's right end, 220 wide with a padding
  // of 6: rows of 32, a divider of 9 after the second row.
  const float mx = button[2].get<float>() - 110, top = button[3].get<float>() + 6 + 6;
  const float row_y[] = {top + 16, top + 48, top + 64 + 9 + 16, top + 64 + 9 + 48, top + 64 + 9 + 80};
  enum Row { In, Out, Fit, Selection, Actual };

  struct Case {
    Row row;
    float factor;  // the zoom after the click over the zoom before; 0: zoom 1
  };
  const Case cases[] = {{In, 1.25f}, {In, 1.25f}, {Out, 0.8f}, {Actual, 0}};
  for (const auto& c : cases) {
    const Json before = w.state();
    const auto [cx, cy] = centre_of(before);
    const float want = c.factor > 0 ? cam_of(before).zoom * c.factor : 1.0f;
    w.click((button[0].get<float>() + button[2].get<float>()) / 2, (button[1].get<float>() + button[3].get<float>()) / 2);
    w.click(mx, row_y[c.row]);
    const Json after = w.until([&](const Json& s) { return std::fabs(cam_of(s).zoom - want) < 1e-3f; });
    ASSERT_NEAR(cam_of(after).zoom, want, 1e-3f) << "row " << int(c.row);
    // The world point at the view's centre stays there.
    const auto [ax, ay] = centre_of(after);
    EXPECT_NEAR(ax, cx, 0.05f) << "row " << int(c.row);
    EXPECT_NEAR(ay, cy, 0.05f) << "row " << int(c.row);
  }
  w.app->screenshot("topbar-zoom-after-actual-size.png");

  // The menu closed with the row's click: a click where "Zoom in" was now
  // lands on the canvas and leaves the zoom alone.
  w.click(mx, row_y[In]);
  w.app->state();
  EXPECT_NEAR(cam_of(w.state()).zoom, 1.0f, 1e-3f);

  // Zoom to fit flies from far away back to the starter cards.
  w.app->send("zoom 4 20000 20000");
  ASSERT_TRUE(w.until([](const Json& s) { return std::fabs(cam_of(s).zoom - 4) < 1e-4f; })["pages"].is_array());
  w.click((button[0].get<float>() + button[2].get<float>()) / 2, (button[1].get<float>() + button[3].get<float>()) / 2);
  auto menu = w.app->screenshot("topbar-zoom-menu.png");
  EXPECT_TRUE(menu);
  w.click(mx, row_y[Fit]);
  const Json fitted = w.until([](const Json& s) {
    const auto [x, y] = centre_of(s);
    return cam_of(s).zoom < 4 && std::fabs(x) < 5000 && std::fabs(y) < 5000;
  });
  EXPECT_LT(cam_of(fitted).zoom, 4.0f);
  EXPECT_LT(std::fabs(centre_of(fitted).first), 5000.0f);
}

TEST(TopBar, ClickingAParticipantsFaceShowsTheirPageAndPointer) {
  const int port = free_port(SOCK_STREAM);
  std::map<std::string, std::string> env = {{"QM_HOST_PORT", std::to_string(port)},
                                            {"QM_HOST_BIND", "127.0.0.1"},
                                            {"QM_BEACON_ADDR", "127.0.0.1"},
                                            {"QM_BEACON_PORT", std::to_string(free_port(SOCK_DGRAM))},
                                            {"QM_TEST_RESUME_LOOPBACK", "1"}};
  Window host, guest;
  auto host_env = env;
  host_env["QM_DISCOVERY_PORT"] = std::to_string(free_port(SOCK_DGRAM));
  host.start({"--name", "Hosty", "--host"}, host_env);
  ASSERT_EQ(host.until([](const Json& s) { return s["share"]["hosting"] == true; })["share"]["hosting"], true);
  guest.start({"--name", "Guesty", "--join", "127.0.0.1:" + std::to_string(port)}, env);
  auto h = host.until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
  ASSERT_EQ(h["share"]["knocks"].size(), 1u) << h.dump();
  const auto allow = host.drawn("knock-allow-" + std::to_string(h["share"]["knocks"][0]["id"].get<std::uint32_t>()));
  host.click((allow[0].get<float>() + allow[2].get<float>()) / 2, (allow[1].get<float>() + allow[3].get<float>()) / 2);
  ASSERT_TRUE(guest.until([](const Json& s) { return s["share"].contains("session"); })["share"].contains("session"));
  ASSERT_EQ(host.until([](const Json& s) { return s["share"]["session"]["peers"].size() == 1; })["share"]["session"]["peers"].size(), 1u);

  // The host looks far away, at zoom 0.5; the guest rests its pointer on its
  // canvas, right of and below its view's centre.
  host.app->send("zoom 0.5 9000 9000");
  ASSERT_TRUE(host.until([](const Json& s) { return std::fabs(cam_of(s).zoom - 0.5f) < 1e-4f; })["pages"].is_array());
  const Json g = guest.state();
  const auto& gv = g["view"];
  const float sx = (gv[0].get<float>() + gv[2].get<float>()) / 2 + 150, sy = (gv[1].get<float>() + gv[3].get<float>()) / 2 + 90;
  guest.move(sx, sy);
  guest.app->state();
  const Cam gc = cam_of(guest.state());
  const float px = gc.x + (sx - gv[0].get<float>()) / gc.zoom, py = gc.y + (sy - gv[1].get<float>()) / gc.zoom;

  // The guest's face stands left of the zoom button, 8 apart, 22 wide.
  const auto zoom = host.drawn("zoom-button");
  const float fx = zoom[0].get<float>() - 8 - 11, fy = (zoom[1].get<float>() + zoom[3].get<float>()) / 2;
  host.move(fx, fy);
  host.app->state();
  host.app->screenshot("topbar-participant-face.png");
  // The pointer's position reaches the host with the guest's next presence;
  // a click before that has nowhere to go, so it is repeated until it lands.
  auto on_pointer = [&](const Json& s) {
    const auto [x, y] = centre_of(s);
    return std::fabs(x - px) < 1 && std::fabs(y - py) < 1;
  };
  Json landed;
  for (int attempt = 0; attempt < 5 && !on_pointer(landed = host.state()); ++attempt) {
    host.click(fx, fy);
    landed = host.until(on_pointer, 10s);
  }
  ASSERT_TRUE(on_pointer(landed)) << "host centre " << centre_of(landed).first << "," << centre_of(landed).second
                                  << " guest pointer " << px << "," << py;
  // Flown in toward zoom 0.6 at most (the page's zoom was below it).
  EXPECT_LE(cam_of(landed).zoom, 0.6f + 1e-3f);
  EXPECT_GT(cam_of(landed).zoom, 0.3f);
  EXPECT_EQ(landed["page"], 0);
}

}  // namespace
