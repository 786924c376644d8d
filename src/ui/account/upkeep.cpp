// The account and team upkeep of every frame, before anything is drawn.
#include "ui/app.hpp"

namespace ui {

void App::account_upkeep() {
  if (!services.account) return;
  poll_registration();
  poll_team();
  if (!flow.running()) poll_profile();
  take_team_action();
  note_style_sent();
}

}  // namespace ui
