// Read-only queries on a page's card tree.
#include <algorithm>

#include "doc/index.hpp"
#include "doc/lib.hpp"

namespace doc {

using detail::IdIndex;

namespace {

bool all_ancestors_visible(std::span<const Node> nodes, const IdIndex& index, const Node& node) {
  return !detail::walk_ancestors(nodes, index, node, [](const Node& a) { return !a.visible; });
}

bool contains(const Rect& r, Vec2 p, float tolerance) {
  return r.min.x - tolerance <= p.x && p.x <= r.max.x + tolerance &&
         r.min.y - tolerance <= p.y && p.y <= r.max.y + tolerance;
}

// The index is built on first use: most front-to-back scans end at a card
// without parent.
class LazyIndex {
 public:
  explicit LazyIndex(std::span<const Node> nodes) : nodes_(nodes) {}
  const IdIndex& get() {
    if (!built_) index_ = IdIndex::first_positions(nodes_), built_ = true;
    return index_;
  }

 private:
  std::span<const Node> nodes_;
  IdIndex index_;
  bool built_ = false;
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
  // A card is under a given one when that one is among its first 256
  // ancestors. Rather than walking up from every card (256 lookups each on a
  // deep chain), walk down from the given cards, level by level, for at most
  // 256 levels; each card is reached once, at its nearest given ancestor.
  const std::size_t n = nodes.size();
  const IdIndex index = IdIndex::first_positions(nodes);
  constexpr std::uint32_t kNo = IdIndex::kNone;
  // Children of each card by list position (only the first card with an id
  // is anyone's parent), as one flat array.
  std::vector<std::uint32_t> first_child(n + 1, 0), children(n);
  std::vector<std::uint32_t> parent_at(n, kNo);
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

  std::vector<char> reached(n, 0);
  std::vector<std::uint32_t> level, next;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!given.contains(nodes[i].id)) continue;
    out.insert(nodes[i].id);
    if (index.find(nodes[i].id) == i) {  // only the first card with an id is an ancestor
      reached[i] = 1;
      level.push_back(i);
    }
  }
  for (int depth = 0; depth < kMaxAncestors && !level.empty(); ++depth) {
    next.clear();
    for (std::uint32_t p : level)
      for (std::uint32_t c = first_child[p]; c < first_child[p + 1]; ++c) {
        std::uint32_t child = children[c];
        if (reached[child]) continue;
        reached[child] = 1;
        out.insert(nodes[child].id);
        next.push_back(child);
      }
    level.swap(next);
  }
  return out;
}

std::optional<std::uint64_t> Page::hit(Vec2 point, float tolerance) const {
  LazyIndex index(nodes);
  std::optional<IdSet> parents;  // ids that some card names as parent
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const Node& node = *it;
    if (!contains(node.rect, point, tolerance) || !node.visible || node.locked) continue;
    if (node.parent && !all_ancestors_visible(nodes, index.get(), node)) continue;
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
  LazyIndex index(nodes);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const Node& node = *it;
    if (node.kind != Kind::Zone || !contains(node.rect, point, 0) || !node.visible ||
        excluded.contains(node.id))
      continue;
    if (node.parent && !all_ancestors_visible(nodes, index.get(), node)) continue;
    return node.id;
  }
  return std::nullopt;
}

}  // namespace doc
