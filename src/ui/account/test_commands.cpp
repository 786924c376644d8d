// The account's part of the GUI test pipe and of the state report.
//   account sign-in JSON   signs in with a backend sign-in reply (as the
//                          sign-in screen would after its request)
//   account refresh        a team refresh, as the Share button asks for one
//   account sign-out       the account menu's Sign out
#include <nlohmann/json.hpp>

#include "ui/account/accounts.hpp"

namespace ui::accounts {

bool Accounts::command(std::string_view command) {
  if (command.starts_with("sign-in ")) {
    auto reply = nlohmann::json::parse(command.substr(8), nullptr, false);
    auto session = ::account::client::session_from(reply);
    if (!session) {
      host_.toast(session.error().message, toast::Level::Error);
      return true;
    }
    if (auto r = service_->signed_in(*session); !r) {
      host_.toast(r.error().message, toast::Level::Error);
      return true;
    }
    host_.stop_onboarding();
    after_sign_in(session->user.id);
  } else if (command == "refresh") {
    refresh_team();
  } else if (command == "sign-out") {
    sign_out();
  }
  return true;
}

void Accounts::describe(nlohmann::json& j) const {
  const auto user = service_ ? service_->user() : std::nullopt;
  j["user"] = user ? nlohmann::json(user->id) : nlohmann::json(nullptr);
  j["registration_done"] = state_.registration.done;
  j["refreshing"] = bool(state_.refresh.rx);
  j["action_pending"] = bool(state_.team_action_rx);
  j["invites"] = state_.data.invites.size();
  auto& mine = j["my_devices"] = nlohmann::json::array();
  for (const auto& d : state_.data.my_devices) mine.push_back(d.public_key);
  if (state_.data.team) {
    const auto& t = *state_.data.team;
    auto& team = j["team"] = {{"id", t.id}, {"name", t.name}, {"my_role", t.my_role}};
    auto& members = team["members"] = nlohmann::json::array();
    for (const auto& m : t.members) members.push_back({{"user_id", m.user_id}, {"name", m.name}, {"role", m.role}});
    auto& devices = team["devices"] = nlohmann::json::array();
    for (const auto& d : t.devices) devices.push_back(d.public_key);
  } else {
    j["team"] = nullptr;
  }
  j["my_style"] = ::avatar::style::Style::to_json(my_style_);
  j["my_name"] = my_name_;
}

}  // namespace ui::accounts
