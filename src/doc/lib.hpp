#pragma once
// The canvas document: pages of cards. Plain data with operations on it; it
// knows nothing of the interface, the network or files.
//
// A page keeps its cards in one flat list in display order: depth-first
// pre-order of the card tree (parents link children; there are no child
// lists), the children of one parent in ascending `order` (equal orders:
// smaller id first). A card's subtree is the contiguous block right after it,
// and a card later in the list is painted in front. The interface edits list
// order and calls `fix_orders` to turn it into order values; received changes
// set order values and `resort` rebuilds the list from them.
//
// Every operation here copes with whatever a peer may send: duplicate ids,
// parents that name no card, parent cycles, chains of any depth (nothing
// recurses on them) and NaN or signed-zero orders.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace doc {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Two corners in world units (canvas coordinates at zoom 1).
struct Rect {
  Vec2 min;
  Vec2 max;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Kind : std::uint8_t { Zone, Note, Terminal, Agent, File };
inline constexpr std::uint32_t kKindCount = 5;
// "Zone", "Note", "Terminal", "Agent", "File".
std::string_view kind_name(Kind k);
// Terminal and Agent cards run a pseudo-terminal on their owner's Mac.
inline bool is_terminal(Kind k) { return k == Kind::Terminal || k == Kind::Agent; }

// State of a card's process or file. Exited carries the exit code; two
// statuses are equal when their variants are, and for Exited their codes.
struct Status {
  enum Variant : std::uint8_t { Idle, Running, Exited, Offline, Modified };
  static constexpr std::uint32_t kCount = 5;

  Variant variant = Idle;
  std::int32_t code = 0;  // only meaningful for Exited; 0 otherwise

  constexpr Status() = default;
  constexpr Status(Variant v, std::int32_t exit_code = 0)  // NOLINT: implicit on purpose
      : variant(v), code(v == Exited ? exit_code : 0) {}
  static constexpr Status exited(std::int32_t exit_code) { return Status(Exited, exit_code); }

  friend constexpr bool operator==(const Status& a, const Status& b) {
    return a.variant == b.variant && (a.variant != Exited || a.code == b.code);
  }
};
// "Idle", "Running", "Exited", "Offline", "Modified".
std::string_view status_name(Status::Variant v);

// A page's view. A new page looks at (-600, -400) with zoom 1.
struct Camera {
  Vec2 pos{-600, -400};
  float zoom = 1;
  friend bool operator==(const Camera&, const Camera&) = default;
};

// One card. Equality compares all 17 fields; `order` and the coordinates by
// IEEE equality (NaN differs from itself, -0 equals +0).
struct Node {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> parent;  // the enclosing card; none at top level
  double order = 0;                     // among siblings: smaller is further back
  std::string name;
  Kind kind = Kind::Note;
  Rect rect;
  std::string text;     // a note's or file card's text
  std::string path;     // a File card's file; a terminal's working folder
  std::string command;  // what a Terminal or Agent card runs; empty: login shell
  // Owner-only from here to `status`: only the owner (or, for a card without
  // owner, the host's own session) changes them.
  std::uint32_t owner = 0;  // peer id of the Mac that runs the card; 0 = none
  bool shared_input = false;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  Status status;
  std::uint8_t color = 0;  // the interface's colour index, not interpreted here
  bool visible = true;     // false hides the card and everything under it
  bool locked = false;     // skipped by the pointer hit test

  friend bool operator==(const Node&, const Node&) = default;
};

// Keyed hash for card ids: ids come from peers, so a fixed hash would let one
// choose ids that all collide. The key is drawn once per process.
struct IdHash {
  std::size_t operator()(std::uint64_t id) const noexcept;
};
using IdSet = std::unordered_set<std::uint64_t, IdHash>;

// One row of the sidebar's tree, per card in list order.
struct TreeInfo {
  std::uint32_t children = 0;  // number of direct children
  std::uint16_t depth = 0;     // 0 at top level; saturates at 65535
  bool shown = true;           // the card and the row of its parent are visible
  friend bool operator==(const TreeInfo&, const TreeInfo&) = default;
};

// Wherever the operations below speak of ancestors, they follow parent links
// from a card, looking each parent up as the first card with that id, and
// stop at a card without parent, at a parent id that names no card, or after
// 256 ancestors (the 256th still counts).
inline constexpr int kMaxAncestors = 256;

struct Page {
  std::uint64_t id = 0;
  std::string name;
  std::vector<Node> nodes;  // in display order
  Camera cam;
  // Moves on whenever the cards may have changed, so that work derived from
  // them (the interface's caches, its undo compare) is redone only then. The
  // change records' apply moves it; code that edits cards directly moves it
  // itself. Not part of the page's value: equality ignores it.
  std::uint64_t revision = 0;

  friend bool operator==(const Page& a, const Page& b) {
    return a.id == b.id && a.name == b.name && a.nodes == b.nodes && a.cam == b.cam;
  }

  // The first card with this id, or null.
  Node* find(std::uint64_t node_id);
  const Node* find(std::uint64_t node_id) const;

  // --- Tree and ordering ---

  // Rebuilds the list in display order from parent links and order values.
  // A card whose parent names no card goes among the top-level cards (its
  // link stays). Siblings sort by IEEE total order of `order` (-0 before +0,
  // NaN has a place), then by id. Cards on parent cycles, and everything
  // under them, come after all reachable cards.
  void resort();
  // Renumbers order values so that siblings' orders strictly increase in list
  // order, changing as few cards as possible. A page already in order costs
  // one pass. Cards with a non-finite order are always renumbered.
  void fix_orders();
  // Inserts `cards` (a subtree in display order, root first) in front of the
  // parent's children: at the end of the parent's block, or at the end of the
  // list when `parent` is none or names no card. The root's parent link is
  // set to `parent`; order values are not touched.
  void insert_front(std::vector<Node> cards, std::optional<std::uint64_t> parent);
  // Takes out the first card with `node_id` together with the run of cards
  // right after it that are under it, in list order; empty when none.
  std::vector<Node> remove_subtree(std::uint64_t node_id);
  // Moves a card's block among its siblings: one step or to the end, forward
  // (towards the front) or backward. Order values are not touched.
  void restack(std::uint64_t node_id, bool forward, bool to_end);
  // Ids of the cards whose parent value equals `parent`, in list order.
  std::vector<std::uint64_t> siblings(std::optional<std::uint64_t> parent) const;

  // --- Queries ---

  // One row per card, in list order.
  std::vector<TreeInfo> tree() const;
  // The given ids, in the given order, that have no other given id among
  // their ancestors. Ids that name no card stay.
  std::vector<std::uint64_t> roots(std::span<const std::uint64_t> ids) const;
  // The ids of the cards that are given or under a given card.
  IdSet with_descendants(std::span<const std::uint64_t> ids) const;
  // The card under `point`, front to back, within `tolerance` of its
  // rectangle: visible, not locked, all ancestors visible, and not a zone
  // that holds cards (those are picked by their tab).
  std::optional<std::uint64_t> hit(Vec2 point, float tolerance) const;
  // The innermost visible zone whose rectangle contains `point`, ancestors
  // visible, not in `excluded`.
  std::optional<std::uint64_t> zone_at(Vec2 point, const IdSet& excluded) const;
};

}  // namespace doc
