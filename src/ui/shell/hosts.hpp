#pragma once
// The window's answers to what its areas ask of the rest of it: each area
// names the few calls it makes, and the window makes them on its own state.
#include <memory>

#include "ui/account/accounts.hpp"
#include "ui/chrome/panels.hpp"
#include "ui/chrome/inspector_panel.hpp"
#include "ui/onboarding/flow.hpp"
#include "ui/settings/looks.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/share/sharing.hpp"
#include "ui/update/self_update.hpp"

namespace ui {

class App;

std::unique_ptr<onboarding::Host> onboarding_host(App& app);
std::unique_ptr<update_ui::Host> self_update_host(App& app);
std::unique_ptr<settings::Host> settings_window_host(App& app);
std::unique_ptr<share::Host> sharing_host(App& app);
std::unique_ptr<accounts::Host> account_host(App& app);
std::unique_ptr<chrome::Host> panels_host(App& app);
std::unique_ptr<chrome::InspectorHost> inspector_host(App& app);
std::unique_ptr<settings::LooksHost> appearance_host(App& app);

}  // namespace ui
