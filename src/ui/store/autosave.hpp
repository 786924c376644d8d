#pragma once
// ui::store::Autosave: the writes of the workspace's canvas file. A change is
// written once two seconds have passed since the last write (at once when
// forced: closing, leaving the folder), on the job runner, in the order the
// writes started. It holds the folder's lock while the window has the folder
// open, so that a second window never writes the same file, and tells a
// failed write once until a write succeeds again.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "doc/lib.hpp"
#include "ui/shell/context.hpp"
#include "ui/shell/jobs.hpp"
#include "ui/store/persist.hpp"
#include "ui/store/write_turns.hpp"

namespace ui::store {

class Autosave {
 public:
  // What a write is made of: the canvas as the workspace holds it.
  struct Canvas {
    const std::filesystem::path& root;
    std::uint64_t next_id;
    std::size_t page;
    const std::vector<doc::Page>& pages;
  };

  // Starts a write when the canvas changed since the last one and the
  // spacing has passed, or at once when `force`. Asks the context for the
  // frames that collect the outcome and write what changes meanwhile.
  void save(const Canvas& canvas, bool force, Jobs& jobs, Context& ctx);
  // Takes the outcomes of the writes that have ended, in the order they
  // started: the text to tell the user when one failed and it was not told.
  std::optional<std::string> collect();

  // The folder's lock, read with its canvas; a lock held elsewhere means
  // another window writes the file and nothing is written here.
  void hold(persist::CanvasLock lock) { lock_ = std::move(lock); }
  bool held_elsewhere() const { return lock_.busy(); }
  // Leaving the folder: its lock is let go once its last write has landed,
  // and the next canvas is written whatever it holds.
  void leave_folder(Jobs& jobs);

  // No change is written before `when` (the start: a restored canvas is not
  // written back at once).
  void wait_until(base::Instant when) { last_save_ = when; }
  bool running() const { return !writers_.empty(); }
  // Writes started and ended this run, for the state report: the GUI tests
  // wait on these to know that nothing more will happen.
  void describe(nlohmann::json& out) const;

 private:
  std::optional<std::string> finished(const base::Status& outcome);

  std::uint64_t saved_hash_ = 0;
  base::Instant last_save_{};
  // Writes still running, oldest first; each gives whether it wrote, and why not.
  std::deque<Job<base::Status>> writers_;
  WriteTurns turns_;
  // The pages as last fingerprinted, so an unchanged workspace is recognised
  // by a comparison instead of a hash on every frame.
  std::optional<std::vector<doc::Page>> checked_;
  std::uint64_t checked_fp_ = 0;
  persist::CanvasLock lock_;
  bool failure_told_ = false;
  std::uint64_t attempts_ = 0, finished_ = 0;
};

}  // namespace ui::store
