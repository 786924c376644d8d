// The card tree's order: list order <-> order values, and moving subtrees.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

#include "doc/index.hpp"
#include "doc/lib.hpp"

namespace doc {

using detail::IdIndex;

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// IEEE total order as a signed integer: -NaN < -inf < ... < -0 < +0 < ... <
// +inf < +NaN.
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// The end of the block of the card at `at`: the first position after it whose
// card is not under it.
std::size_t block_end(std::span<const Node> nodes, const IdIndex& index, std::size_t at) {
  std::uint64_t root = nodes[at].id;
  std::size_t end = at + 1;
  while (end < nodes.size() && detail::is_under(nodes, index, nodes[end], root)) ++end;
  return end;
}

// Cards grouped by parent: group 0 holds the top-level cards, each parent id
// gets a number from 1 in order of first appearance. `members` lists the list
// positions group after group, each group in list order.
struct Groups {
  std::uint32_t count = 1;
  std::vector<std::uint32_t> start;  // group g is members[start[g], start[g + 1])
  std::vector<std::uint32_t> members;

  // From each card's group number (0 for the top level): a counting sort of
  // positions by group, which keeps list order within a group.
  Groups(std::span<const std::uint32_t> group, std::uint32_t groups) : count(groups) {
    start.assign(count + 1, 0);
    for (std::uint32_t g : group) ++start[g + 1];
    for (std::uint32_t g = 0; g < count; ++g) start[g + 1] += start[g];
    members.resize(group.size());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < group.size(); ++i) members[fill[group[i]]++] = i;
  }

  std::span<std::uint32_t> group(std::uint32_t g) {
    return std::span(members).subspan(start[g], start[g + 1] - start[g]);
  }
};

// One group of siblings for fix_orders: their list positions in list order.
// Keeps a longest strictly increasing run of finite orders and renumbers the
// rest between their kept neighbours.
void renumber_group(std::vector<Node>& nodes, std::span<const std::uint32_t> group,
                    std::vector<std::uint32_t>& tails, std::vector<std::uint32_t>& pred,
                    std::vector<char>& kept) {
  constexpr std::uint32_t kNo = UINT32_MAX;
  const std::size_t n = group.size();
  auto value = [&](std::uint32_t k) { return nodes[group[k]].order; };

  // Patience sorting. A non-finite order is never kept: kept values become
  // the neighbours of renumbered runs, and NaN or infinity there would spread.
  tails.clear();
  pred.assign(n, kNo);
  for (std::uint32_t k = 0; k < n; ++k) {
    double v = value(k);
    if (!std::isfinite(v)) continue;
    auto it = std::partition_point(tails.begin(), tails.end(),
                                   [&](std::uint32_t t) { return value(t) < v; });
    auto f = static_cast<std::size_t>(it - tails.begin());
    if (f > 0) pred[k] = tails[f - 1];
    if (f == tails.size())
      tails.push_back(k);
    else
      tails[f] = k;
  }
  kept.assign(n, 0);
  if (!tails.empty())
    for (std::uint32_t k = tails.back(); k != kNo; k = pred[k]) kept[k] = 1;

  // Renumber each maximal run of positions that are not kept.
  std::size_t k = 0;
  while (k < n) {
    if (kept[k]) {
      ++k;
      continue;
    }
    std::size_t start = k;
    while (k < n && !kept[k]) ++k;
    const double len = static_cast<double>(k - start);
    std::optional<double> w, m;
    if (start > 0) w = value(static_cast<std::uint32_t>(start - 1));  // kept, so finite
    if (k < n) m = value(static_cast<std::uint32_t>(k));
    for (std::size_t i = start; i < k; ++i) {
      const double j = static_cast<double>(i - start + 1);
      double v;
      if (w && m) {
        double span = *m - *w;
        v = std::isfinite(span) ? (span * j) / (len + 1) + *w
                                : *w + (*m / (len + 1) - *w / (len + 1)) * j;
      } else if (w) {
        v = *w + j;
      } else if (m) {
        v = *m - (len + 1 - j);
      } else {
        v = j;
      }
      nodes[group[i]].order = v;
    }
  }
}

// Puts nodes[order[k]] at position k, in place: following each cycle of the
// permutation moves every card once and needs no second list of cards.
void permute(std::vector<Node>& nodes, std::span<std::uint32_t> order) {
  constexpr std::uint32_t kDone = UINT32_MAX;
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    if (order[i] == kDone || order[i] == i) continue;
    Node held = std::move(nodes[i]);
    std::uint32_t at = i;
    while (order[at] != i) {
      std::uint32_t from = order[at];
      nodes[at] = std::move(nodes[from]);
      order[at] = kDone;
      at = from;
    }
    nodes[at] = std::move(held);
    order[at] = kDone;
  }
}

}  // namespace

void Page::resort() {
  const std::size_t n = nodes.size();
  if (n == 0) return;
  constexpr std::uint32_t kNo = IdIndex::kNone;

  // Two lookups per card, no more: each card learns the position of the
  // first card with its id, and each parent link the position it names.
  IdIndex ids(n);
  std::vector<std::uint32_t> first_of(n);
  for (std::uint32_t i = 0; i < n; ++i) first_of[i] = ids.insert(nodes[i].id, i);
  // Group by effective parent: 0 is the top level (no parent, or a parent id
  // that names no card); each parent gets a number from 1, kept by the
  // position of the first card with the parent's id.
  std::vector<std::uint32_t> group(n, 0), child_group(n, kNo);
  std::uint32_t groups = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!nodes[i].parent) continue;
    std::uint32_t p = ids.find(*nodes[i].parent);
    if (p == kNo) continue;
    if (child_group[p] == kNo) child_group[p] = groups++;
    group[i] = child_group[p];
  }
  Groups gs(group, groups);

  // Sort each group by (total order of `order`, id), stably. The keys sit in
  // their own array: sorting should not chase cards all over memory.
  struct Key {
    std::int64_t order;
    std::uint64_t id;
    auto operator<=>(const Key&) const = default;
  };
  std::vector<Key> key(n);
  for (std::size_t i = 0; i < n; ++i) key[i] = {total_order_key(nodes[i].order), nodes[i].id};
  auto before = [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; };
  for (std::uint32_t g = 0; g < gs.count; ++g) {
    auto sibs = gs.group(g);
    if (sibs.size() > 1 && !std::is_sorted(sibs.begin(), sibs.end(), before))
      std::stable_sort(sibs.begin(), sibs.end(), before);
  }

  // Depth-first emission with an explicit stack: chains of any depth are fine.
  std::vector<char> taken(gs.count, 0);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  struct Frame {
    std::uint32_t next, end;
  };
  std::vector<Frame> stack;
  auto emit_group = [&](std::uint32_t g) {
    taken[g] = 1;
    stack.push_back({gs.start[g], gs.start[g + 1]});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.end) {
        stack.pop_back();
        continue;
      }
      std::uint32_t i = gs.members[f.next++];
      order.push_back(i);
      std::uint32_t child = child_group[first_of[i]];
      if (child != kNo && !taken[child]) {
        taken[child] = 1;
        stack.push_back({gs.start[child], gs.start[child + 1]});  // invalidates f
      }
    }
  };
  emit_group(0);
  // Groups never reached hang off parent cycles: append each as it stands.
  for (std::uint32_t g = 1; g < gs.count; ++g) {
    if (taken[g]) continue;
    taken[g] = 1;
    for (std::uint32_t i : gs.group(g)) order.push_back(i);
  }

  permute(nodes, order);
}

void Page::fix_orders() {
  // Quick check: one pass with the stack of the current card's ancestors and
  // the last order seen among each one's children.
  struct Entry {
    std::uint64_t id;
    double last;
  };
  std::vector<Entry> stack;
  double last_top = kMinusInf;
  bool in_order = true;
  for (const Node& node : nodes) {
    double* last;
    if (!node.parent) {
      stack.clear();
      last = &last_top;
    } else {
      auto it = std::find_if(stack.rbegin(), stack.rend(),
                             [&](const Entry& e) { return e.id == *node.parent; });
      if (it == stack.rend()) {
        in_order = false;
        break;
      }
      stack.erase(it.base(), stack.end());
      last = &stack.back().last;
    }
    if (!(node.order > *last)) {
      in_order = false;
      break;
    }
    *last = node.order;
    stack.push_back({node.id, kMinusInf});
  }
  if (in_order) return;

  // Group positions by parent value (a parent that names no card is a group
  // of its own), then renumber each group by itself.
  const std::size_t n = nodes.size();
  IdIndex group_of_parent(n);
  std::vector<std::uint32_t> group(n, 0);
  std::uint32_t groups = 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!nodes[i].parent) continue;
    group[i] = group_of_parent.insert(*nodes[i].parent, groups);
    if (group[i] == groups) ++groups;
  }
  Groups gs(group, groups);
  std::vector<std::uint32_t> tails, pred;
  std::vector<char> kept;
  for (std::uint32_t g = 0; g < gs.count; ++g) renumber_group(nodes, gs.group(g), tails, pred, kept);
}

void Page::insert_front(std::vector<Node> cards, std::optional<std::uint64_t> parent) {
  if (cards.empty()) return;
  cards.front().parent = parent;
  std::size_t at = nodes.size();
  if (parent) {
    const IdIndex index = IdIndex::first_positions(nodes);
    std::uint32_t p = index.find(*parent);
    if (p != IdIndex::kNone) at = block_end(nodes, index, p);
  }
  nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
}

std::vector<Node> Page::remove_subtree(std::uint64_t node_id) {
  const IdIndex index = IdIndex::first_positions(nodes);
  std::uint32_t at = index.find(node_id);
  if (at == IdIndex::kNone) return {};
  std::size_t end = block_end(nodes, index, at);
  auto first = nodes.begin() + at, last = nodes.begin() + static_cast<std::ptrdiff_t>(end);
  std::vector<Node> block(std::make_move_iterator(first), std::make_move_iterator(last));
  nodes.erase(first, last);
  return block;
}

void Page::restack(std::uint64_t node_id, bool forward, bool to_end) {
  const Node* node = find(node_id);
  if (!node) return;
  std::vector<std::uint64_t> sibs = siblings(node->parent);
  auto self = std::find(sibs.begin(), sibs.end(), node_id);
  if (self == sibs.end()) return;
  std::optional<std::uint64_t> target;
  if (forward) {
    if (to_end)
      target = sibs.back();
    else if (self + 1 != sibs.end())
      target = *(self + 1);
  } else {
    if (to_end)
      target = sibs.front();
    else if (self != sibs.begin())
      target = *(self - 1);
  }
  if (!target || *target == node_id) return;

  std::vector<Node> block = remove_subtree(node_id);
  const IdIndex index = IdIndex::first_positions(nodes);
  std::uint32_t t = index.find(*target);
  std::size_t at = nodes.size();
  if (t != IdIndex::kNone) at = forward ? block_end(nodes, index, t) : t;
  nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
}

std::vector<std::uint64_t> Page::siblings(std::optional<std::uint64_t> parent) const {
  std::vector<std::uint64_t> out;
  for (const Node& n : nodes)
    if (n.parent == parent) out.push_back(n.id);
  return out;
}

}  // namespace doc
