#pragma once
// Once per frame: keeps the terminals behind the terminal and agent cards of
// every page in step with the document. Own cards' terminals are sized from
// their card, pumped and watched for exit; screens of cards run by another
// computer follow the owner's published grid size (kept within the grid
// limits) and are only made when relayed output arrives for them (a card
// without one paints an empty body). Terminals of removed cards are dropped, which ends
// their processes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "doc/lib.hpp"
#include "term/grid.hpp"
#include "term/term.hpp"
#include "ui/canvas/revision.hpp"

namespace ui::terminal {


using Terms = std::map<std::uint64_t, ::term::Term>;
using OpenFiles = std::map<std::uint64_t, std::pair<std::filesystem::path, std::string>>;

// A running card counts as active (and the frame keeps repainting) while its
// last output is younger than this.
inline constexpr double kActiveSeconds = 1.2;
inline constexpr double kActiveRepaintSeconds = 0.4;

// The grid of a card's rectangle (world units).
::term::GridSize card_grid(const doc::Rect& r);

// The grid a card's terminal should have: own cards from their rectangle,
// others from the size their owner published, within the limits either way.
::term::GridSize desired_grid(const doc::Node& card, std::uint32_t me);

// The terminal of a card, made when missing: a screen without a program,
// sized by the card's owner (relayed output goes into it).
::term::Term& screen_for(Terms& terms, const doc::Node& card, std::uint32_t me);

struct Upkeep {
  // (card id, bytes) of own cards' output read this frame, in visiting order,
  // for relaying to the other participants.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> outgoing;
  // When the frame should run again without input: 0 for at once (output
  // still queued), kActiveRepaintSeconds while a terminal is active.
  std::optional<double> repaint_in;
};

// Where the cards the upkeep looks after stand on each page, so that a frame
// visits the terminals instead of every card: the places of terminal and
// agent cards (with their ids), and the file cards by id. A page's entry is
// rebuilt when its key moved on (a change record applied, a frame with input,
// a card added or removed, a page replaced), or when a card at a noted place
// is no longer the terminal noted there.
class UpkeepIndex {
 public:
  struct Place {
    std::uint32_t at;  // the card's place in the page's list
    std::uint64_t id;
  };
  struct PageEntry {
    canvas::PageKey key;
    std::vector<Place> terminals;                                 // in list order
    std::vector<std::pair<std::uint64_t, std::uint32_t>> files;  // (id, place), by id
  };

  // Brings every page's entry up to date.
  void refresh(const std::vector<doc::Page>& pages);
  const PageEntry& page(std::size_t i) const { return pages_[i]; }
  // Whether a terminal or agent card with this id is on any page.
  bool live(std::uint64_t id) const;

 private:
  std::vector<PageEntry> pages_;
  std::vector<std::uint64_t> live_;  // the terminal cards' ids, sorted
};

// One run of the upkeep over all pages. `me` is this computer's peer id (0
// without a session). `open_files` marks file cards whose text differs from
// what was last read or saved. `index` is kept from frame to frame.
Upkeep terminal_upkeep(std::vector<doc::Page>& pages, Terms& terms, std::uint32_t me, const OpenFiles* open_files,
                       UpkeepIndex& index, const base::Clock& clock = base::system_clock());
// The same with an index built for this run alone.
Upkeep terminal_upkeep(std::vector<doc::Page>& pages, Terms& terms, std::uint32_t me, const OpenFiles* open_files,
                       const base::Clock& clock = base::system_clock());

// Whether a card's terminal had output within kActiveSeconds.
bool is_active(const Terms& terms, std::uint64_t id, base::Instant now);

}  // namespace ui::terminal
