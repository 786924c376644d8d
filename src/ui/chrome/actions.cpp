// Card and camera actions that the sidebar, the dock, the card list and the
// palette share, on top of the canvas's own commands.
#include "ui/app.hpp"
#include "ui/canvas/card_commands.hpp"

namespace ui {

std::uint64_t App::new_component(doc::Kind kind, const std::string& command) {
  const std::uint64_t id = cv.new_component(canvas_workspace(), kind, command, canvas_view_rect());
  // Starts the terminal, records the usage event and takes over the flight.
  canvas_requests();
  return id;
}

void App::fly_to(const doc::Rect& r, float max_zoom) {
  fly = Flight{current_page().cam, canvas::fly_target(canvas_view_rect(), r, max_zoom), shell.ctx->clock().now()};
}

void App::reveal(std::uint64_t id) {
  if (auto target = canvas::reveal_target(current_page(), current_page().cam, canvas_view_rect(), id))
    fly = Flight{current_page().cam, *target, shell.ctx->clock().now()};
}

void App::zoom_to(canvas::Zoom which) {
  if (auto cam = canvas::zoom_target(current_page(), canvas_view_rect(), canvas.selection, which == canvas::Zoom::Selection))
    fly = Flight{current_page().cam, *cam, shell.ctx->clock().now()};
}

}  // namespace ui
