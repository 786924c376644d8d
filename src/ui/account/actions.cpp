// Team actions: each change to the team is one backend call run as a job,
// one at a time; its outcome becomes a toast and a team refresh.
#include "ui/account/accounts.hpp"
#include "ui/account/team_words.hpp"

namespace ui::accounts {

void Accounts::team_action(std::string success_text, TeamOperation operation) {
  if (state_.team_action_rx) return;  // one at a time
  auto session = service_ ? service_->session() : std::nullopt;
  if (!session) {
    const bool configured = service_ && service_->client().configured();
    host_.toast(std::string(team_needs_session_text(configured)), toast::Level::Error);
    return;
  }
  // A call that throws ends the job without an outcome: the frame tells the
  // user it went wrong.
  state_.team_action_rx = host_.jobs().run([client = service_->client().clone(), s = std::move(*session),
                                            text = std::move(success_text), op = std::move(operation)]() mutable {
    auto done = op(client, s);
    return done ? ActionOutcome(std::move(text)) : std::unexpected(std::move(done).error());
  });
}

void Accounts::take_team_action() {
  if (!state_.team_action_rx.done()) return;
  if (auto outcome = state_.team_action_rx.take()) {
    if (*outcome) {
      if (**outcome == kMacRemoved) state_.registration.done = false;
      host_.toast(std::move(**outcome), toast::Level::Success);
    } else {
      host_.toast(std::move(outcome->error().message), toast::Level::Error);
    }
  } else {
    // The job ended without a word: a failure, so the controls come back.
    host_.toast(std::string(kSomethingWrong), toast::Level::Error);
  }
  refresh_team();
}

// ---- The Team tab's controls ----------------------------------------------

void Accounts::create_team(std::string_view name) {
  std::string clean = clip(name, 80);
  if (clean.empty()) return;
  team_action("Team created.", [clean](const auto& c, const auto& s) { return c.create_team(s, clean); });
}

void Accounts::set_member_role(const team::Member& member, std::string_view role) {
  if (role == member.role) return;
  team_action("Role changed.", [id = member.user_id, role = std::string(role)](const auto& c, const auto& s) {
    return c.set_role(s, id, role);
  });
}

void Accounts::remove_member(const std::string& user_id) {
  team_action("Removed from the team.", [user_id](const auto& c, const auto& s) { return c.remove_member(s, user_id); });
}

void Accounts::invite_to_team(std::string_view email, std::string_view role) {
  if (!state_.data.team) return;
  std::string address = clip(email, std::string_view::npos);
  if (address.find('@') == std::string::npos) return;
  team_action("Invite sent.", [team_id = state_.data.team->id, address, role = std::string(role)](const auto& c,
                                                                                                const auto& s) {
    return c.invite(s, team_id, address, role);
  });
}

void Accounts::revoke_invite(const std::string& invite_id) {
  team_action("Invite revoked.", [invite_id](const auto& c, const auto& s) { return c.revoke_invite(s, invite_id); });
}

void Accounts::accept_invite(const std::string& invite_id) {
  team_action("You joined the team.",
              [invite_id](const auto& c, const auto& s) { return c.accept_invite(s, invite_id); });
}

void Accounts::decline_invite(const std::string& invite_id) {
  team_action("Invite declined.", [invite_id](const auto& c, const auto& s) { return c.revoke_invite(s, invite_id); });
}

void Accounts::leave_team() {
  // The own id comes from the session the thread is given.
  team_action("You left the team.", [](const auto& c, const auto& s) { return c.leave_team(s); });
}

void Accounts::remove_computer(const std::string& public_key_hex) {
  team_action(std::string(kMacRemoved),
              [public_key_hex](const auto& c, const auto& s) { return c.forget_device(s, public_key_hex); });
}

}  // namespace ui::accounts
