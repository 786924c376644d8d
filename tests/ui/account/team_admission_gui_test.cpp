// Real programs signed in to the stand-in backend. Two on 127.0.0.1, members
// of one team: each registers its computer, the host's team refresh hands the
// teammate's key to its server, and the teammate joins without a code. Once
// the teammate is removed from the team, the host's next refresh makes the
// same computer knock. One alone: the account menu driven with the pointer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "account/client.hpp"
#include "account/fake_backend.hpp"
#include "gui/harness.hpp"

namespace {

using namespace qmgui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

struct Side {
  std::unique_ptr<Xvfb> x;
  TempDir home;
  std::unique_ptr<Program> app;
  std::map<std::string, std::string> env;

  void start(std::vector<std::string> args) {
    if (!x) x = Xvfb::start();
    ASSERT_TRUE(x);
    const auto folder = home.path() / "work";
    std::filesystem::create_directories(folder);
    args.insert(args.begin(), {"--dir", folder.string()});
    Options o;
    o.args = args;
    o.home = home.path();
    o.cwd = folder;
    o.env = env;
    app = Program::start(x.get(), o);
    ASSERT_TRUE(eventually([&] { return app->window_id().has_value(); }, kPatience)) << app->stderr_text();
  }
  void stop() {
    app->signal(SIGTERM);
    app->wait_exit();
    app.reset();
  }
  // Clicks the middle of a control the program reported drawing.
  bool click_drawn(const std::string& name) {
    auto s = until([&](const Json& j) { return j["spots"].contains(name); }, 30s);
    if (!s["spots"].contains(name)) return false;
    auto r = s["spots"][name];
    return click((r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2);
  }
  bool click(float x_at, float y_at) {
    const auto wid = app->window_id();
    if (!wid) return false;
    run_tool(*x, {"xdotool", "mousemove", "--window", *wid, std::to_string(int(x_at)), std::to_string(int(y_at))});
    // A frame sees the pointer over the target before the press.
    std::this_thread::sleep_for(scaled(60ms));
    app->state();
    run_tool(*x, {"xdotool", "click", "1"});
    return true;
  }
  template <class F>
  Json until(F pred, std::chrono::milliseconds limit = kPatience) {
    Json last;
    eventually(
        [&] {
          auto s = app->state();
          last = s ? *s : Json();
          return !last.is_null() && pred(last);
        },
        limit);
    return last;
  }
};

// What a failed wait on one side needs to tell: its account, whether its
// key is in the keyring (registration needs it), its toasts and the end of
// its error output.
std::string report(Side& side, const Json& state) {
  std::string err = side.app ? side.app->stderr_text() : std::string();
  if (err.size() > 3000) err = err.substr(err.size() - 3000);
  return "account: " + state["account"].dump() + "\nkey_stored: " + state["key_stored"].dump() +
         "\ntoasts: " + state["toasts"].dump() + "\nstderr (end): " + err;
}

bool lists(const Json& keys, const std::string& key) {
  return keys.is_array() && std::find(keys.begin(), keys.end(), Json(key)) != keys.end();
}

TEST(TeamAdmission, TeammatesComputerIsLetInAndARemovedMemberKnocks) {
  fake::Backend backend;
  const std::string ada = backend.add_user("ada@example.org", "Ada");
  const std::string bo = backend.add_user("bo@example.org", "Bo");
  const std::string team = backend.make_team(ada, "Crew");
  backend.add_member(team, bo, "member");

  const int port = free_port(SOCK_STREAM);
  std::map<std::string, std::string> env = {{"QM_HOST_PORT", std::to_string(port)},
                                            {"QM_HOST_BIND", "127.0.0.1"},
                                            {"QM_BEACON_ADDR", "off"},
                                            {"QUILLMESH_BACKEND_URL", backend.url()},
                                            {"QUILLMESH_BACKEND_KEY", backend.key()}};
  Side host, guest;
  host.env = guest.env = env;
  host.env["QM_DISCOVERY_PORT"] = std::to_string(free_port(SOCK_DGRAM));
  guest.env["QM_DISCOVERY_PORT"] = std::to_string(free_port(SOCK_DGRAM));
  const std::string addr = "127.0.0.1:" + std::to_string(port);

  // Signed in first: a sign-in by a new owner of this computer ends sharing.
  host.start({"--name", "Ada"});
  host.app->send("account sign-in " + backend.issue_session(ada).dump());
  guest.start({"--name", "Bo"});
  guest.app->send("account sign-in " + backend.issue_session(bo).dump());

  // Both computers register; the stand-in checks each device proof.
  auto g = guest.until([](const Json& s) { return s["account"]["registration_done"] == true; });
  ASSERT_EQ(g["account"]["registration_done"], true) << report(guest, g);
  const std::string guest_key = g["share"]["device_key"];
  EXPECT_TRUE(lists(Json(backend.device_keys(bo)), guest_key));
  auto h = host.until([](const Json& s) { return s["account"]["registration_done"] == true; });
  ASSERT_EQ(h["account"]["registration_done"], true) << report(host, h);

  // The Share button asks for a team refresh, which brings the teammate's
  // computer; hosting starts from the popover.
  ASSERT_TRUE(host.click_drawn("share-button"));
  host.until([](const Json& s) { return s["spots"].contains("start-hosting"); }, 30s);
  host.app->screenshot("account-host-popover.png");
  ASSERT_TRUE(host.click_drawn("start-hosting"));
  h = host.until([](const Json& s) { return s["share"]["hosting"] == true; }, 60s);
  if (h["share"]["hosting"] != true) host.app->screenshot("account-host-not-hosting.png");
  ASSERT_EQ(h["share"]["hosting"], true) << h["share_note"].dump() << h["spots"].dump() << host.app->stderr_text();
  h = host.until([&](const Json& s) { return s["account"]["team"].is_object() && lists(s["account"]["team"]["devices"], guest_key); });
  ASSERT_TRUE(lists(h["account"]["team"]["devices"], guest_key)) << h["account"].dump();
  EXPECT_EQ(h["account"]["team"]["name"], "Crew");

  // The teammate joins without a code: no knock on the host.
  guest.app->send("share join " + addr);
  g = guest.until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g["share_note"].dump() << g["toasts"].dump() << host.app->state()->dump().substr(0, 3000);
  h = host.until([](const Json& s) { return s["share"]["session"]["peers"].size() == 1; });
  EXPECT_EQ(h["share"]["session"]["peers"][0]["name"], "Bo");
  EXPECT_TRUE(h["share"]["knocks"].empty());
  EXPECT_TRUE(h["share"]["allowed_macs"].empty());  // let in as a teammate, not remembered
  host.app->screenshot("account-teammate-admitted-host.png");

  // Bo is removed from the team; the host's next refresh drops his computer.
  guest.stop();
  h = host.until([](const Json& s) { return s["share"]["session"]["peers"].empty(); });
  auto ada_session = account::client::session_from(backend.issue_session(ada));
  ASSERT_TRUE(ada_session);
  auto client = account::client::Client::make(backend.url(), backend.key());
  ASSERT_TRUE(client.remove_member(*ada_session, bo));
  host.app->send("account refresh");
  h = host.until([&](const Json& s) {
    return s["account"]["team"].is_object() && !lists(s["account"]["team"]["devices"], guest_key) &&
           s["account"]["refreshing"] == false;
  });
  ASSERT_FALSE(lists(h["account"]["team"]["devices"], guest_key)) << h["account"].dump();

  // The same computer now knocks.
  guest.start({"--name", "Bo", "--join", addr});
  h = host.until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
  ASSERT_EQ(h["share"]["knocks"].size(), 1u) << h["share"].dump();
  EXPECT_EQ(h["share"]["knocks"][0]["name"], "Bo");
  host.app->screenshot("account-removed-member-knocks-host.png");
  // Account requests were all well-formed (the update check's release files
  // are not the stand-in's to judge).
  for (const auto& p : backend.problems())
    if (p.find("/storage/") == std::string::npos) ADD_FAILURE() << p;
}

// The account menu opens from the sidebar's profile footer: Settings opens
// the settings window, Sign out ends the session and brings the sign-in step
// with its notice.
TEST(AccountMenu, SettingsAndSignOutWithThePointer) {
  fake::Backend backend;
  const std::string ada = backend.add_user("ada@example.org", "Ada");
  Side me;
  me.env = {{"QM_BEACON_ADDR", "off"},
            {"QM_DISCOVERY_PORT", std::to_string(free_port(SOCK_DGRAM))},
            {"QUILLMESH_BACKEND_URL", backend.url()},
            {"QUILLMESH_BACKEND_KEY", backend.key()}};
  me.start({"--name", "Ada"});
  me.app->send("account sign-in " + backend.issue_session(ada).dump());
  auto s = me.until([](const Json& j) { return j["account"]["user"].is_string() && j["onboarding"].is_null(); });
  ASSERT_TRUE(s["account"]["user"].is_string()) << s["account"].dump();

  // The footer fills the sidebar's last 56 points of the 920-high window.
  auto open_menu = [&] {
    const float w = s["sidebar_width"].get<float>();
    if (!me.click(w / 3, 920 - 28)) return false;
    return me.until([](const Json& j) { return j["spots"].contains("account-menu:Sign out"); })["spots"]
        .contains("account-menu:Sign out");
  };
  ASSERT_TRUE(open_menu()) << s.dump().substr(0, 2000);
  me.app->send("fonts settle");
  me.app->screenshot("account-menu.png");
  ASSERT_TRUE(me.click_drawn("account-menu:Settings"));
  // The choice closes the menu: the frame after it draws no row.
  s = me.until([](const Json& j) {
    return j["settings"]["tab"].is_string() && !j["spots"].contains("account-menu:Sign out");
  });
  EXPECT_EQ(s["settings"]["tab"], "Profile") << s["settings"].dump();
  EXPECT_FALSE(s["spots"].contains("account-menu:Sign out"));

  run_tool(*me.x, {"xdotool", "key", "Escape"});
  s = me.until([](const Json& j) { return j["settings"]["tab"].is_null(); });
  ASSERT_TRUE(s["settings"]["tab"].is_null());
  ASSERT_TRUE(open_menu());
  ASSERT_TRUE(me.click_drawn("account-menu:Sign out"));
  s = me.until([](const Json& j) { return j["onboarding"].is_object() && j["account"]["user"].is_null(); });
  ASSERT_TRUE(s["onboarding"].is_object()) << s["account"].dump();
  EXPECT_EQ(s["onboarding"]["step"], "sign_in");
  EXPECT_EQ(s["onboarding"]["notice"], "You're signed out. Sign in to continue.");
  me.app->screenshot("account-signed-out.png");
}

}  // namespace
