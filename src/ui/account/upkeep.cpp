// The account and team upkeep of every frame, before anything is drawn.
#include "ui/app.hpp"

namespace ui {

void App::account_upkeep() {
  if (!services.account) return;
  poll_registration();
  poll_team();
  poll_profile();
  take_team_action();
  note_style_sent();
  if (auto ended = services.account->take_ended()) show_sign_in(std::move(*ended));
}

}  // namespace ui
