/*
 * Supplies the node and page builders used by document tests, plus printers that show values as
 * JSON when a check fails. The simple builders fill a few fields and can be nested, for example a
 * placed card inside a page. The random ones draw everything from the generator passed in, so a
 * fixed seed repeats the same page and a failure can be reproduced.
 */
#pragma once
// Small builders for pages in tests.
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "doc/lib.hpp"
#include "doc/sync.hpp"

namespace doc {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Readable failure messages.
inline void PrintTo(const Node& n, std::ostream* os) { *os << to_json(n).dump(); }
// GoogleTest finds printers through the namespace of the argument, so those for Node and Page have
// to stay in doc.
inline void PrintTo(const Page& p, std::ostream* os) { *os << to_json(p).dump(); }
// A Prop is shown by applying it to a default Node, so the changed field has to be spotted among
// default values. The index tells which alternative it is.
inline void PrintTo(const sync::Prop& p, std::ostream* os) {
  Node n;
  p.apply(n);
  *os << "Prop#" << p.index() << " on " << to_json(n).dump();
}
// At most one of the branches matches. An alternative without a branch still prints its index and
// page id.
inline void PrintTo(const sync::Change& c, std::ostream* os) {
  *os << "Change#" << c.index() << " page " << c.page_id();
  if (auto* u = std::get_if<sync::Change::Upsert>(&c.value)) *os << " " << to_json(u->node).dump();
  if (auto* r = std::get_if<sync::Change::Remove>(&c.value)) *os << " node " << r->node;
  if (auto* p = std::get_if<sync::Change::Prop>(&c.value)) {
    *os << " node " << p->node << " ";
    PrintTo(p->prop, os);
  }
  if (auto* g = std::get_if<sync::Change::Page>(&c.value)) *os << " name " << g->name;
}

}  // namespace doc

namespace doc::test {

inline Node card(std::uint64_t id, std::optional<std::uint64_t> parent = std::nullopt,
                 double order = 0, Kind kind = Kind::Note) {
  Node n;
  n.id = id;
  n.parent = parent;
  n.order = order;
  n.kind = kind;
  n.name = "card " + std::to_string(id);
  return n;
}

inline Node zone(std::uint64_t id, std::optional<std::uint64_t> parent = std::nullopt,
                 double order = 0) {
  return card(id, parent, order, Kind::Zone);
}

// Takes the node by value and returns it, so it can wrap another builder: at(card(1), 0, 0, 10,
// 10).
inline Node at(Node n, float x0, float y0, float x1, float y1) {
  n.rect = Rect{{x0, y0}, {x1, y1}};
  return n;
}

// The nodes keep the order they are given in. Nothing is sorted or repaired, so a test can build
// an inconsistent page on purpose.
inline Page page_of(std::vector<Node> nodes, std::uint64_t id = 1) {
  Page p;
  p.id = id;
  p.name = "Page " + std::to_string(id);
  p.nodes = std::move(nodes);
  return p;
}

inline std::vector<std::uint64_t> ids(const Page& p) {
  std::vector<std::uint64_t> out;
  for (const auto& n : p.nodes) out.push_back(n.id);
  return out;
}

inline std::vector<double> orders(const Page& p) {
  std::vector<double> out;
  for (const auto& n : p.nodes) out.push_back(n.order);
  return out;
}

// A random card with every field filled, ids from 1..id_range.
inline Node random_card(std::mt19937_64& rng, std::uint64_t id) {
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  auto text = [&]() {
    // Holds an empty string and multi-byte text among plain words. The 7 below must match the
    // number of entries.
    static const char* words[] = {"", "a", "note", "héllo wörld", "ls -la", "~/src", "日本"};
    return std::string(words[pick(7)]);
  };
  Node n;
  n.id = id;
  // Eighths are exact in binary, so these orders, 0 to 124.875, compare equal after a round trip.
  n.order = static_cast<double>(pick(1000)) / 8;
  n.name = text();
  n.kind = static_cast<Kind>(pick(kKindCount));
  // The corners are drawn independently, so the second may lie left of or above the first. Braces
  // evaluate left to right, which keeps the sequence of draws fixed.
  n.rect = Rect{{static_cast<float>(pick(2000)) - 1000.5f, static_cast<float>(pick(2000)) * 0.1f},
                {static_cast<float>(pick(3000)), static_cast<float>(pick(3000)) + 0.25f}};
  n.text = text();
  n.path = text();
  n.command = text();
  n.owner = static_cast<std::uint32_t>(pick(4));
  n.shared_input = pick(2) == 1;
  n.cols = static_cast<std::uint16_t>(pick(300));
  n.rows = static_cast<std::uint16_t>(pick(100));
  switch (pick(5)) {
    case 0: n.status = Status::Idle; break;
    case 1: n.status = Status::Running; break;
    // Exit codes run from -256 to 255, so negative ones are covered as well.
    case 2: n.status = Status::exited(static_cast<std::int32_t>(pick(512)) - 256); break;
    case 3: n.status = Status::Offline; break;
    default: n.status = Status::Modified; break;
  }
  n.color = static_cast<std::uint8_t>(pick(256));
  n.visible = pick(5) != 0;
  n.locked = pick(7) == 0;
  return n;
}

// A random page in display order with consistent orders: cards get random
// parents among the earlier cards, then the page is resorted and fixed.
inline Page random_page(std::mt19937_64& rng, std::uint64_t page_id, std::size_t count,
                        std::uint64_t first_id = 1) {
  Page p;
  p.id = page_id;
  p.name = "page " + std::to_string(rng() % 3);
  for (std::size_t i = 0; i < count; ++i) {
    Node n = random_card(rng, first_id + i);
    // The parent id lies between first_id and first_id + i - 1, always a card made earlier, so no
    // loop can arise. With first_id 1 and i 3 it is 1, 2 or 3. About a third of the cards stay
    // without a parent.
    if (i > 0 && rng() % 3 != 0) n.parent = first_id + rng() % i;
    p.nodes.push_back(std::move(n));
  }
  p.resort();
  p.fix_orders();
  return p;
}

}  // namespace doc::test
