#pragma once
// The bodies of the settings window's Profile and Team tabs. Both show and
// change the account area's state; the Team tab also shows who is in the
// canvas this computer shares. They keep no state of their own: what the
// user is typing lives in the window's forms.
namespace ui::accounts {
class Accounts;
}
namespace ui::share {
class Sharing;
}

namespace ui::settings {

class Window;
class Host;

void profile_tab(accounts::Accounts& accounts, Window& window, Host& host);
void team_tab(accounts::Accounts& accounts, Window& window, share::Sharing& sharing);

}  // namespace ui::settings
