/*
 * Lets any thread wake the event loop, while the GUI thread folds its repaint requests into one
 * earliest due time that the loop takes and clears. Drag rectangles are collected in one list and
 * read from another under a mutex, and the toolkit's user data leads drawing code back to the
 * bound Context.
 */
#include "ui/shell/context.hpp"

#include <chrono>

namespace ui {

Context::Context(std::function<void()> post, const base::Clock& clock)
    : wake_(std::make_shared<const Wake>(Wake{std::move(post)})), clock_(clock) {}

void Context::wake() const {
  if (wake_->post) wake_->post();
}

base::Waker Context::waker() const {
  // The job keeps the wake function alive on its own, so a late result after
  // the window closed still finds something valid to call.
  auto w = wake_;
  return base::Waker([w] {
    if (w->post) w->post();
  });
}

void Context::request_repaint_after(double seconds) {
  if (!(seconds > 0.0)) seconds = 0.0;  // NaN and negatives mean "at once"
  // The cap of one day also keeps infinity from overflowing the clock's duration.
  if (seconds > 86400.0) seconds = 86400.0;
  auto at = clock_.now() + std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
  if (!due_ || at < *due_) due_ = at;
}

std::optional<base::Instant> Context::take_due() {
  auto d = due_;
  due_.reset();
  return d;
}

void Context::begin_drag_rects() {
  std::lock_guard lock(drag_mu_);
  // Publishes the list collected since the previous call, so a hit test never sees a half-built
  // one.
  drag_.swap(drag_next_);
  drag_next_.clear();
}

void Context::add_drag_rect(DragRect r) {
  std::lock_guard lock(drag_mu_);
  drag_next_.push_back(r);
}

std::optional<Context::Spot> Context::find_spot(const std::string& name) const {
  if (auto it = spots_next_.find(name); it != spots_next_.end()) return it->second;
  if (auto it = spots_.find(name); it != spots_.end()) return it->second;
  return std::nullopt;
}

bool Context::in_drag_rect(float x, float y) const {
  std::lock_guard lock(drag_mu_);
  // Right and bottom edges are excluded, so touching rectangles share no point.
  for (const auto& r : drag_)
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
  return false;
}

}  // namespace ui

#include <imgui.h>

namespace ui {
Context* current_context() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  return static_cast<Context*>(ImGui::GetIO().UserData);
}
void bind_context(Context* ctx) { ImGui::GetIO().UserData = ctx; }
}  // namespace ui
