#pragma once
// The undo history: steps of changed card records, recorded by comparing the
// current page with a snapshot whenever the user's input comes to rest, so a
// drag of many frames, a rename or a paste of several cards becomes one step.
// Edits received from others are applied to the snapshot too (by the caller),
// so only this user's own edits become steps; the live state of a card's
// process is not an edit (see `same_but_live`).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "doc/lib.hpp"

namespace ui::app {

struct UndoStep {
  std::vector<std::pair<std::uint64_t, std::optional<doc::Node>>> before;
  std::vector<std::pair<std::uint64_t, std::optional<doc::Node>>> after;
  std::uint64_t page = 0;
};

inline constexpr std::size_t kMaxUndo = 200;

// Card equality for the history: all fields but the live ones that only the
// card's running process changes (status, cols, rows). A change of those
// alone is never a step, so a terminal starting, exiting or resizing its
// grid neither records anything nor empties the redo list.
bool same_but_live(const doc::Node& a, const doc::Node& b);

struct History {
  std::vector<UndoStep> undo;  // oldest first
  std::vector<UndoStep> redo;  // oldest first
  doc::Page snapshot;

  // Compares `current` with the snapshot and records what changed as one
  // step. Renumbers sibling orders of `current` first when anything changed.
  // Returns whether a step was recorded.
  bool commit(doc::Page& current);

  // Forgets both stacks and snapshots `current` (another folder was opened).
  void reset(const doc::Page& current);

  // Applies the newest undo (or redo) step to its page among `pages`, makes
  // that page current and trims the selection and focus to what is still
  // there. Returns whether a step was applied; a step whose page is gone is
  // dropped silently.
  bool apply(bool redo_step, std::vector<doc::Page>& pages, std::size_t& current_page,
             std::vector<std::uint64_t>& selection, std::optional<std::uint64_t>& focused);
};

}  // namespace ui::app
