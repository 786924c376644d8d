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
#include "gui/backend.hpp"
#include "gui/harness.hpp"

namespace {

using namespace qmgui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// What a failed wait on one side needs to tell: its account, whether its
// key is in the keyring (registration needs it), its toasts and the end of
// its error output.
std::string report(AppWindow& side, const Json& state) {
  std::string err = side->stderr_text();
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

  // Two computers on 127.0.0.1, both talking to the stand-in.
  SharePair pair;
  use_backend(pair.host, backend);
  use_backend(pair.guest, backend);
  const std::string addr = pair.addr();

  // Signed in first: a sign-in by a new owner of this computer ends sharing.
  AppWindow* host = pair.host.start(with_args({"--name", "Ada"}));
  ASSERT_TRUE(host);
  sign_in(*host, backend, ada);
  AppWindow* guest = pair.guest.start(with_args({"--name", "Bo"}));
  ASSERT_TRUE(guest);
  sign_in(*guest, backend, bo);

  // Both computers register; the stand-in checks each device proof.
  auto g = guest->until([](const Json& s) { return s["account"]["registration_done"] == true; });
  ASSERT_EQ(g["account"]["registration_done"], true) << report(*guest, g);
  const std::string guest_key = g["share"]["device_key"];
  EXPECT_TRUE(lists(Json(backend.device_keys(bo)), guest_key));
  auto h = host->until([](const Json& s) { return s["account"]["registration_done"] == true; });
  ASSERT_EQ(h["account"]["registration_done"], true) << report(*host, h);

  // The Share button asks for a team refresh, which brings the teammate's
  // computer; hosting starts from the popover.
  ASSERT_TRUE(host->click("share-button"));
  ASSERT_TRUE(host->spot("start-hosting"));
  (*host)->screenshot("account-host-popover.png");
  ASSERT_TRUE(host->click("start-hosting"));
  h = host->until([](const Json& s) { return s["share"]["hosting"] == true; });
  if (h["share"]["hosting"] != true) (*host)->screenshot("account-host-not-hosting.png");
  ASSERT_EQ(h["share"]["hosting"], true) << h["share_note"].dump() << h["spots"].dump() << (*host)->stderr_text();
  h = host->until([&](const Json& s) { return s["account"]["team"].is_object() && lists(s["account"]["team"]["devices"], guest_key); });
  ASSERT_TRUE(lists(h["account"]["team"]["devices"], guest_key)) << h["account"].dump();
  EXPECT_EQ(h["account"]["team"]["name"], "Crew");

  // The teammate joins without a code: no knock on the host.
  (*guest)->send("share join " + addr);
  g = guest->until([](const Json& s) { return s["share"].contains("session"); });
  ASSERT_TRUE(g["share"].contains("session")) << g["share_note"].dump() << g["toasts"].dump()
                                              << host->state().dump().substr(0, 3000);
  h = host->until([](const Json& s) { return s["share"]["session"]["peers"].size() == 1; });
  EXPECT_EQ(h["share"]["session"]["peers"][0]["name"], "Bo");
  EXPECT_TRUE(h["share"]["knocks"].empty());
  EXPECT_TRUE(h["share"]["allowed_macs"].empty());  // let in as a teammate, not remembered
  (*host)->screenshot("account-teammate-admitted-host.png");

  // Bo is removed from the team; the host's next refresh drops his computer.
  pair.guest.stop(*guest);
  h = host->until([](const Json& s) { return s["share"]["session"]["peers"].empty(); });
  auto ada_session = account::client::session_from(backend.issue_session(ada));
  ASSERT_TRUE(ada_session);
  auto client = account::client::Client::make(backend.url(), backend.key());
  ASSERT_TRUE(client.remove_member(*ada_session, bo));
  (*host)->send("account refresh");
  h = host->until([&](const Json& s) {
    return s["account"]["team"].is_object() && !lists(s["account"]["team"]["devices"], guest_key) &&
           s["account"]["refreshing"] == false;
  });
  ASSERT_FALSE(lists(h["account"]["team"]["devices"], guest_key)) << h["account"].dump();

  // The same computer now knocks.
  ASSERT_TRUE(pair.guest.start(with_args({"--name", "Bo", "--join", addr})));
  h = host->until([](const Json& s) { return s["share"]["knocks"].size() == 1; });
  ASSERT_EQ(h["share"]["knocks"].size(), 1u) << h["share"].dump();
  EXPECT_EQ(h["share"]["knocks"][0]["name"], "Bo");
  (*host)->screenshot("account-removed-member-knocks-host.png");
  // Account requests were all well-formed (the update check's release files
  // are not the stand-in's to judge).
  for (const auto& p : backend.problems())
    if (p.find("/storage/") == std::string::npos) ADD_FAILURE() << p;
}

// The account menu opens from the sidebar's profile footer: Settings opens
// the settings window, Sign out asks first (also while the sidebar is hidden),
// then ends the session and brings the sign-in step with its notice.
TEST(AccountMenu, SettingsAndSignOutWithThePointer) {
  fake::Backend backend;
  const std::string ada = backend.add_user("ada@example.org", "Ada");
  Session me;
  use_backend(me, backend);
  me.env["QM_BEACON_ADDR"] = "off";
  me.env["QM_DISCOVERY_PORT"] = std::to_string(free_port(SOCK_DGRAM));
  AppWindow* app = me.start(with_args({"--name", "Ada"}));
  ASSERT_TRUE(app);
  sign_in(*app, backend, ada);
  auto s = me.until([](const Json& j) { return j["account"]["user"].is_string() && j["onboarding"].is_null(); });
  ASSERT_TRUE(s["account"]["user"].is_string()) << s["account"].dump();

  auto open_menu = [&] {
    if (!me.click("profile-footer")) return false;
    return me.until([](const Json& j) { return j["spots"].contains("account-menu:Sign out"); })["spots"]
        .contains("account-menu:Sign out");
  };
  ASSERT_TRUE(open_menu()) << s.dump().substr(0, 2000);
  (*app)->send("fonts settle");
  (*app)->screenshot("account-menu.png");
  ASSERT_TRUE(me.click("account-menu:Settings"));
  // The choice closes the menu: the frame after it draws no row.
  s = me.until([](const Json& j) {
    return j["settings"]["tab"].is_string() && !j["spots"].contains("account-menu:Sign out");
  });
  EXPECT_EQ(s["settings"]["tab"], "Profile") << s["settings"].dump();
  EXPECT_FALSE(s["spots"].contains("account-menu:Sign out"));

  ASSERT_TRUE(me.press("Escape"));
  s = me.until([](const Json& j) { return j["settings"]["tab"].is_null(); });
  ASSERT_TRUE(s["settings"]["tab"].is_null());
  ASSERT_TRUE(open_menu());
  ASSERT_TRUE(me.click("account-menu:Sign out"));
  // Asked first; hiding the sidebar (whose footer it is anchored to) while
  // it is asked keeps the question in view.
  s = me.until([](const Json& j) { return j["spots"].contains("sign-out-confirm"); });
  ASSERT_TRUE(s["spots"].contains("sign-out-confirm")) << s["spots"].dump();
  ASSERT_TRUE(me.press("ctrl+backslash"));
  s = me.until([](const Json& j) { return !j["show_sidebar"].get<bool>(); });
  ASSERT_FALSE(s["show_sidebar"].get<bool>());
  ASSERT_TRUE(me.frames(2));
  s = me.state();
  EXPECT_TRUE(s["spots"].contains("sign-out-confirm")) << s["spots"].dump();
  (*app)->screenshot("sign-out-question-sidebar-hidden.png");
  ASSERT_TRUE(me.click("sign-out-confirm"));
  s = me.until([](const Json& j) { return j["onboarding"].is_object() && j["account"]["user"].is_null(); });
  ASSERT_TRUE(s["onboarding"].is_object()) << s["account"].dump();
  EXPECT_EQ(s["onboarding"]["step"], "sign_in");
  EXPECT_EQ(s["onboarding"]["notice"], "You're signed out. Sign in to continue.");
  (*app)->screenshot("account-signed-out.png");
}

}  // namespace
