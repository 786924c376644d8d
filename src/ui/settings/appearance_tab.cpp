// The settings window's Appearance tab: empty until it is built.
#include "ui/app.hpp"

namespace ui {

void App::appearance_tab() {}

}  // namespace ui
