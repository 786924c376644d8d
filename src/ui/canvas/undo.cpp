// The undo history.
#include "ui/canvas/undo.hpp"

#include <algorithm>
#include <unordered_map>

namespace ui::app {

namespace {

// Records edits by comparing a page with the snapshot left by the previous commit, and plays them
// back. A step holds, for each changed card, its node before and after, where an empty value means
// the card did not exist. Undoing writes the before side into the page and redoing the after side,
// and the step then moves to the opposite list. Both commit and apply bring the snapshot up to
// date when they finish, so a replayed step is not recorded as a new edit.
bool same_cards(const doc::Page& a, const doc::Page& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i)
    if (!same_but_live(a.nodes[i], b.nodes[i])) return false;
  return true;
}

using Entry = std::pair<std::uint64_t, std::optional<doc::Node>>;

}  // namespace

// Ignores status, cols and rows by copying them from `a` into a copy of `b`; every other field
// counts through the node's own equality. The copy is skipped when those three already agree.
bool same_but_live(const doc::Node& a, const doc::Node& b) {
  if (a.status == b.status && a.cols == b.cols && a.rows == b.rows) return a == b;
  doc::Node c = b;
  c.status = a.status;
  c.cols = a.cols;
  c.rows = a.rows;
  return a == c;
}

void History::reset(const doc::Page& current) {
  undo.clear();
  redo.clear();
  snapshot = current;
}

bool History::commit(doc::Page& p) {
  doc::Page& s = snapshot;
  // Switching to another page only adopts it as the new baseline and records nothing.
  if (p.id != s.id) {
    s = p;
    return false;
  }
  if (same_cards(p, s)) return false;
  // Runs before the differences are gathered, so the step also holds whatever this changes.
  p.fix_orders();

  UndoStep step;
  step.page = p.id;
  bool same_ids = p.nodes.size() == s.nodes.size();
  // Pairing by index needs the same ids in the same sequence; an added, removed or reordered card
  // goes through the maps.
  for (std::size_t i = 0; same_ids && i < p.nodes.size(); ++i) same_ids = p.nodes[i].id == s.nodes[i].id;
  if (same_ids) {
    for (std::size_t i = 0; i < p.nodes.size(); ++i)
      if (!same_but_live(p.nodes[i], s.nodes[i])) {
        step.before.emplace_back(p.nodes[i].id, s.nodes[i]);
        step.after.emplace_back(p.nodes[i].id, p.nodes[i]);
      }
  } else {
    // By id; of two cards sharing an id the first counts, as everywhere else.
    std::unordered_map<std::uint64_t, const doc::Node*> in_s, in_p;
    for (const auto& n : s.nodes) in_s.emplace(n.id, &n);
    for (const auto& n : p.nodes) in_p.emplace(n.id, &n);
    for (const auto& [id, n] : in_p) {
      auto it = in_s.find(id);
      if (it == in_s.end()) {
        step.before.emplace_back(id, std::nullopt);
        step.after.emplace_back(id, *n);
      } else if (!same_but_live(*it->second, *n)) {
        step.before.emplace_back(id, *it->second);
        step.after.emplace_back(id, *n);
      }
    }
    for (const auto& [id, n] : in_s)
      if (!in_p.contains(id)) {
        step.before.emplace_back(id, *n);
        step.after.emplace_back(id, std::nullopt);
      }
  }
  // Cards that merely changed places in the list, with equal fields, leave the step empty, and no
  // history is added.
  bool real = false;
  for (std::size_t i = 0; i < step.before.size() && !real; ++i)
    real = !(step.before[i].second && step.after[i].second &&
             same_but_live(*step.before[i].second, *step.after[i].second));
  if (real) {
    undo.push_back(std::move(step));
    if (undo.size() > kMaxUndo) undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(undo.size() - kMaxUndo));
    redo.clear();
  }
  s = p;
  return real;
}

bool History::apply(bool redo_step, std::vector<doc::Page>& pages, std::size_t& current_page,
                    std::vector<std::uint64_t>& selection, std::optional<std::uint64_t>& focused) {
  auto& from = redo_step ? redo : undo;
  auto& to = redo_step ? undo : redo;
  if (from.empty()) return false;
  UndoStep step = std::move(from.back());
  from.pop_back();
  auto page_it = std::find_if(pages.begin(), pages.end(), [&](const doc::Page& p) { return p.id == step.page; });
  if (page_it == pages.end()) return false;
  doc::Page& page = *page_it;
  for (const Entry& e : redo_step ? step.after : step.before) {
    // Looked up afresh for each entry, since erasing or appending nodes can invalidate earlier
    // pointers.
    doc::Node* live = page.find(e.first);
    if (live && e.second) {
      doc::Node put = *e.second;
      put.status = live->status;  // the process and its grid are not rolled back
      put.cols = live->cols;
      put.rows = live->rows;
      *live = std::move(put);
    } else if (live) {
      std::erase_if(page.nodes, [&](const doc::Node& n) { return n.id == e.first; });
    } else if (e.second) {
      page.nodes.push_back(*e.second);
    }
  }
  // Has to precede the snapshot, which commit compares position by position.
  page.resort();
  to.push_back(std::move(step));
  current_page = static_cast<std::size_t>(page_it - pages.begin());
  snapshot = page;
  std::erase_if(selection, [&](std::uint64_t id) { return page.find(id) == nullptr; });
  if (focused && !page.find(*focused)) focused.reset();
  return true;
}

}  // namespace ui::app
