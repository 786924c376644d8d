// Self-update's frame step and its part of the state report.
#include "ui/update/self_update.hpp"

#include <nlohmann/json.hpp>

#include <type_traits>
#include <variant>

namespace ui::update_ui {

// Has to run before the chip is drawn, since the chip's actions go through `shell_`. The shell is
// filled anew each frame because it holds pointers into the frame and a reference to the host,
// which must outlive their use.
void SelfUpdate::tick(const Frame& f, Host& host) {
  restart_text_.clear();  // set again while the confirmation is drawn
  shell_.live = f.live;
  shell_.runner = &f.jobs;
  shell_.window = true;
  shell_.repaint_after = [ctx = &f.ctx](std::chrono::milliseconds d) {
    // The context takes seconds: 250 ms becomes 0.25.
    ctx->request_repaint_after(double(d.count()) / 1000.0);
  };
  shell_.restart_cost = [&host] { return updates::restart_cost(host.terminals(), host.session()); };
  shell_.close_window = [ctx = &f.ctx] { ctx->request_close(); };
  // Comes last, because this step may already use the runner, the cost and the close command set
  // above.
  if (state_) state_->tick(f.ctx.clock().now(), shell_);
}

void SelfUpdate::describe(nlohmann::json& out, base::Instant now) const {
  // Empty unless the confirmation was drawn since the last tick.
  out["restart_text"] = restart_text_;
  if (state_) {
    const auto& u = *state_;
    auto newest = u.newest();
    out["update"] = {{"newest", newest ? nlohmann::json(newest->version) : nlohmann::json(nullptr)},
                     {"chip", chip_action().label},
                     {"install", std::visit([](const auto& i) -> std::string {
                        using T = std::decay_t<decltype(i)>;
                        // The last branch takes whatever remains and reads its message, so a new
                        // install state without one would not compile until it gets its own
                        // branch.
                        if constexpr (std::is_same_v<T, updates::install::Idle>) return "idle";
                        else if constexpr (std::is_same_v<T, updates::install::Downloading>) return "downloading";
                        else if constexpr (std::is_same_v<T, updates::install::Ready>) return "ready";
                        else if constexpr (std::is_same_v<T, updates::install::Restarting>) return "restarting";
                        else return "failed: " + i.message;
                      }, u.install)},
                     {"status", status_text(u, now)}};
  }
}

}  // namespace ui::update_ui
