// The window's account upkeep against the stand-in backend on 127.0.0.1: the
// application state is built as at start-up (no window), signed in, and its
// per-frame account step is run until what it waits for has happened.
// Runs inside a throw-away keyring (tests/platform/with-keyring.sh).
#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "account/fake_backend.hpp"
#include "account/team.hpp"
#include "avatar/registry.hpp"
#include "avatar/seed.hpp"
#include "base/file.hpp"
#include "gui/app_in_process.hpp"
#include "ui/app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One application folder per test, a workspace and the backend's address.
class AccountApp : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::CreateContext(); }
  void TearDown() override {
    app.reset();
    ImGui::DestroyContext();
  }

  // Signed out, the first-run flow starts; these tests sign in themselves.
  void start() { signed_out_at_start = in.build(); }
  bool signed_out_at_start = false;
  fs::path folder() const { return in.data(); }
  void sign_in(const std::string& user_id) { in.sign_in(backend, user_id); }

  // Runs the account step of frames until `done` holds.
  template <class F>
  bool frames_until(F&& done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      app->accounts.upkeep();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  bool has_toast(std::string_view text, ui::toast::Level level) const {
    for (const auto& t : app->toasts)
      if (t.text == text && t.level == level) return true;
    return false;
  }
  // Runs an action to its toast; the team refresh after it then settles.
  void act(const std::function<void()>& action, std::string_view toast, ui::toast::Level level) {
    app->toasts.clear();
    action();
    ASSERT_TRUE(app->accounts.team_action_pending()) << toast;
    EXPECT_TRUE(frames_until([&] { return !app->accounts.team_action_pending(); })) << toast;
    EXPECT_TRUE(has_toast(toast, level)) << toast << (app->toasts.empty() ? "" : " got: " + app->toasts.front().text);
    // The refresh each action asks for has run.
    EXPECT_TRUE(frames_until([&] { return !app->accounts.state().refresh.rx; }));
  }

  fake::Backend backend;
  qmgui::AppInProcess in{backend};
  std::unique_ptr<ui::App>& app = in.app;
};

std::string profile_seed(const nlohmann::json& profile) {
  auto it = profile.find("avatar");
  if (it == profile.end() || !it->is_object()) return "";
  return it->value("seed", "");
}

bool has_device(const std::vector<account::team::Device>& list, const std::string& key) {
  for (const auto& d : list)
    if (d.public_key == key) return true;
  return false;
}

TEST_F(AccountApp, SignInRegisterTeamActionsSignOutAndRestore) {
  const std::string me = backend.add_user("ada@example.org", "Ada");
  const std::string boss = backend.add_user("cy@example.org", "Cy");
  const std::string bo = backend.add_user("bo@example.org", "Bo");
  start();
  ASSERT_TRUE(app->accounts.key_stored()) << "the keyring is needed for registration";
  sign_in(me);
  const std::string key = app->accounts.device_key()->fingerprint();

  // This computer registers (the stand-in checks the device proof), and the
  // team refresh that follows lists it among my computers.
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().registration.done; }));
  EXPECT_EQ(backend.device_keys(me), std::vector<std::string>{key});
  ASSERT_TRUE(frames_until([&] { return has_device(app->accounts.state().data.my_devices, key); }));
  EXPECT_FALSE(app->accounts.state().data.team);
  // team.json holds what was applied, for me, with no team.
  auto cache_text = base::read_file(folder() / "team.json", 1 << 20);
  ASSERT_TRUE(cache_text);
  EXPECT_EQ(*cache_text, account::team::cache_to_json({me, std::nullopt, {}, app->accounts.state().data.my_devices}));
  EXPECT_NE(cache_text->find("\"team\": null"), std::string::npos);

  // An invitation from another team shows a toast once it arrives.
  const std::string other = backend.make_team(boss, "Other");
  auto boss_session = account::client::session_from(backend.issue_session(boss));
  ASSERT_TRUE(boss_session);
  auto client = account::client::Client::make(backend.url(), backend.key());
  ASSERT_TRUE(client.invite(*boss_session, other, "ada@example.org", "member"));
  app->toasts.clear();
  app->accounts.refresh_team();
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.invites.size() == 1; }));
  EXPECT_TRUE(has_toast(ui::accounts::kInviteToast, ui::toast::Level::Plain));

  // Each team action, with its toast.
  act([&] { app->accounts.accept_invite(app->accounts.state().data.invites.at(0).id); }, "You joined the team.", ui::toast::Level::Success);
  ASSERT_TRUE(app->accounts.state().data.team);
  EXPECT_EQ(app->accounts.state().data.team->name, "Other");
  act([&] { app->accounts.leave_team(); }, "You left the team.", ui::toast::Level::Success);
  EXPECT_FALSE(app->accounts.state().data.team);
  ASSERT_TRUE(client.invite(*boss_session, other, "ada@example.org", "admin"));
  app->accounts.refresh_team();
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.invites.size() == 1; }));
  act([&] { app->accounts.decline_invite(app->accounts.state().data.invites.at(0).id); }, "Invite declined.", ui::toast::Level::Success);
  EXPECT_TRUE(app->accounts.state().data.invites.empty());

  // Blank names start nothing; a long one is cut to 80 characters.
  app->accounts.create_team("   ");
  EXPECT_FALSE(app->accounts.team_action_pending());
  act([&] { app->accounts.create_team("  " + std::string(90, 'c') + " "); }, "Team created.", ui::toast::Level::Success);
  ASSERT_TRUE(app->accounts.state().data.team);
  EXPECT_EQ(app->accounts.state().data.team->name, std::string(80, 'c'));
  EXPECT_EQ(app->accounts.state().data.team->my_role, "owner");

  app->accounts.invite_to_team("no-at-sign", "member");
  EXPECT_FALSE(app->accounts.team_action_pending());
  act([&] { app->accounts.invite_to_team(" New@Example.org ", "member"); }, "Invite sent.", ui::toast::Level::Success);
  ASSERT_EQ(app->accounts.state().data.team->invites.size(), 1u);
  EXPECT_EQ(app->accounts.state().data.team->invites[0].email, "new@example.org");
  act([&] { app->accounts.revoke_invite(app->accounts.state().data.team->invites.at(0).id); }, "Invite revoked.", ui::toast::Level::Success);
  EXPECT_TRUE(app->accounts.state().data.team->invites.empty());

  backend.add_member(app->accounts.state().data.team->id, bo, "member");
  app->accounts.refresh_team();
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.team && app->accounts.state().data.team->members.size() == 2; }));
  const auto bo_row = [&] {
    for (const auto& m : app->accounts.state().data.team->members)
      if (m.user_id == bo) return m;
    return account::team::Member{};
  };
  app->accounts.set_member_role(bo_row(), "member");  // the role it has: nothing starts
  EXPECT_FALSE(app->accounts.team_action_pending());
  act([&] { app->accounts.set_member_role(bo_row(), "admin"); }, "Role changed.", ui::toast::Level::Success);
  EXPECT_EQ(backend.role_of(bo), "admin");
  act([&] { app->accounts.remove_member(bo); }, "Removed from the team.", ui::toast::Level::Success);
  // A refused action shows the backend's sentence, and the team is refreshed.
  act([&] { app->accounts.remove_member(bo); }, account::team::kRemoveMemberRefused, ui::toast::Level::Error);
  // An action whose job ends without an outcome does not stay pending.
  act([&] {
    app->accounts.team_action("never", [](const auto&, const auto&) -> base::Status { throw std::runtime_error("lost"); });
  }, ui::accounts::kSomethingWrong, ui::toast::Level::Error);

  // My own style goes to the profile.
  ::avatar::style::Style style;
  style.seed = "ada-seed";
  app->accounts.set_my_style(style, true);
  ASSERT_TRUE(frames_until([&] { return profile_seed(backend.profile(me)) == "ada-seed"; }));
  ASSERT_TRUE(frames_until([&] { return !app->accounts.state().style_unsent; }));
  auto avatar_text = base::read_file(folder() / "avatar.json", 1 << 20);
  ASSERT_TRUE(avatar_text);
  EXPECT_EQ(avatar_text->find("unsent"), std::string::npos);
  const auto team_before = app->accounts.state().data;

  // A second start with the same folders restores all of it.
  start();
  EXPECT_EQ(app->accounts.service()->user()->id, me);
  EXPECT_EQ(app->accounts.device_key()->fingerprint(), key);
  EXPECT_EQ(app->accounts.device_owner(), me);
  ASSERT_TRUE(app->accounts.state().data.team);
  EXPECT_EQ(app->accounts.state().data.team, team_before.team);
  EXPECT_EQ(app->accounts.state().data.my_devices, team_before.my_devices);
  EXPECT_EQ(app->accounts.my_style(), style.sanitized());
  EXPECT_EQ(::avatar::registry::style_of(::avatar::seed::normalize_id(app->accounts.my_name())), style.sanitized());
  const std::string name_before = app->accounts.my_name();

  // Removing this computer from my list makes it register again; the
  // stand-in refuses a removed key, which settles it.
  ASSERT_TRUE(frames_until([&] { return app->accounts.service()->session().has_value(); }));
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().registration.done; }));
  act([&] { app->accounts.remove_computer(key); }, "Computer removed.", ui::toast::Level::Success);
  EXPECT_FALSE(has_device(app->accounts.state().data.my_devices, key));
  EXPECT_TRUE(frames_until([&] { return app->accounts.state().registration.done; }));
  EXPECT_TRUE(backend.device_keys(me).empty());

  // Sign-out: a new key, no team, no style, the name kept; the old key is
  // forgotten at the backend.
  app->accounts.sign_out();
  EXPECT_FALSE(app->accounts.service()->user());
  EXPECT_NE(app->accounts.device_key()->fingerprint(), key);
  EXPECT_TRUE(app->accounts.key_stored());
  EXPECT_FALSE(app->accounts.device_owner());
  EXPECT_FALSE(app->accounts.state().data.team);
  EXPECT_TRUE(app->accounts.state().data.my_devices.empty());
  EXPECT_FALSE(app->accounts.my_style());
  EXPECT_EQ(app->accounts.my_name(), name_before);
  EXPECT_FALSE(fs::exists(folder() / "team.json"));
  EXPECT_EQ(base::read_file(folder() / "avatar.json", 1 << 20).value_or(""), "null");
  // The sign-in screen shows with the notice.
  ASSERT_TRUE(app->flow.running());
  nlohmann::json flow;
  app->flow.describe(flow);
  EXPECT_EQ(flow["step"], "sign_in");
  EXPECT_EQ(flow["notice"], std::string(ui::accounts::kSignedOutNotice));
  // Signed out, nothing is refreshed or registered.
  for (int i = 0; i < 20; ++i) app->accounts.upkeep();
  EXPECT_FALSE(app->accounts.state().refresh.rx);
  EXPECT_FALSE(app->accounts.state().registration.rx);
  // The old key is forgotten at the backend (the second such request, after
  // the removal above).
  ASSERT_TRUE(frames_until([&] { return backend.requests_to("/rest/v1/rpc/forget_device").size() == 2; }));
  EXPECT_NE(backend.requests_to("/rest/v1/rpc/forget_device")[1].body.find(key), std::string::npos);

  // And a start after it stays signed out, with the new key.
  const std::string new_key = app->accounts.device_key()->fingerprint();
  start();
  EXPECT_TRUE(signed_out_at_start);
  EXPECT_FALSE(app->accounts.service()->user());
  EXPECT_EQ(app->accounts.device_key()->fingerprint(), new_key);
  EXPECT_FALSE(app->accounts.state().data.team);
  EXPECT_FALSE(app->accounts.my_style());
  EXPECT_TRUE(backend.problems().empty()) << backend.problems().front();
}

TEST_F(AccountApp, AStyleThatMissedTheBackendIsUploadedAtTheNextStart) {
  const std::string me = backend.add_user("ada@example.org", "Ada");
  start();
  sign_in(me);
  // The profile already holds an older style.
  ::avatar::style::Style old_style;
  old_style.seed = "older";
  auto session = account::client::session_from(backend.issue_session(me));
  auto client = account::client::Client::make(backend.url(), backend.key());
  account::model::ProfileUpdate up;
  up.avatar = ::avatar::style::Style::to_json(old_style);
  ASSERT_TRUE(client.update_profile(*session, up));
  // The first fetch of this run adopts it.
  ASSERT_TRUE(frames_until([&] { return app->accounts.my_style() == old_style.sanitized(); }));
  // Offline while the new choice is made: the upload fails.
  backend.add_fault({"PATCH", "/rest/v1/profiles", 503, "{}", "application/json", 0ms, 0ms, 0, 1});
  auto patches = [&] {
    std::size_t n = 0;
    for (const auto& r : backend.requests_to("/rest/v1/profiles")) n += r.method == "PATCH";
    return n;
  };
  const std::size_t patched_before = patches();
  ::avatar::style::Style chosen;
  chosen.seed = "chosen-offline";
  app->accounts.set_my_style(chosen, true);
  EXPECT_TRUE(app->accounts.state().style_unsent);
  auto text = base::read_file(folder() / "avatar.json", 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"unsent\":true"), std::string::npos);
  // The upload has met the fault (the stand-in records a request before it
  // answers), so the next start's upload is the first to get through.
  EXPECT_TRUE(frames_until([&] { return patches() > patched_before; }));
  app.reset();

  // Back online at the next start: the local choice goes up instead of the
  // profile's older style coming down.
  start();
  EXPECT_EQ(app->accounts.my_style(), chosen.sanitized());
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().profile_asked && !app->accounts.state().profile_rx; }));
  EXPECT_EQ(app->accounts.my_style(), chosen.sanitized());
  ASSERT_TRUE(frames_until(
      [&] { return profile_seed(backend.profile(me)) == "chosen-offline"; }));
  ASSERT_TRUE(frames_until([&] { return !app->accounts.state().style_unsent; }));
}

}  // namespace
