/*
 * Turns changes, cards, properties and statuses into bytes and back. Each writer has a reader that
 * takes the same fields in the same order; the bytes carry no field names, so an edit to one side
 * must be mirrored in the other. Lists go through changes, changes through cards or properties,
 * and those share the helpers for parent, rectangle and status. The Writer or Reader passed down
 * holds the position in the bytes, so calls must follow the order of the encoding.
 */
#include "doc/records.hpp"

#include <algorithm>

#include "doc/overload.hpp"

namespace doc::sync {

namespace {

using detail::Overload;

// The fewest bytes a change can take (a Page or Remove change of one-byte
// fields). A declared count beyond what could fit fails before anything is
// reserved, and the reservation itself is capped: real changes grow the rest.
constexpr std::size_t kMinChangeBytes = 3;
constexpr std::size_t kMaxReserve = 1024;

using wire::Decoded;
using wire::Reader;
using wire::Writer;

// The presence flag keeps a parent with id 0 distinct from no parent.
void write_parent(Writer& w, const std::optional<std::uint64_t>& parent) {
  w.option(parent.has_value());
  if (parent) w.u64(*parent);
}

Decoded<std::optional<std::uint64_t>> read_parent(Reader& r) {
  // An empty optional is a successful result here, a card at top level, and not a failed read.
  if (!QM_TRY_VALUE(r.option())) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(QM_TRY_VALUE(r.u64()));
}

void write_rect(Writer& w, const Rect& rect) {
  // The comma operator runs left to right, which fixes the order as min.x, min.y, max.x, max.y.
  w.f32(rect.min.x), w.f32(rect.min.y), w.f32(rect.max.x), w.f32(rect.max.y);
}

Decoded<Rect> read_rect(Reader& r) {
  Rect rect;
  rect.min.x = QM_TRY_VALUE(r.f32());
  rect.min.y = QM_TRY_VALUE(r.f32());
  rect.max.x = QM_TRY_VALUE(r.f32());
  rect.max.y = QM_TRY_VALUE(r.f32());
  return rect;
}

}  // namespace

void write_status(Writer& w, Status status) {
  w.variant(status.variant);
  // Other variants end after their index, so read_status must return before reading a code for
  // them.
  if (status.variant == Status::Exited) w.i32(status.code);
}

Decoded<Status> read_status(Reader& r) {
  // The bound of Status::kCount is applied before the cast: indices 0 to 4 pass, and 5 or more is
  // an error.
  auto v = static_cast<Status::Variant>(QM_TRY_VALUE(r.variant(Status::kCount)));
  if (v != Status::Exited) return Status(v);
  return Status::exited(QM_TRY_VALUE(r.i32()));
}

void write_node(Writer& w, const Node& node) {
  w.u64(node.id);
  write_parent(w, node.parent);
  w.f64(node.order);
  w.string(node.name);
  w.variant(static_cast<std::uint32_t>(node.kind));
  write_rect(w, node.rect);
  w.string(node.text);
  w.string(node.path);
  w.string(node.command);
  w.u32(node.owner);
  w.boolean(node.shared_input);
  w.u16(node.cols);
  w.u16(node.rows);
  write_status(w, node.status);
  w.u8(node.color);
  w.boolean(node.visible);
  w.boolean(node.locked);
}

// Fields collect in a local card, so a failure midway hands the caller an error and no half-filled
// card.
Decoded<Node> read_node(Reader& r) {
  Node node;
  node.id = QM_TRY_VALUE(r.u64());
  node.parent = QM_TRY_VALUE(read_parent(r));
  node.order = QM_TRY_VALUE(r.f64());
  node.name = QM_TRY_VALUE(r.string());
  node.kind = static_cast<Kind>(QM_TRY_VALUE(r.variant(kKindCount)));
  node.rect = QM_TRY_VALUE(read_rect(r));
  node.text = QM_TRY_VALUE(r.string());
  node.path = QM_TRY_VALUE(r.string());
  node.command = QM_TRY_VALUE(r.string());
  node.owner = QM_TRY_VALUE(r.u32());
  node.shared_input = QM_TRY_VALUE(r.boolean());
  node.cols = QM_TRY_VALUE(r.u16());
  node.rows = QM_TRY_VALUE(r.u16());
  node.status = QM_TRY_VALUE(read_status(r));
  node.color = QM_TRY_VALUE(r.u8());
  node.visible = QM_TRY_VALUE(r.boolean());
  node.locked = QM_TRY_VALUE(r.boolean());
  return node;
}

void write_prop(Writer& w, const Prop& prop) {
  // This index selects the case in read_prop, so reordering the alternatives changes what the
  // bytes mean to a peer that keeps the old order.
  w.variant(static_cast<std::uint32_t>(prop.index()));
  // There is no catch-all lambda: a new alternative without its own lambda does not compile. The
  // switch in read_prop gives no such warning, since its default would take the new index as
  // Locked.
  std::visit(Overload{
                 [&](const Prop::Place& v) { write_parent(w, v.parent), w.f64(v.order); },
                 [&](const Prop::Name& v) { w.string(v.value); },
                 [&](const Prop::Rect& v) { write_rect(w, v.value); },
                 [&](const Prop::Text& v) { w.string(v.value); },
                 [&](const Prop::Path& v) { w.string(v.value); },
                 [&](const Prop::Command& v) { w.string(v.value); },
                 [&](const Prop::Owner& v) { w.u32(v.value); },
                 [&](const Prop::SharedInput& v) { w.boolean(v.value); },
                 [&](const Prop::Size& v) { w.u16(v.cols), w.u16(v.rows); },
                 [&](const Prop::Status& v) { write_status(w, v.value); },
                 [&](const Prop::Color& v) { w.u8(v.value); },
                 [&](const Prop::Visible& v) { w.boolean(v.value); },
                 [&](const Prop::Locked& v) { w.boolean(v.value); },
             },
             prop.value);
}

Decoded<Prop> read_prop(Reader& r) {
  switch (QM_TRY_VALUE(r.variant(Prop::kCount))) {
    case 0: {
      auto parent = QM_TRY_VALUE(read_parent(r));
      return Prop::Place{parent, QM_TRY_VALUE(r.f64())};
    }
    case 1: return Prop::Name{QM_TRY_VALUE(r.string())};
    case 2: return Prop::Rect{QM_TRY_VALUE(read_rect(r))};
    case 3: return Prop::Text{QM_TRY_VALUE(r.string())};
    case 4: return Prop::Path{QM_TRY_VALUE(r.string())};
    case 5: return Prop::Command{QM_TRY_VALUE(r.string())};
    case 6: return Prop::Owner{QM_TRY_VALUE(r.u32())};
    case 7: return Prop::SharedInput{QM_TRY_VALUE(r.boolean())};
    case 8: {
      auto cols = QM_TRY_VALUE(r.u16());
      return Prop::Size{cols, QM_TRY_VALUE(r.u16())};
    }
    case 9: return Prop::Status{QM_TRY_VALUE(read_status(r))};
    case 10: return Prop::Color{QM_TRY_VALUE(r.u8())};
    case 11: return Prop::Visible{QM_TRY_VALUE(r.boolean())};
    // The bound on the index leaves only 12 for the default.
    default: return Prop::Locked{QM_TRY_VALUE(r.boolean())};
  }
}

// Removing card 7 from page 1 writes index 2, then 1, then 7: three bytes, the least a change can
// take.
void write_change(Writer& w, const Change& change) {
  w.variant(static_cast<std::uint32_t>(change.index()));
  std::visit(Overload{
                 [&](const Change::Page& c) { w.u64(c.id), w.string(c.name); },
                 [&](const Change::Upsert& c) { w.u64(c.page), write_node(w, c.node); },
                 [&](const Change::Remove& c) { w.u64(c.page), w.u64(c.node); },
                 [&](const Change::Prop& c) { w.u64(c.page), w.u64(c.node), write_prop(w, c.prop); },
             },
             change.value);
}

// Only the form is checked, not whether the page or card exists. When applied, a change other than
// Page is dropped if its page is missing.
Decoded<Change> read_change(Reader& r) {
  switch (QM_TRY_VALUE(r.variant(Change::kCount))) {
    case 0: {
      auto id = QM_TRY_VALUE(r.u64());
      return Change::Page{id, QM_TRY_VALUE(r.string())};
    }
    case 1: {
      auto page = QM_TRY_VALUE(r.u64());
      return Change::Upsert{page, QM_TRY_VALUE(read_node(r))};
    }
    case 2: {
      auto page = QM_TRY_VALUE(r.u64());
      return Change::Remove{page, QM_TRY_VALUE(r.u64())};
    }
    // Index 3 is all that remains. The property follows both ids and brings its own variant index.
    default: {
      auto page = QM_TRY_VALUE(r.u64());
      auto node = QM_TRY_VALUE(r.u64());
      return Change::Prop{page, node, QM_TRY_VALUE(read_prop(r))};
    }
  }
}

void write_changes(Writer& w, std::span<const Change> changes) {
  w.count(changes.size());
  for (const Change& c : changes) write_change(w, c);
}

Decoded<std::vector<Change>> read_changes(Reader& r) {
  // With 10 bytes left at most three changes could fit, so a count of 4 already fails here.
  const std::size_t n = QM_TRY_VALUE(r.count(kMinChangeBytes));
  std::vector<Change> out;
  // A Change in memory is far larger than its smallest encoding, so a large count could still
  // claim much memory. A count of 5000 reserves 1024 places, and the vector grows past that only
  // as changes decode.
  out.reserve(std::min(n, kMaxReserve));
  // One bad change fails the whole list, and those decoded before it are discarded with `out`.
  for (std::size_t i = 0; i < n; ++i) out.push_back(QM_TRY_VALUE(read_change(r)));
  return out;
}

}  // namespace doc::sync
