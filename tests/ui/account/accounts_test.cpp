// The account as an area of the window, without the window: a host that
// records what the account asks of the rest of it. No account service runs
// and the host does not write files, so nothing reaches the network, the
// disk or the keyring.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/account/accounts.hpp"
#include "ui/account/team_words.hpp"

namespace {

using ui::accounts::Accounts;

class FakeHost final : public ui::accounts::Host {
 public:
  ui::Context& ctx() override { return ctx_; }
  ui::Jobs& jobs() override { return jobs_; }
  bool live() const override { return false; }
  void toast(std::string text, ui::toast::Level level) override { toasts.emplace_back(std::move(text), level); }

  bool sharing() const override { return in_session; }
  void leave_sharing() override {
    calls.push_back("leave");
    in_session = false;
  }
  void send_team_keys() override {}
  void send_style(const std::optional<::avatar::style::Style>& style) override {
    if (in_session) styles_sent.push_back(style);
  }
  void forget_allowed() override { calls.push_back("forget allowed"); }

  bool onboarding() const override { return notice.has_value(); }
  void stop_onboarding() override { notice.reset(); }
  void show_sign_in(std::string text) override {
    calls.push_back("sign in");
    notice = std::move(text);
  }
  void open_settings() override { calls.push_back("settings"); }

  bool in_session = false;
  std::vector<std::string> calls;
  std::vector<std::optional<::avatar::style::Style>> styles_sent;
  std::optional<std::string> notice;
  std::vector<std::pair<std::string, ui::toast::Level>> toasts;

 private:
  ui::Context ctx_;
  ui::Jobs jobs_;
};

TEST(Accounts, SigningOutLeavesTheSessionFirstAndEndsAtTheSignInScreen) {
  FakeHost host;
  Accounts accounts(host);
  host.in_session = true;
  ::avatar::style::Style style;
  style.seed = "mine";
  accounts.set_my_style(style, false);
  ASSERT_EQ(host.styles_sent.size(), 1u) << "the peers of the open session see a new style";

  accounts.sign_out();

  // The session ends before the account's data goes, so that no peer sees
  // the style cleared; the sign-in screen comes last.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"leave", "forget allowed", "sign in"}));
  EXPECT_EQ(host.styles_sent.size(), 1u);
  EXPECT_EQ(host.notice, std::string(ui::accounts::kSignedOutNotice));
  EXPECT_FALSE(accounts.my_style());
  // This computer has a new key that belongs to nobody yet.
  EXPECT_TRUE(accounts.device_key());
  EXPECT_TRUE(accounts.key_stored());
  EXPECT_FALSE(accounts.device_owner());
  EXPECT_TRUE(host.toasts.empty()) << host.toasts.front().first;
}

// Without a session a team change says why it can't start; input it can't
// use starts nothing and says nothing.
TEST(Accounts, TeamControlsWithoutASession) {
  const std::string needs_session(ui::accounts::team_needs_session_text(false));
  ::account::team::Member member;
  member.user_id = "u1";
  member.role = "member";
  struct Case {
    const char* what;
    std::function<void(Accounts&)> act;
    bool says_why;
  };
  const std::vector<Case> cases = {
      {"create", [](Accounts& a) { a.create_team("Crew"); }, true},
      {"create with a blank name", [](Accounts& a) { a.create_team(" \t "); }, false},
      {"invite without a team", [](Accounts& a) { a.invite_to_team("ann@example.org", "member"); }, false},
      {"the role a member has", [&](Accounts& a) { a.set_member_role(member, "member"); }, false},
      {"another role", [&](Accounts& a) { a.set_member_role(member, "admin"); }, true},
      {"accept", [](Accounts& a) { a.accept_invite("i1"); }, true},
      {"leave", [](Accounts& a) { a.leave_team(); }, true},
      {"remove a computer", [](Accounts& a) { a.remove_computer("ab12"); }, true},
  };
  for (const auto& c : cases) {
    FakeHost host;
    Accounts accounts(host);
    c.act(accounts);
    EXPECT_FALSE(accounts.team_action_pending()) << c.what;
    if (c.says_why) {
      ASSERT_EQ(host.toasts.size(), 1u) << c.what;
      EXPECT_EQ(host.toasts[0].first, needs_session) << c.what;
      EXPECT_EQ(host.toasts[0].second, ui::toast::Level::Error) << c.what;
    } else {
      EXPECT_TRUE(host.toasts.empty()) << c.what;
    }
  }
}

// The test pipe's sign-in with a reply that holds no session: the error
// shows and nobody is signed in; every "account" command is taken.
TEST(Accounts, ASignInReplyWithoutASessionSignsNobodyIn) {
  FakeHost host;
  Accounts accounts(host);
  host.notice = "welcome";
  EXPECT_TRUE(accounts.command("sign-in {\"nothing\": true}"));
  ASSERT_EQ(host.toasts.size(), 1u);
  EXPECT_EQ(host.toasts[0].second, ui::toast::Level::Error);
  EXPECT_TRUE(host.onboarding()) << "the first-run flow stays";
  EXPECT_TRUE(accounts.command("no-such-command"));
  nlohmann::json report;
  accounts.describe(report);
  EXPECT_TRUE(report["user"].is_null());
  EXPECT_TRUE(report["team"].is_null());
  EXPECT_FALSE(report["action_pending"].get<bool>());
}

}  // namespace
