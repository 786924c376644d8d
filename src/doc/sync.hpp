#pragma once
// Change records: the unit by which copies of the pages stay in step.
//
// A participant diffs each changed page against its last synchronised copy
// (`diff_page`, after `Page::fix_orders`) and sends the changes; the host
// corrects what the sender may not change (`owner_only`, `keep_owner_only`),
// applies them (`apply`) and relays them; everyone applies what arrives
// (`apply_all`). A newcomer gets the whole document as a `snapshot`.
// Nothing here fails: changes naming a page or card that is not there are
// dropped, except a Page change, which creates its page.
//
// The types live in doc::sync and are also reachable as doc::Change etc.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "doc/lib.hpp"

namespace doc::sync {

// One property of a card. The variant index is the wire index and the kind
// of a pending edit; `Path` to `Status` (4 to 9) are owner-only.
struct Prop {
  struct Place {
    std::optional<std::uint64_t> parent;
    double order = 0;
    friend bool operator==(const Place&, const Place&) = default;
  };
  struct Name {
    std::string value;
    friend bool operator==(const Name&, const Name&) = default;
  };
  struct Rect {
    doc::Rect value;
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Path {
    std::string value;
    friend bool operator==(const Path&, const Path&) = default;
  };
  struct Command {
    std::string value;
    friend bool operator==(const Command&, const Command&) = default;
  };
  struct Owner {
    std::uint32_t value = 0;
    friend bool operator==(const Owner&, const Owner&) = default;
  };
  struct SharedInput {
    bool value = false;
    friend bool operator==(const SharedInput&, const SharedInput&) = default;
  };
  struct Size {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  struct Status {
    doc::Status value;
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Color {
    std::uint8_t value = 0;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Visible {
    bool value = true;
    friend bool operator==(const Visible&, const Visible&) = default;
  };
  struct Locked {
    bool value = false;
    friend bool operator==(const Locked&, const Locked&) = default;
  };
  using Value = std::variant<Place, Name, Rect, Text, Path, Command, Owner, SharedInput, Size,
                             Status, Color, Visible, Locked>;
  static constexpr std::uint32_t kCount = std::variant_size_v<Value>;
  // Index of the first and last owner-only variant.
  static constexpr std::size_t kFirstOwnerOnly = 4, kLastOwnerOnly = 9;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  Prop(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  std::size_t index() const { return value.index(); }
  bool is_owner_only() const { return index() >= kFirstOwnerOnly && index() <= kLastOwnerOnly; }

  // Writes the value into the card: Place sets parent and order, Size cols
  // and rows, every other variant its one field (strings are moved in).
  void apply(Node& node) &&;
  void apply(Node& node) const& { Prop(*this).apply(node); }

  friend bool operator==(const Prop&, const Prop&) = default;
};

struct Change {
  // Create the page or rename it.
  struct Page {
    std::uint64_t id = 0;
    std::string name;
    friend bool operator==(const Page&, const Page&) = default;
  };
  // Insert a card or replace it as a whole.
  struct Upsert {
    std::uint64_t page = 0;
    Node node;
    friend bool operator==(const Upsert&, const Upsert&) = default;
  };
  // Delete one card (only that card).
  struct Remove {
    std::uint64_t page = 0;
    std::uint64_t node = 0;
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  // Set one property of a card.
  struct Prop {
    std::uint64_t page = 0;
    std::uint64_t node = 0;
    sync::Prop prop;
    friend bool operator==(const Prop&, const Prop&) = default;
  };
  using Value = std::variant<Page, Upsert, Remove, Prop>;
  static constexpr std::uint32_t kCount = std::variant_size_v<Value>;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  Change(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  std::size_t index() const { return value.index(); }
  // The page the change is about (a Page change's own id).
  std::uint64_t page_id() const;

  friend bool operator==(const Change&, const Change&) = default;
};

// The largest text (a page's name; a card's name, text, path or command)
// that travels between computers: the bound of a file card's file. A larger
// one would slow every frame of everyone who holds it.
inline constexpr std::size_t kMaxTextBytes = 4194304;
// Cuts every text the change carries to at most kMaxTextBytes, at a UTF-8
// character boundary (a character is never split). True when anything was
// cut.
bool cut_texts(Change& change);

// Appends to `out`, in a fixed order (Place, Size, Name, Rect, Text, Path,
// Command, Owner, SharedInput, Status, Color, Visible, Locked), each property
// whose value in `next` differs from `prev`, carrying `next`'s value. Orders
// and coordinates compare by IEEE equality, so a NaN always differs. Neither
// id nor kind is compared.
void prop_diff(const Node& prev, const Node& next, std::vector<Prop>& out);

// Appends the changes that turn `prev` into `next`, all carrying next's id:
// a Page change when the name differs; then property changes for cards in
// both and Upserts for new cards, in next's list order; Removes for vanished
// cards last. Pages whose card ids are unchanged in number and order take a
// shortcut without maps.
void diff_page(const Page& prev, const Page& next, std::vector<Change>& out);

// A Page change per page, each followed by an Upsert per card in list order.
// Cameras are not part of it.
std::vector<Change> snapshot(std::span<const doc::Page> pages);

// Applies one change. Returns the id of a page that now needs
// `Page::resort` (after an Upsert, or a Place property), or none.
std::optional<std::uint64_t> apply(std::vector<doc::Page>& pages, Change change);

// Applies a received batch in one pass: cards are found through per-page
// maps, removals take effect at the end of the batch (so Remove X then
// Upsert X keeps X), and each page that got an Upsert or a Place is resorted.
void apply_all(std::vector<doc::Page>& pages, std::vector<Change> changes);

// The same variant as `prop` carrying the card's current value.
Prop current(const Node& node, const Prop& prop);

// For an owner-only property, the same variant carrying the card's current
// value; none for the others. The host sends it back in place of a change
// that the sender may not make.
std::optional<Prop> owner_only(const Node& node, const Prop& prop);

// Copies the owner-only fields (path, command, owner, shared_input, cols,
// rows, status) from `stored` into `incoming`.
void keep_owner_only(Node& incoming, const Node& stored);

}  // namespace doc::sync

namespace doc {
using sync::apply;
using sync::apply_all;
using sync::Change;
using sync::diff_page;
using sync::keep_owner_only;
using sync::owner_only;
using sync::Prop;
using sync::prop_diff;
using sync::snapshot;
}  // namespace doc
