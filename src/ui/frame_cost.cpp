// Per-frame work that depends only on the cards is redone only when the page
// may have changed: the page's revision moves on for every frame with input
// and whenever the page was replaced, switched or changed size.
#include <imgui.h>

#include "ui/app.hpp"

namespace ui {

bool App::frame_has_input(const FrameInput& in) const {
  if (in.any()) return true;
  const ImGuiIO& io = ImGui::GetIO();
  for (bool down : io.MouseDown)
    if (down) return true;
  for (bool down : io.KeysDown)
    if (down) return true;
  return io.MouseWheel != 0 || io.MouseWheelH != 0 || !io.InputQueueCharacters.empty();
}

void App::watch_pages(bool input) {
  if (canvas.pages.empty()) return;
  const std::size_t index = std::min(canvas.page, canvas.pages.size() - 1);
  doc::Page& page = current_page();
  if (input || !canvas::PageKey::of(page, index).same_place(frame_cost.seen)) ++page.revision;
  frame_cost.seen = canvas::PageKey::of(page, index);
}

}  // namespace ui
