/*
 * Walks all pages once per call and brings terminals, card statuses and file marks into line.
 * terminal_upkeep first refreshes the index, then resizes and pumps the terminals at the noted
 * places, compares open files with their cards, and finally drops terminals whose card is gone.
 * Cards of other owners are at most resized. The index holds list positions and ids, not pointers,
 * so refresh must run before page() or live() is used on changed pages.
 */
#include "ui/term/upkeep.hpp"

#include <algorithm>

namespace ui::terminal {

::term::GridSize card_grid(const doc::Rect& r) { return ::term::grid_size(r.max.x - r.min.x, r.max.y - r.min.y); }

::term::GridSize desired_grid(const doc::Node& card, std::uint32_t me) {
  if (card.owner == me) return card_grid(card.rect);
  return ::term::clamp_grid(card.cols, card.rows);
}

::term::Term& screen_for(Terms& terms, const doc::Node& card, std::uint32_t me) {
  // The reference stays good while other terminals come and go, since a std::map does not move its
  // elements; it ends when terminal_upkeep drops the card's entry.
  auto it = terms.find(card.id);
  if (it == terms.end()) {
    const ::term::GridSize g = desired_grid(card, me);
    it = terms.emplace(card.id, ::term::Term::screen_only(g.cols, g.rows)).first;
  }
  return it->second;
}

bool is_active(const Terms& terms, std::uint64_t id, base::Instant now) {
  auto it = terms.find(id);
  if (it == terms.end() || !it->second.running() || !it->second.last_output) return false;
  // Strictly less: at exactly kActiveSeconds the card is no longer active.
  return base::seconds_between(*it->second.last_output, now) < kActiveSeconds;
}

// Rebuilds only the entries that are out of date, and the id list only if some entry or the number
// of pages changed.
void UpkeepIndex::refresh(const std::vector<doc::Page>& pages) {
  // A removed page leaves no stale entry to notice, yet its ids must leave live_, so the count is
  // compared as well.
  bool changed = pages_.size() != pages.size();
  pages_.resize(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const doc::Page& page = pages[i];
    PageEntry& e = pages_[i];
    const canvas::PageKey key = canvas::PageKey::of(page, i);
    bool fresh = key == e.key;
    // A cheap check of what the key cannot see: the noted terminals are
    // still there.
    for (std::size_t k = 0; fresh && k < e.terminals.size(); ++k) {
      // The noted place is not checked against the list's size; this relies on the key differing
      // once the list is shorter.
      const doc::Node& n = page.nodes[e.terminals[k].at];
      fresh = n.id == e.terminals[k].id && doc::is_terminal(n.kind);
    }
    if (fresh) continue;
    changed = true;
    e.key = key;
    e.terminals.clear();
    e.files.clear();
    for (std::size_t at = 0; at < page.nodes.size(); ++at) {
      const doc::Node& n = page.nodes[at];
      if (doc::is_terminal(n.kind)) e.terminals.push_back({std::uint32_t(at), n.id});
      else if (n.kind == doc::Kind::File) e.files.emplace_back(n.id, std::uint32_t(at));
    }
    // Sorted by id, then place, as the lower_bound in terminal_upkeep needs.
    std::sort(e.files.begin(), e.files.end());
  }
  if (!changed) return;
  live_.clear();
  for (const PageEntry& e : pages_)
    for (const Place& t : e.terminals) live_.push_back(t.id);
  // live() searches by halves and needs this order; an id listed twice does no harm.
  std::sort(live_.begin(), live_.end());
}

bool UpkeepIndex::live(std::uint64_t id) const { return std::binary_search(live_.begin(), live_.end(), id); }

Upkeep terminal_upkeep(std::vector<doc::Page>& pages, Terms& terms, std::uint32_t me, const OpenFiles* open_files,
                       const base::Clock& clock) {
  UpkeepIndex index;
  return terminal_upkeep(pages, terms, me, open_files, index, clock);
}

Upkeep terminal_upkeep(std::vector<doc::Page>& pages, Terms& terms, std::uint32_t me, const OpenFiles* open_files,
                       UpkeepIndex& index, const base::Clock& clock) {
  Upkeep out;
  // Must come before the loop, which indexes nodes by the places noted here.
  index.refresh(pages);
  const base::Instant now = clock.now();
  // Keeps the earliest request: 0.4 followed by 0 leaves 0, and a first request stands as it is.
  auto want_repaint = [&](double s) { out.repaint_in = std::min(out.repaint_in.value_or(s), s); };
  for (std::size_t p = 0; p < pages.size(); ++p) {
    doc::Page& page = pages[p];
    const UpkeepIndex::PageEntry& entry = index.page(p);
    for (const UpkeepIndex::Place& place : entry.terminals) {
      doc::Node& card = page.nodes[place.at];
      const bool own = card.owner == me;
      const ::term::GridSize g = desired_grid(card, me);
      auto it = terms.find(card.id);
      // A screen is made when a process starts, output arrives or a selection
      // needs one, never ahead for every card of every page: a canvas of
      // thousands of stopped terminals would open with thousands of screens.
      if (it == terms.end()) {
        if (!own) continue;
        card.cols = g.cols;
        card.rows = g.rows;
        // Nothing on this computer runs the card, so it cannot go on claiming to be running.
        if (card.status.variant == doc::Status::Running) card.status = doc::Status::Offline;
        continue;
      }
      ::term::Term& t = it->second;
      t.resize(g.cols, g.rows);
      if (!own) continue;
      card.cols = g.cols;
      card.rows = g.rows;
      std::vector<std::uint8_t> bytes = t.pump(clock);
      if (!bytes.empty()) out.outgoing.emplace_back(card.id, std::move(bytes));
      // Output is still queued, so another frame is wanted at once. The exit check below waits for
      // the queue to empty, so a program's last output is read before its card shows the exit.
      if (t.more_pending) want_repaint(0);
      if (!t.running()) {
        // Only Running is replaced; an exit status, such as the one a stop sets, is kept.
        if (card.status.variant == doc::Status::Running) card.status = doc::Status::Offline;
      } else if (!t.more_pending) {
        if (std::optional<int> code = t.exit_code()) {
          t.kill();
          card.status = doc::Status::exited(*code);
        } else if (t.last_output && base::seconds_between(*t.last_output, now) < kActiveSeconds) {
          // Keeps frames coming until the activity has run out: output 1.0 s old asks for a frame
          // in 0.4 s, and at 1.4 s the requests end.
          want_repaint(kActiveRepaintSeconds);
        }
      }
    }
    if (!open_files || open_files->empty() || entry.files.empty()) continue;
    // Every file card of an open file, those sharing an id included.
    for (const auto& [id, file] : *open_files) {
      // Place 0 makes this the lowest pair for the id. With files (5, 2), (5, 7) and (9, 0), id 5
      // lands on the first, and the loop visits places 2 and 7.
      auto at = std::lower_bound(entry.files.begin(), entry.files.end(), std::pair(id, std::uint32_t(0)));
      for (; at != entry.files.end() && at->first == id; ++at) {
        doc::Node& card = page.nodes[at->second];
        // file.second is the text last read or saved, so typing a change and undoing it returns
        // the card to Idle.
        const doc::Status want = card.text == file.second ? doc::Status::Idle : doc::Status::Modified;
        if (!(card.status == want)) card.status = want;
      }
    }
  }
  // live() covers all pages, so a card moved to another page keeps its terminal.
  std::erase_if(terms, [&](const auto& kv) { return !index.live(kv.first); });
  return out;
}

}  // namespace ui::terminal
