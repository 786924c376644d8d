#include "ui/store/autosave.hpp"

#include <nlohmann/json.hpp>

namespace ui::store {

std::optional<std::string> Autosave::finished(const base::Status& outcome) {
  ++finished_;
  if (outcome) {
    failure_told_ = false;
    return std::nullopt;
  }
  saved_hash_ = 0;  // the next call that passes the spacing tries again
  if (failure_told_) return std::nullopt;
  failure_told_ = true;
  return "The canvas couldn't be saved. " + outcome.error().message +
         ". Your changes stay in this window, and saving is tried again.";
}

std::optional<std::string> Autosave::collect() {
  std::optional<std::string> told;
  // Writes end in the order they started; each outcome is taken in that order.
  while (!writers_.empty() && (writers_.front().done() || !writers_.front())) {
    auto outcome = writers_.front().take();
    writers_.pop_front();
    if (auto text = finished(outcome ? std::move(*outcome) : base::fail(base::ErrorKind::Io, "The writer stopped")))
      told = std::move(text);
  }
  return told;
}

void Autosave::save(const Canvas& canvas, bool force, Jobs& jobs, Context& ctx) {
  // Another window has this folder open and writes its canvas.
  if (lock_.busy()) return;
  const auto now = ctx.clock().now();
  if (!writers_.empty() && !force) {
    // Look again shortly: the result must be collected even when idle.
    ctx.request_repaint_after(0.25);
    return;
  }
  if (!force) {
    if (now < last_save_) return;
    const double since = base::seconds_between(last_save_, now);
    if (since < 2.0) {
      // A change made now is saved once the spacing has passed, even if no
      // input comes to draw another frame before then.
      ctx.request_repaint_after(2.0 - since + 0.005);
      return;
    }
  }
  if (!checked_ || !persist::same_content(canvas.pages, *checked_)) {
    checked_fp_ = persist::pages_fingerprint(canvas.pages);
    checked_ = canvas.pages;
  }
  const std::uint64_t fp = checked_fp_;
  if (fp == saved_hash_) return;
  auto path = persist::path_for(canvas.root);
  if (!path) return;
  persist::Saved saved{1, canvas.root, canvas.next_id, canvas.page, canvas.pages};
  saved_hash_ = fp;
  last_save_ = now;
  ++attempts_;
  // A forced write (closing, leaving the folder) starts even while another
  // runs: it waits for that one on its own thread, and closing waits for it.
  writers_.push_back(jobs.run(
      [path = *path, saved = std::move(saved), turn = turns_.ticket()]() mutable {
        turn.wait();
        base::Status written = persist::write_saved(path, saved);
        turn.end();
        return written;
      },
      Jobs::Must::finish));
  // Collect the outcome (and write what changed meanwhile) when the spacing
  // has passed, whether or not anything else draws a frame.
  if (!force) ctx.request_repaint_after(2.005);
}

void Autosave::leave_folder(Jobs& jobs) {
  jobs.run([lock = std::move(lock_), turn = turns_.ticket()] { turn.wait(); }, Jobs::Must::finish);
  lock_ = persist::CanvasLock();
  saved_hash_ = 0;
  checked_.reset();
}

void Autosave::describe(nlohmann::json& out) const {
  out["saving"] = running();
  out["save"] = {{"attempts", attempts_},
                 {"finished", finished_},
                 {"running", running()},
                 {"held_elsewhere", lock_.busy()},
                 {"failure_told", failure_told_}};
}

}  // namespace ui::store
