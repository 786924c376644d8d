// Read-only queries on a page's card tree.
#include <algorithm>

#include "doc/index.hpp"
#include "doc/lib.hpp"

namespace doc {

using detail::IdIndex;

namespace {

constexpr std::uint32_t kNo = IdIndex::kNone;

bool contains(const Rect& r, Vec2 p, float tolerance) {
  return r.min.x - tolerance <= p.x && p.x <= r.max.x + tolerance &&
         r.min.y - tolerance <= p.y && p.y <= r.max.y + tolerance;
}

// Marks every card that has one of the `sources` among its first 256
// ancestors. Walking down from the sources, level by level, reaches each card
// once; walking up from every card would cost 256 lookups per card on a deep
// chain. Sources are list positions of cards that are the first with their
// id (only those are anyone's ancestor).
std::vector<char> reach_down(std::span<const Node> nodes, const IdIndex& index,
                             std::vector<std::uint32_t> sources) {
  const std::size_t n = nodes.size();
  // Children of each card by list position, as one flat array.
  std::vector<std::uint32_t> parent_at(n, kNo), first_child(n + 1, 0), children(n);
  for (std::size_t i = 0; i < n; ++i)
    if (nodes[i].parent) parent_at[i] = index.find(*nodes[i].parent);
  for (std::uint32_t p : parent_at)
    if (p != kNo) ++first_child[p + 1];
  for (std::size_t i = 0; i < n; ++i) first_child[i + 1] += first_child[i];
  {
    std::vector<std::uint32_t> fill(first_child.begin(), first_child.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i)
      if (parent_at[i] != kNo) children[fill[parent_at[i]]++] = i;
  }
  std::vector<char> reached(n, 0), expanded(n, 0);
  std::vector<std::uint32_t> level = std::move(sources), next;
  for (std::uint32_t s : level) expanded[s] = 1;
  for (int depth = 0; depth < kMaxAncestors && !level.empty(); ++depth) {
    next.clear();
    for (std::uint32_t p : level)
      for (std::uint32_t c = first_child[p]; c < first_child[p + 1]; ++c) {
        std::uint32_t child = children[c];
        reached[child] = 1;
        if (!expanded[child]) expanded[child] = 1, next.push_back(child);
      }
    level.swap(next);
  }
  return reached;
}

// Whether all ancestors of a card are visible, for front-to-back scans. Most
// scans stop at a card near the top, so it walks up; a scan that has walked
// far (a deep or hostile page) switches to one table for the whole page.
class AncestorsVisible {
 public:
  explicit AncestorsVisible(std::span<const Node> nodes) : nodes_(nodes) {}

  bool operator()(std::size_t pos) {
    const Node& node = nodes_[pos];
    if (!node.parent) return true;
    if (!built_) index_ = IdIndex::first_positions(nodes_), built_ = true;
    if (!hidden_under_.empty()) return !hidden_under_[pos];
    int steps = 0;
    bool hidden = detail::walk_ancestors(nodes_, index_, node, [&](const Node& a) {
      ++steps;
      return !a.visible;
    });
    if ((walked_ += steps) > kWalkBudget) {
      std::vector<std::uint32_t> sources;
      for (std::uint32_t i = 0; i < nodes_.size(); ++i)
        if (!nodes_[i].visible && index_.find(nodes_[i].id) == i) sources.push_back(i);
      hidden_under_ = reach_down(nodes_, index_, std::move(sources));
    }
    return !hidden;
  }

 private:
  static constexpr int kWalkBudget = 4096;
  std::span<const Node> nodes_;
  IdIndex index_;
  bool built_ = false;
  int walked_ = 0;
  std::vector<char> hidden_under_;  // per position: a hidden card among its ancestors
};

}  // namespace

std::vector<TreeInfo> Page::tree() const {
  std::vector<TreeInfo> rows(nodes.size());
  struct Entry {
    std::uint64_t id;
    std::size_t row;
  };
  std::vector<Entry> stack;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    TreeInfo& row = rows[i];
    auto it = stack.rend();
    if (node.parent)
      it = std::find_if(stack.rbegin(), stack.rend(),
                        [&](const Entry& e) { return e.id == *node.parent; });
    if (it == stack.rend()) {
      stack.clear();
      row.depth = 0;
      row.shown = node.visible;
    } else {
      stack.erase(it.base(), stack.end());
      TreeInfo& up = rows[stack.back().row];
      ++up.children;
      row.depth = up.depth == UINT16_MAX ? UINT16_MAX : static_cast<std::uint16_t>(up.depth + 1);
      row.shown = node.visible && up.shown;
    }
    stack.push_back({node.id, i});
  }
  return rows;
}

std::vector<std::uint64_t> Page::roots(std::span<const std::uint64_t> ids) const {
  const IdSet given(ids.begin(), ids.end());
  const IdIndex index = IdIndex::first_positions(nodes);
  std::vector<std::uint64_t> out;
  for (std::uint64_t id : ids) {
    std::uint32_t at = index.find(id);
    bool covered = at != IdIndex::kNone &&
                   detail::walk_ancestors(nodes, index, nodes[at], [&](const Node& a) {
                     return a.id != id && given.contains(a.id);
                   });
    if (!covered) out.push_back(id);
  }
  return out;
}

IdSet Page::with_descendants(std::span<const std::uint64_t> ids) const {
  const IdSet given(ids.begin(), ids.end());
  IdSet out;
  if (given.empty()) return out;
  const IdIndex index = IdIndex::first_positions(nodes);
  std::vector<std::uint32_t> sources;
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (!given.contains(nodes[i].id)) continue;
    out.insert(nodes[i].id);
    if (index.find(nodes[i].id) == i) sources.push_back(i);
  }
  std::vector<char> under = reach_down(nodes, index, std::move(sources));
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (under[i]) out.insert(nodes[i].id);
  return out;
}

std::optional<std::uint64_t> Page::hit(Vec2 point, float tolerance) const {
  AncestorsVisible ancestors_visible(nodes);
  std::optional<IdSet> parents;  // ids that some card names as parent
  for (std::size_t pos = nodes.size(); pos-- > 0;) {
    const Node& node = nodes[pos];
    if (!contains(node.rect, point, tolerance) || !node.visible || node.locked) continue;
    if (!ancestors_visible(pos)) continue;
    if (node.kind == Kind::Zone) {
      if (!parents) {
        parents.emplace();
        for (const Node& n : nodes)
          if (n.parent) parents->insert(*n.parent);
      }
      if (parents->contains(node.id)) continue;  // a zone holding cards is picked by its tab
    }
    return node.id;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Page::zone_at(Vec2 point, const IdSet& excluded) const {
  AncestorsVisible ancestors_visible(nodes);
  for (std::size_t pos = nodes.size(); pos-- > 0;) {
    const Node& node = nodes[pos];
    if (node.kind != Kind::Zone || !contains(node.rect, point, 0) || !node.visible ||
        excluded.contains(node.id))
      continue;
    if (!ancestors_visible(pos)) continue;
    return node.id;
  }
  return std::nullopt;
}

}  // namespace doc
