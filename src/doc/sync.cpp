#include "doc/sync.hpp"

#include <algorithm>
#include <bit>

#include "doc/overload.hpp"

#include "doc/index.hpp"

namespace doc::sync {

using detail::IdIndex;

namespace {

using detail::Overload;

doc::Page* find_page(std::vector<doc::Page>& pages, std::uint64_t id) {
  for (auto& p : pages)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

namespace {

bool cut_text(std::string& s) {
  if (s.size() <= kMaxTextBytes) return false;
  std::size_t end = kMaxTextBytes;
  // Back to the first byte of the character the bound falls in.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
  s.resize(end);
  s.shrink_to_fit();
  return true;
}

}  // namespace

bool cut_texts(Change& change) {
  return std::visit(Overload{
                        [](Change::Page& p) { return cut_text(p.name); },
                        [](Change::Upsert& u) {
                          bool cut = cut_text(u.node.name);
                          cut |= cut_text(u.node.text);
                          cut |= cut_text(u.node.path);
                          cut |= cut_text(u.node.command);
                          return cut;
                        },
                        [](Change::Remove&) { return false; },
                        [](Change::Prop& pc) {
                          return std::visit(Overload{
                                                [](Prop::Name& v) { return cut_text(v.value); },
                                                [](Prop::Text& v) { return cut_text(v.value); },
                                                [](Prop::Path& v) { return cut_text(v.value); },
                                                [](Prop::Command& v) { return cut_text(v.value); },
                                                [](auto&) { return false; },
                                            },
                                            pc.prop.value);
                        },
                    },
                    change.value);
}

void Prop::apply(Node& node) && {
  std::visit(Overload{
                 [&](Place& v) { node.parent = v.parent, node.order = v.order; },
                 [&](Name& v) { node.name = std::move(v.value); },
                 [&](Rect& v) { node.rect = v.value; },
                 [&](Text& v) { node.text = std::move(v.value); },
                 [&](Path& v) { node.path = std::move(v.value); },
                 [&](Command& v) { node.command = std::move(v.value); },
                 [&](Owner& v) { node.owner = v.value; },
                 [&](SharedInput& v) { node.shared_input = v.value; },
                 [&](Size& v) { node.cols = v.cols, node.rows = v.rows; },
                 [&](Status& v) { node.status = v.value; },
                 [&](Color& v) { node.color = v.value; },
                 [&](Visible& v) { node.visible = v.value; },
                 [&](Locked& v) { node.locked = v.value; },
             },
             value);
}

std::uint64_t Change::page_id() const {
  return std::visit(Overload{
                        [](const Page& c) { return c.id; },
                        [](const auto& c) { return c.page; },
                    },
                    value);
}

void prop_diff(const Node& prev, const Node& next, std::vector<Prop>& out) {
  if (prev.parent != next.parent || !(prev.order == next.order))
    out.push_back(Prop::Place{next.parent, next.order});
  if (prev.cols != next.cols || prev.rows != next.rows)
    out.push_back(Prop::Size{next.cols, next.rows});
  if (prev.name != next.name) out.push_back(Prop::Name{next.name});
  if (!(prev.rect == next.rect)) out.push_back(Prop::Rect{next.rect});
  if (prev.text != next.text) out.push_back(Prop::Text{next.text});
  if (prev.path != next.path) out.push_back(Prop::Path{next.path});
  if (prev.command != next.command) out.push_back(Prop::Command{next.command});
  if (prev.owner != next.owner) out.push_back(Prop::Owner{next.owner});
  if (prev.shared_input != next.shared_input) out.push_back(Prop::SharedInput{next.shared_input});
  if (!(prev.status == next.status)) out.push_back(Prop::Status{next.status});
  if (prev.color != next.color) out.push_back(Prop::Color{next.color});
  if (prev.visible != next.visible) out.push_back(Prop::Visible{next.visible});
  if (prev.locked != next.locked) out.push_back(Prop::Locked{next.locked});
}

namespace {

void append_props(std::uint64_t page, const Node& prev, const Node& next,
                  std::vector<Prop>& scratch, std::vector<Change>& out) {
  scratch.clear();
  prop_diff(prev, next, scratch);
  for (Prop& p : scratch) out.push_back(Change::Prop{page, next.id, std::move(p)});
}

// Whether no id repeats within `ids`, in linear time and memory that stays
// in the cache: a bitmap of hashed ids finds the few ids that may repeat, and
// only those are compared exactly. (Chosen ids can make every id a suspect;
// then this sorts them all, which is still correct.)
bool unique_ids(std::span<const std::uint64_t> ids) {
  if (ids.size() < 2) return true;
  const std::size_t bits = std::bit_ceil(ids.size() * 32);
  const int shift = 64 - std::countr_zero(bits);
  std::vector<std::uint64_t> seen(bits / 64), twice(bits / 64);
  auto slot = [&](std::uint64_t id) { return std::size_t((id * 0x9E3779B97F4A7C15ull) >> shift); };
  bool suspects = false;
  for (std::uint64_t id : ids) {
    const std::size_t b = slot(id);
    const std::uint64_t bit = std::uint64_t(1) << (b % 64);
    if (seen[b / 64] & bit) {
      twice[b / 64] |= bit;
      suspects = true;
    }
    seen[b / 64] |= bit;
  }
  if (!suspects) return true;
  std::vector<std::uint64_t> maybe;
  for (std::uint64_t id : ids) {
    const std::size_t b = slot(id);
    if (twice[b / 64] & (std::uint64_t(1) << (b % 64))) maybe.push_back(id);
  }
  std::sort(maybe.begin(), maybe.end());
  return std::adjacent_find(maybe.begin(), maybe.end()) == maybe.end();
}

// The diff when the two lists differ only in one stretch, in one pass over
// the cards: those before and after the stretch pair up by position, and
// only the stretch is looked up by id. Lists with the same ids in the same
// order pair up by position throughout. Anything else gives what the lookup
// of every card would give, provided neither list repeats an id (checked
// here): a card of either stretch cannot then pair with a card outside the
// other stretch. False, with `out` as it was, when the stretch is too much of
// the page for this to pay or an id repeats.
bool diff_stretch(std::uint64_t page, std::span<const Node> prev, std::span<const Node> next,
                  std::vector<Prop>& scratch, std::vector<Change>& out) {
  const std::size_t start = out.size();
  const std::size_t shorter = std::min(prev.size(), next.size());
  // The cards before and after the stretch, compared while their ids are
  // read: the page is walked once. Their ids are kept for the check of
  // repeats, the changed cards after the stretch for their place in `out`.
  std::vector<std::uint64_t> ids;
  ids.reserve(shorter);
  std::size_t head = 0;
  for (; head < shorter && prev[head].id == next[head].id; ++head) {
    ids.push_back(next[head].id);
    if (!(prev[head] == next[head])) append_props(page, prev[head], next[head], scratch, out);
  }
  if (head == prev.size() && head == next.size()) return true;
  std::size_t tail = 0;
  std::vector<std::size_t> changed_after;  // places in next, last first
  for (; tail < shorter - head; ++tail) {
    const Node &before = prev[prev.size() - 1 - tail], &now = next[next.size() - 1 - tail];
    if (before.id != now.id) break;
    ids.push_back(now.id);
    if (!(before == now)) changed_after.push_back(next.size() - 1 - tail);
  }
  const std::size_t old_mid = prev.size() - head - tail, new_mid = next.size() - head - tail;
  auto give_up = [&] {
    out.erase(out.begin() + std::ptrdiff_t(start), out.end());
    return false;
  };
  if ((old_mid + new_mid) * 4 > prev.size() + next.size()) return give_up();
  // Neither list repeats an id: the ids around the stretch (the same in
  // both) with each list's own stretch.
  const std::size_t around = ids.size();
  for (std::size_t i = head; i < head + old_mid; ++i) ids.push_back(prev[i].id);
  if (!unique_ids(ids)) return give_up();
  ids.resize(around);
  for (std::size_t i = head; i < head + new_mid; ++i) ids.push_back(next[i].id);
  if (!unique_ids(ids)) return give_up();

  IdIndex old_at(old_mid);
  for (std::size_t i = head; i < head + old_mid; ++i) old_at.assign(prev[i].id, static_cast<std::uint32_t>(i));
  IdIndex new_ids(new_mid);
  for (std::size_t i = head; i < head + new_mid; ++i) {
    const Node& node = next[i];
    new_ids.insert(node.id, 0);
    const std::uint32_t at = old_at.find(node.id);
    if (at == IdIndex::kNone)
      out.push_back(Change::Upsert{page, node});
    else if (!(prev[at] == node))
      append_props(page, prev[at], node, scratch, out);
  }
  for (auto it = changed_after.rbegin(); it != changed_after.rend(); ++it)
    append_props(page, prev[*it - new_mid + old_mid], next[*it], scratch, out);
  for (std::size_t i = head; i < head + old_mid; ++i)
    if (!new_ids.contains(prev[i].id)) out.push_back(Change::Remove{page, prev[i].id});
  return true;
}

}  // namespace

void diff_page(const doc::Page& prev, const doc::Page& next, std::vector<Change>& out) {
  const std::uint64_t page = next.id;
  if (prev.name != next.name) out.push_back(Change::Page{page, next.name});
  std::vector<Prop> scratch;
  // The same ids in the same order, or a few cards added, removed or moved
  // within one stretch: the common cases of an edit, without tables of the
  // whole page.
  if (diff_stretch(page, prev.nodes, next.nodes, scratch, out)) return;

  // Of two old cards with one id, the later wins.
  IdIndex old_at(prev.nodes.size());
  for (std::size_t i = 0; i < prev.nodes.size(); ++i)
    old_at.assign(prev.nodes[i].id, static_cast<std::uint32_t>(i));
  IdIndex new_ids(next.nodes.size());
  for (const Node& node : next.nodes) {
    new_ids.insert(node.id, 0);
    std::uint32_t at = old_at.find(node.id);
    if (at == IdIndex::kNone)
      out.push_back(Change::Upsert{page, node});
    else if (!(prev.nodes[at] == node))
      append_props(page, prev.nodes[at], node, scratch, out);
  }
  for (const Node& node : prev.nodes)
    if (!new_ids.contains(node.id)) out.push_back(Change::Remove{page, node.id});
}

std::vector<Change> snapshot(std::span<const doc::Page> pages) {
  std::vector<Change> out;
  std::size_t total = 0;
  for (const auto& p : pages) total += 1 + p.nodes.size();
  out.reserve(total);
  for (const auto& p : pages) {
    out.push_back(Change::Page{p.id, p.name});
    for (const Node& node : p.nodes) out.push_back(Change::Upsert{p.id, node});
  }
  return out;
}

std::optional<std::uint64_t> apply(std::vector<doc::Page>& pages, Change change) {
  if (auto* c = std::get_if<Change::Page>(&change.value)) {
    if (auto* page = find_page(pages, c->id)) {
      page->name = std::move(c->name);
    } else {
      doc::Page created;
      created.id = c->id;
      created.name = std::move(c->name);
      pages.push_back(std::move(created));
    }
    return std::nullopt;
  }
  doc::Page* page = find_page(pages, change.page_id());
  if (!page) return std::nullopt;
  ++page->revision;
  return std::visit(
      Overload{
          [](Change::Page&) -> std::optional<std::uint64_t> { return std::nullopt; },
          [&](Change::Upsert& c) -> std::optional<std::uint64_t> {
            if (Node* node = page->find(c.node.id))
              *node = std::move(c.node);
            else
              page->nodes.push_back(std::move(c.node));
            return page->id;
          },
          [&](Change::Remove& c) -> std::optional<std::uint64_t> {
            std::erase_if(page->nodes, [&](const Node& n) { return n.id == c.node; });
            return std::nullopt;
          },
          [&](Change::Prop& c) -> std::optional<std::uint64_t> {
            Node* node = page->find(c.node);
            if (!node) return std::nullopt;
            bool place = std::holds_alternative<Prop::Place>(c.prop.value);
            std::move(c.prop).apply(*node);
            if (place) return page->id;
            return std::nullopt;
          },
      },
      change.value);
}

void apply_all(std::vector<doc::Page>& pages, std::vector<Change> changes) {
  // What the batch keeps per page, by the page's index in `pages`.
  struct PageState {
    std::optional<IdIndex> position;  // card id -> list position, built on first touch
    IdSet removed;                    // card ids pending removal
    bool resort = false;
  };
  std::vector<PageState> states(pages.size());
  // Cards the batch may add per page id, so that a page's list and position
  // map take their size once (a snapshot adds every card of a page).
  std::vector<std::pair<std::uint64_t, std::size_t>> upserts;
  for (const Change& change : changes)
    if (const auto* c = std::get_if<Change::Upsert>(&change.value)) {
      auto it = std::find_if(upserts.begin(), upserts.end(), [&](const auto& u) { return u.first == c->page; });
      if (it == upserts.end()) upserts.emplace_back(c->page, 1);
      else ++it->second;
    }
  auto upserts_for = [&](std::uint64_t page) -> std::size_t {
    auto it = std::find_if(upserts.begin(), upserts.end(), [&](const auto& u) { return u.first == page; });
    return it == upserts.end() ? 0 : it->second;
  };

  for (Change& change : changes) {
    const std::uint64_t page_id = change.page_id();
    auto it = std::find_if(pages.begin(), pages.end(),
                           [&](const doc::Page& p) { return p.id == page_id; });
    if (it == pages.end() || std::holds_alternative<Change::Page>(change.value)) {
      // Creates or renames the page; any other change for a missing page drops.
      if (it == pages.end() && !std::holds_alternative<Change::Page>(change.value)) continue;
      apply(pages, std::move(change));
      states.resize(pages.size());
      continue;
    }
    doc::Page& page = *it;
    ++page.revision;
    PageState& state = states[static_cast<std::size_t>(it - pages.begin())];
    if (!state.position) {
      const std::size_t adding = upserts_for(page.id);
      page.nodes.reserve(page.nodes.size() + adding);
      state.position.emplace(IdIndex::first_positions(page.nodes, adding));
    }
    IdIndex& position = *state.position;

    if (auto* c = std::get_if<Change::Upsert>(&change.value)) {
      state.resort = true;
      state.removed.erase(c->node.id);
      std::uint32_t at = position.find(c->node.id);
      if (at != IdIndex::kNone) {
        page.nodes[at] = std::move(c->node);
      } else {
        position.assign(c->node.id, static_cast<std::uint32_t>(page.nodes.size()));
        page.nodes.push_back(std::move(c->node));
      }
    } else if (auto* c = std::get_if<Change::Remove>(&change.value)) {
      state.removed.insert(c->node);
    } else if (auto* c = std::get_if<Change::Prop>(&change.value)) {
      std::uint32_t at = position.find(c->node);
      if (at == IdIndex::kNone) continue;
      if (std::holds_alternative<Prop::Place>(c->prop.value)) state.resort = true;
      std::move(c->prop).apply(page.nodes[at]);
    }
  }

  for (std::size_t i = 0; i < pages.size(); ++i) {
    PageState& state = states[i];
    if (!state.removed.empty())
      std::erase_if(pages[i].nodes, [&](const Node& n) { return state.removed.contains(n.id); });
    if (state.resort) pages[i].resort();
  }
}

Prop current(const Node& node, const Prop& prop) {
  return std::visit(Overload{
                        [&](const Prop::Place&) -> Prop { return Prop::Place{node.parent, node.order}; },
                        [&](const Prop::Name&) -> Prop { return Prop::Name{node.name}; },
                        [&](const Prop::Rect&) -> Prop { return Prop::Rect{node.rect}; },
                        [&](const Prop::Text&) -> Prop { return Prop::Text{node.text}; },
                        [&](const Prop::Path&) -> Prop { return Prop::Path{node.path}; },
                        [&](const Prop::Command&) -> Prop { return Prop::Command{node.command}; },
                        [&](const Prop::Owner&) -> Prop { return Prop::Owner{node.owner}; },
                        [&](const Prop::SharedInput&) -> Prop { return Prop::SharedInput{node.shared_input}; },
                        [&](const Prop::Size&) -> Prop { return Prop::Size{node.cols, node.rows}; },
                        [&](const Prop::Status&) -> Prop { return Prop::Status{node.status}; },
                        [&](const Prop::Color&) -> Prop { return Prop::Color{node.color}; },
                        [&](const Prop::Visible&) -> Prop { return Prop::Visible{node.visible}; },
                        [&](const Prop::Locked&) -> Prop { return Prop::Locked{node.locked}; },
                    },
                    prop.value);
}

std::optional<Prop> owner_only(const Node& node, const Prop& prop) {
  if (!prop.is_owner_only()) return std::nullopt;
  return current(node, prop);
}

void keep_owner_only(Node& incoming, const Node& stored) {
  incoming.path = stored.path;
  incoming.command = stored.command;
  incoming.owner = stored.owner;
  incoming.shared_input = stored.shared_input;
  incoming.cols = stored.cols;
  incoming.rows = stored.rows;
  incoming.status = stored.status;
}

}  // namespace doc::sync
