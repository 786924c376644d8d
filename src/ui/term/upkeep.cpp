#include "ui/term/upkeep.hpp"

#include <algorithm>

namespace ui::terminal {

::term::GridSize card_grid(const doc::Rect& r) { return ::term::grid_size(r.max.x - r.min.x, r.max.y - r.min.y); }

::term::GridSize desired_grid(const doc::Node& card, std::uint32_t me) {
  if (card.owner == me) return card_grid(card.rect);
  return ::term::clamp_grid(card.cols, card.rows);
}

::term::Term& screen_for(Terms& terms, const doc::Node& card, std::uint32_t me) {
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
  return base::seconds_between(*it->second.last_output, now) < kActiveSeconds;
}

Upkeep terminal_upkeep(std::vector<doc::Page>& pages, Terms& terms, std::uint32_t me, const OpenFiles* open_files,
                       const base::Clock& clock) {
  Upkeep out;
  doc::IdSet live;
  const base::Instant now = clock.now();
  // One time budget per frame for all terminals together: a flood of output
  // waits in its bounded queue rather than stalling the window.
  const base::Instant pump_until = now + std::chrono::duration_cast<base::Duration>(kPumpBudget);
  auto want_repaint = [&](double s) { out.repaint_in = std::min(out.repaint_in.value_or(s), s); };
  for (doc::Page& page : pages) {
    for (doc::Node& card : page.nodes) {
      if (doc::is_terminal(card.kind)) {
        live.insert(card.id);
        const bool own = card.owner == me;
        const ::term::GridSize g = desired_grid(card, me);
        auto it = terms.find(card.id);
        // Another computer's screen is made when output for it arrives or it
        // is painted, never ahead for every card of every page.
        if (it == terms.end()) {
          if (!own) continue;
          it = terms.emplace(card.id, ::term::Term::screen_only(g.cols, g.rows)).first;
        }
        ::term::Term& t = it->second;
        t.resize(g.cols, g.rows);
        if (!own) continue;
        card.cols = g.cols;
        card.rows = g.rows;
        std::vector<std::uint8_t> bytes = t.pump(clock, pump_until);
        if (!bytes.empty()) out.outgoing.emplace_back(card.id, std::move(bytes));
        if (t.more_pending) want_repaint(0);
        if (!t.running()) {
          if (card.status.variant == doc::Status::Running) card.status = doc::Status::Offline;
        } else if (!t.more_pending) {
          if (std::optional<int> code = t.exit_code()) {
            t.kill();
            card.status = doc::Status::exited(*code);
          } else if (t.last_output && base::seconds_between(*t.last_output, now) < kActiveSeconds) {
            want_repaint(kActiveRepaintSeconds);
          }
        }
      }
    }
    if (!open_files) continue;
    for (doc::Node& card : page.nodes) {
      if (card.kind != doc::Kind::File) continue;
      auto f = open_files->find(card.id);
      if (f == open_files->end()) continue;
      const doc::Status want = card.text == f->second.second ? doc::Status::Idle : doc::Status::Modified;
      if (!(card.status == want)) card.status = want;
    }
  }
  std::erase_if(terms, [&](const auto& kv) { return !live.contains(kv.first); });
  return out;
}

}  // namespace ui::terminal
