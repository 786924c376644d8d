// Team actions: each change to the team is one backend call run as a job,
// one at a time; its outcome becomes a toast and a team refresh.
#include "ui/account/team_words.hpp"
#include "ui/app.hpp"

namespace ui {

void App::team_action(std::string success_text, accounts::TeamOperation operation) {
  if (acct.team_action_rx) return;  // one at a time
  auto session = services.account ? services.account->session() : std::nullopt;
  if (!session) {
    const bool configured = services.account && services.account->client().configured();
    push_toast(std::string(accounts::team_needs_session_text(configured)), toast::Level::Error);
    return;
  }
  // A call that throws ends the job without an outcome: the frame tells the
  // user it went wrong.
  acct.team_action_rx = jobs->run([client = services.account->client().clone(), s = std::move(*session),
                                   text = std::move(success_text), op = std::move(operation)]() mutable {
    auto done = op(client, s);
    return done ? accounts::ActionOutcome(std::move(text)) : std::unexpected(std::move(done).error());
  });
}

void App::take_team_action() {
  if (!acct.team_action_rx.done()) return;
  if (auto outcome = acct.team_action_rx.take()) {
    if (*outcome) {
      if (**outcome == accounts::kMacRemoved) acct.registration.done = false;
      push_toast(std::move(**outcome), toast::Level::Success);
    } else {
      push_toast(std::move(outcome->error().message), toast::Level::Error);
    }
  } else {
    // The job ended without a word: a failure, so the controls come back.
    push_toast(std::string(accounts::kSomethingWrong), toast::Level::Error);
  }
  refresh_team();
}

// ---- The Team tab's controls ----------------------------------------------

void App::create_team(std::string_view name) {
  std::string clean = accounts::clip(name, 80);
  if (clean.empty()) return;
  team_action("Team created.", [clean](const auto& c, const auto& s) { return c.create_team(s, clean); });
}

void App::set_member_role(const ::account::team::Member& member, std::string_view role) {
  if (role == member.role) return;
  team_action("Role changed.", [id = member.user_id, role = std::string(role)](const auto& c, const auto& s) {
    return c.set_role(s, id, role);
  });
}

void App::remove_member(const std::string& user_id) {
  team_action("Removed from the team.", [user_id](const auto& c, const auto& s) { return c.remove_member(s, user_id); });
}

void App::invite_to_team(std::string_view email, std::string_view role) {
  if (!acct.data.team) return;
  std::string address = accounts::clip(email, std::string_view::npos);
  if (address.find('@') == std::string::npos) return;
  team_action("Invite sent.", [team = acct.data.team->id, address, role = std::string(role)](const auto& c,
                                                                                             const auto& s) {
    return c.invite(s, team, address, role);
  });
}

void App::revoke_invite(const std::string& invite_id) {
  team_action("Invite revoked.", [invite_id](const auto& c, const auto& s) { return c.revoke_invite(s, invite_id); });
}

void App::accept_invite(const std::string& invite_id) {
  team_action("You joined the team.",
              [invite_id](const auto& c, const auto& s) { return c.accept_invite(s, invite_id); });
}

void App::decline_invite(const std::string& invite_id) {
  team_action("Invite declined.", [invite_id](const auto& c, const auto& s) { return c.revoke_invite(s, invite_id); });
}

void App::leave_team() {
  // The own id comes from the session the thread is given.
  team_action("You left the team.", [](const auto& c, const auto& s) { return c.leave_team(s); });
}

void App::remove_computer(const std::string& public_key_hex) {
  team_action(std::string(accounts::kMacRemoved),
              [public_key_hex](const auto& c, const auto& s) { return c.forget_device(s, public_key_hex); });
}

}  // namespace ui
