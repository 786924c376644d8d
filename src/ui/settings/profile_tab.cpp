// The settings window's Profile tab: empty until it is built.
#include "ui/app.hpp"

namespace ui {

void App::profile_tab() {}

}  // namespace ui
