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

std::size_t App::page_card_count(std::size_t index) {
  auto& counts = frame_cost.card_counts;
  if (counts.size() != canvas.pages.size()) counts.assign(canvas.pages.size(), {});
  const canvas::PageKey key = canvas::PageKey::of(canvas.pages[index], index);
  if (!(counts[index].first == key)) counts[index] = {key, chrome::card_count(canvas.pages[index])};
  return counts[index].second;
}

const std::vector<doc::TreeInfo>& App::current_tree() {
  const std::size_t index = std::min(canvas.page, canvas.pages.size() - 1);
  const doc::Page& page = canvas.pages[index];
  const canvas::PageKey key = canvas::PageKey::of(page, index);
  if (!(frame_cost.tree_key == key) || frame_cost.tree.size() != page.nodes.size()) {
    frame_cost.tree = page.tree();
    frame_cost.tree_key = key;
  }
  return frame_cost.tree;
}

}  // namespace ui
