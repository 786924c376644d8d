// The settings window's Team tab: empty until it is built.
#include "ui/app.hpp"

namespace ui {

void App::team_tab() {}

}  // namespace ui
