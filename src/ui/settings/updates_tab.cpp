// The settings window's Updates tab: empty until it is built.
#include "ui/app.hpp"

namespace ui {

void App::updates_tab() {}

}  // namespace ui
