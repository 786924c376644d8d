// The account and team upkeep of every frame, before anything is drawn.
#include "ui/account/accounts.hpp"

namespace ui::accounts {

void Accounts::upkeep() {
  if (!service_) return;
  // A session the account service ended sends the user back to sign in.
  if (!host_.onboarding())
    if (auto why = service_->take_ended()) host_.show_sign_in(std::move(*why));
  poll_registration();
  poll_team();
  if (!host_.onboarding()) poll_profile();
  take_team_action();
  note_style_sent();
}

}  // namespace ui::accounts
