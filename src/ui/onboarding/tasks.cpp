// The sign-in jobs of onboarding.
#include "ui/app.hpp"

namespace ui {

void App::send_code() {}
void App::verify_code() {}
void App::start_browser_sign_in(std::uint8_t) {}
void App::poll_providers() {}

}  // namespace ui
