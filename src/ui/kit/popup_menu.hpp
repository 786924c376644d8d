#pragma once
// The widget kit's popup menu: the toolkit's popup under an id of the
// current id stack, with the kit's padding around its rows (menu_row,
// menu_heading, menu_divider). A caller that places or sizes the menu does
// so before calling. GUI thread, inside a frame.
#include <functional>

namespace ui::widgets {

// Opens the menu when `open` is true, then draws `body` while it is open and
// closes it. `rows_touch` lays the rows out with no spacing between them.
// True while the menu is shown.
bool popup_menu(const char* id, bool open, bool rows_touch, const std::function<void()>& body);

}  // namespace ui::widgets
