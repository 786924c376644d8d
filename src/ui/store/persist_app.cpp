// The preferences as App keeps them.
#include "ui/app.hpp"
#include "ui/store/persist.hpp"

namespace ui {

void App::save_prefs() {
  if (!live) return;
  persist::Prefs p;
  p.auto_updates = self_update.state() ? self_update.state()->auto_updates : true;
  p.appearance = look.appearance;
  p.theme = look.custom;
  (void)persist::save_prefs_file(p);  // a failed write is retried by the next save
}

}  // namespace ui
