// The Team tab against the stand-in backend on 127.0.0.1, driven through the
// controls it draws: the application state is built as at start-up, signed
// in, and frames of the real interface are laid out headless (no window, no
// GL) while the pointer and keys are fed to the toolkit as a user would move
// and press them. Each action shows its toast and the refreshed team.
// Runs inside a throw-away keyring (tests/platform/with-keyring.sh).
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "account/fake_backend.hpp"
#include "account/team.hpp"
#include "appearance/custom.hpp"
#include "net/secure/device_key.hpp"
#include "gui/app_in_process.hpp"
#include "ui/app.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/theme.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEnter = 13;  // the toolkit's key index this test maps Enter to

class TeamTab : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1480, 920);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ui::theme::install_fonts_with(appearance::custom::Font::Geist, appearance::custom::Font::Geist);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ui::theme::apply_theme();
  }
  void TearDown() override {
    app.reset();
    ImGui::DestroyContext();
  }

  // Builds the application signed in as the user, with the Team tab open.
  void start_as(const std::string& user_id) {
    in.build(true);
    in.sign_in(backend, user_id);
    app->accounts.refresh_team();
    app->settings_window.show(ui::settings::Tab::Team);
    frame();
  }

  void frame() {
    ui::FrameInput in;
    app->ui(in, [&] {
      ImGui::NewFrame();
      ctx->begin_spots();
    });
    ImGui::Render();
    ctx->end_spots();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  }
  template <class F>
  bool frames_until(F&& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // The centre of a control as the tab drew it last frame.
  std::optional<ImVec2> spot(const std::string& name) {
    auto it = ctx->spots().find(name);
    if (it == ctx->spots().end()) return std::nullopt;
    const auto& r = it->second;
    return ImVec2((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }
  bool shows(const std::string& name) {
    return frames_until([&] { return spot(name).has_value(); }, 5s);
  }
  // A click as the pointer makes it: over the control, pressed, released.
  void click(const std::string& name) {
    ASSERT_TRUE(shows(name)) << name;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = *spot(name);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  void type(const std::string& text) {
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    frame();
  }
  void enter_down(bool down) { ImGui::GetIO().KeysDown[kEnter] = down; }

  bool has_toast(std::string_view text, ui::toast::Level level) const {
    for (const auto& t : app->toasts)
      if (t.text == text && t.level == level) return true;
    return false;
  }
  // The action started by the clicks finishes with its toast, and the team
  // refresh it asks for has run.
  void finishes_with(std::string_view toast, ui::toast::Level level) {
    ASSERT_TRUE(app->accounts.team_action_pending()) << toast;
    EXPECT_TRUE(frames_until([&] { return !app->accounts.team_action_pending(); })) << toast;
    EXPECT_TRUE(has_toast(toast, level)) << toast << (app->toasts.empty() ? "" : " got: " + app->toasts.front().text);
    EXPECT_TRUE(frames_until([&] { return !app->accounts.state().refresh.rx; }));
    app->toasts.clear();
  }
  const account::team::Member* member(const std::string& user_id) const {
    if (!app->accounts.state().data.team) return nullptr;
    for (const auto& m : app->accounts.state().data.team->members)
      if (m.user_id == user_id) return &m;
    return nullptr;
  }

  fake::Backend backend;
  qmgui::AppInProcess in{backend};
  std::shared_ptr<ui::Context>& ctx = in.ctx;
  std::unique_ptr<ui::App>& app = in.app;
};

TEST_F(TeamTab, CreateInviteAcceptChangeRemoveRevokeThroughTheControls) {
  const std::string ada = backend.add_user("ada@example.org", "Ada");
  const std::string grace = backend.add_user("grace@example.org", "Grace");
  start_as(ada);
  ASSERT_TRUE(frames_until([&] { return !app->accounts.state().refresh.rx; }));
  ASSERT_TRUE(shows("create")) << "no team yet: the create form";
  EXPECT_FALSE(spot("leave"));

  // A blank name starts nothing.
  click("team-name");
  type("   ");
  click("create");
  EXPECT_FALSE(app->accounts.team_action_pending());
  // Enter in the field, then a click on "Create" while that runs: one
  // request. (The stand-in answers the first one slowly, without making the
  // team, so that the click surely comes while the action is pending.)
  backend.add_fault({"POST", "/rest/v1/rpc/create_team", 200, "null", "application/json", 2000ms});
  click("team-name");
  type("Design crew");
  enter_down(true);
  frame();
  enter_down(false);
  EXPECT_TRUE(app->accounts.team_action_pending()) << "Enter starts the action";
  click("create");
  finishes_with("Team created.", ui::toast::Level::Success);
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/create_team").size(), 1u);
  // Once it has finished, a click starts the next one.
  click("create");
  finishes_with("Team created.", ui::toast::Level::Success);
  EXPECT_EQ(backend.requests_to("/rest/v1/rpc/create_team").size(), 2u);
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.team.has_value(); }));
  EXPECT_EQ(app->accounts.state().data.team->name, "Design crew");
  EXPECT_EQ(app->settings_window.team_form().new_team_name, "   Design crew");  // the field keeps its text
  // The owner's own row has a plain chip; no "Leave team" for the owner.
  ASSERT_TRUE(shows("member-role:" + ada));
  EXPECT_TRUE(spot("invite"));
  EXPECT_TRUE(spot("invite-role"));
  EXPECT_FALSE(spot("leave"));

  // Invite: an address without an at sign stays in the field; a good one is
  // sent trimmed, as admin once the owner chose that, and the field empties.
  click("team-invite");
  type("grace.example.org");
  click("invite");
  EXPECT_FALSE(app->accounts.team_action_pending());
  EXPECT_EQ(app->settings_window.team_form().invite_email, "grace.example.org");
  app->settings_window.team_form().invite_email = "  grace@example.org ";
  click("invite-role");
  click("role-option:admin");
  EXPECT_TRUE(app->settings_window.team_form().invite_as_admin);
  click("invite");
  EXPECT_EQ(app->settings_window.team_form().invite_email, "");
  finishes_with("Invite sent.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.team && app->accounts.state().data.team->invites.size() == 1; }));
  EXPECT_EQ(app->accounts.state().data.team->invites[0].role, "admin");
  ASSERT_TRUE(shows("revoke:grace@example.org"));

  // Grace accepts in her own account; the owner's tab shows her after a refresh.
  auto client = account::client::Client::make(backend.url(), backend.key());
  auto grace_session = account::client::session_from(backend.issue_session(grace));
  ASSERT_TRUE(grace_session);
  auto grace_invites = client.my_invites(*grace_session);
  ASSERT_TRUE(grace_invites && grace_invites->size() == 1);
  ASSERT_TRUE(client.accept_invite(*grace_session, grace_invites->at(0).id));
  app->accounts.refresh_team();
  ASSERT_TRUE(frames_until([&] { return member(grace) != nullptr; }));
  EXPECT_EQ(member(grace)->role, "admin");

  // Change her role through her chip's menu; the selected option does nothing.
  click("member-role:" + grace);
  click("role-option:admin");
  EXPECT_FALSE(app->accounts.team_action_pending());
  click("member-role:" + grace);
  click("role-option:member");
  finishes_with("Role changed.", ui::toast::Level::Success);
  EXPECT_EQ(backend.role_of(grace), "member");
  ASSERT_TRUE(frames_until([&] { return member(grace) && member(grace)->role == "member"; }));

  // A refused change shows the backend's sentence and refreshes the team.
  backend.add_fault({"PATCH", "/rest/v1/team_members", 200, "[]"});
  click("member-role:" + grace);
  click("role-option:admin");
  finishes_with(account::team::kSetRoleRefused, ui::toast::Level::Error);

  // Remove her from the team through the same menu.
  click("member-role:" + grace);
  click("remove-member");
  click("remove-confirm");  // the question before removing
  finishes_with("Removed from the team.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return member(grace) == nullptr; }));

  // Invite someone else, then revoke it.
  app->settings_window.team_form().invite_email = "lin@example.org";
  click("invite-role");
  click("role-option:member");
  EXPECT_FALSE(app->settings_window.team_form().invite_as_admin);
  click("invite");
  finishes_with("Invite sent.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.team->invites.size() == 1; }));
  click("revoke:lin@example.org");
  finishes_with("Invite revoked.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.team->invites.empty(); }));

  // This computer is registered and marked; nothing else offers removal.
  if (app->accounts.key_stored()) {
    const std::string key = net::secure::hex(app->accounts.device_key()->public_key);
    ASSERT_TRUE(frames_until([&] { return spot("this-computer:" + key).has_value(); }));
    EXPECT_FALSE(spot("remove-computer:" + key));
  }
}

TEST_F(TeamTab, AMemberSeesPlainChipsAnswersInvitesAndLeaves) {
  const std::string ada = backend.add_user("ada@example.org", "Ada");
  const std::string bo = backend.add_user("bo@example.org", "Bo");
  const std::string cy = backend.add_user("cy@example.org", "Cy");
  const std::string team = backend.make_team(ada, "Makers");
  backend.add_member(team, bo, "member");
  backend.add_member(team, cy, "admin");
  const std::string other = backend.make_team(cy, "Elsewhere");
  auto client = account::client::Client::make(backend.url(), backend.key());
  auto ada_session = account::client::session_from(backend.issue_session(ada));
  ASSERT_TRUE(ada_session);
  ASSERT_TRUE(client.invite(*ada_session, team, "sent@example.org", "member"));

  start_as(bo);
  ASSERT_TRUE(frames_until([&] { return member(bo) != nullptr; }));
  ASSERT_TRUE(shows("leave"));
  // A plain member: no invite form, no sent invitations, and no chip opens a menu.
  EXPECT_FALSE(spot("invite"));
  EXPECT_FALSE(spot("revoke:sent@example.org"));
  click("member-role:" + ada);
  EXPECT_FALSE(spot("role-option:admin"));
  EXPECT_FALSE(spot("remove-member"));

  // An invitation from another team: declined through its row.
  auto cy_session = account::client::session_from(backend.issue_session(cy));
  ASSERT_TRUE(cy_session);
  ASSERT_TRUE(client.invite(*cy_session, other, "bo@example.org", "member"));
  app->accounts.refresh_team();
  ASSERT_TRUE(shows("decline:Elsewhere"));
  click("decline:Elsewhere");
  finishes_with("Invite declined.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return app->accounts.state().data.invites.empty(); }));

  // Leave: a refused leave shows the sentence, then the real one succeeds.
  backend.add_fault({"DELETE", "/rest/v1/team_members", 200, "[]"});
  click("leave");
  finishes_with(account::team::kLeaveRefused, ui::toast::Level::Error);
  click("leave");
  finishes_with("You left the team.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return !app->accounts.state().data.team.has_value(); }));
  ASSERT_TRUE(shows("create"));
}

}  // namespace

TEST_F(TeamTab, RemovingSomeoneAndSigningOutAskFirst) {
  const std::string ada = backend.add_user("ada@example.org", "Ada");
  const std::string grace = backend.add_user("grace@example.org", "Grace");
  const std::string team = backend.make_team(ada, "Makers");
  backend.add_member(team, grace, "member");
  start_as(ada);
  ASSERT_TRUE(frames_until([&] { return member(grace) != nullptr; }));

  // Remove: the menu row asks; Cancel leaves her in the team.
  click("member-role:" + grace);
  click("remove-member");
  ASSERT_TRUE(shows("remove-question"));
  EXPECT_FALSE(app->accounts.team_action_pending());
  click("remove-cancel");
  frame();
  EXPECT_FALSE(spot("remove-question"));
  EXPECT_FALSE(app->accounts.team_action_pending());
  ASSERT_NE(member(grace), nullptr);
  // Asked again, Remove removes her.
  click("member-role:" + grace);
  click("remove-member");
  click("remove-confirm");
  finishes_with("Removed from the team.", ui::toast::Level::Success);
  ASSERT_TRUE(frames_until([&] { return member(grace) == nullptr; }));

  // Sign out on the Profile tab: Cancel keeps the account, Sign out ends it.
  app->settings_window.show(ui::settings::Tab::Profile);
  click("sign-out");
  ASSERT_TRUE(shows("sign-out-question"));
  click("sign-out-cancel");
  frame();
  EXPECT_FALSE(spot("sign-out-question"));
  EXPECT_TRUE(app->accounts.service()->user().has_value());
  click("sign-out");
  click("sign-out-confirm");
  EXPECT_TRUE(frames_until([&] { return !app->accounts.service()->user().has_value(); }));
}
