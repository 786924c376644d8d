// The card commands.
#include "ui/canvas/card_commands.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace ui::canvas {

bool needs_consent(bool launched_here, std::string_view command, const LocalCommands& local) {
  return !launched_here && !local.trusts(command);
}

namespace {

// Decodes one UTF-8 sequence at s[i]: the code point and its length, or
// length 0 when the bytes there are not well-formed UTF-8.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and fail
  // the range tests below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  if (c < 0x80) return {c, 1};
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  // Refuses a stray continuation byte, a lead byte above 0xf4 and a sequence cut off by the end of
  // the text. The length test must precede the loop, which reads the following bytes unchecked.
  if (len == 0 || c > 0xf4 || i + len > s.size()) return {0, 0};
  // The shift leaves the lead byte's payload: 0x1f for two bytes, 0x0f for three, 0x07 for four.
  // For C3 A9 that gives 3, and the loop makes it 3 << 6 | 0x29 = 0xE9.
  char32_t cp = c & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // The smallest code point each length may carry, indexed by length. It rejects overlong forms
  // such as C0 AF, which would decode to "/" (0x2f). Surrogates and values past 0x10ffff are
  // refused along with them.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0, 0};
  return {cp, len};
}

// Characters that draw nothing or reorder what follows them.
bool hides(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0xad || c == 0x34f || c == 0x61c ||
         c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
         c == 0xfeff || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfffb) ||
         // Beyond the Basic Multilingual Plane the interface draws no glyph.
         c > 0xffff;
}

std::string hex_escape(std::string_view prefix, unsigned v, std::string_view suffix) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  // The body runs at least once, so zero still yields a digit. The padding then makes two of it: 0
  // gives "00", 7 gives "07", and 0x202e stays "202e".
  do {
    digits.insert(digits.begin(), kDigits[v & 0xf]);
    v >>= 4;
  } while (v != 0);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return std::string(prefix) + digits + std::string(suffix);
}

}  // namespace

std::string visible_command(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  for (std::size_t i = 0; i < command.size();) {
    const auto [cp, len] = decode_at(command, i);
    // Only one byte is consumed after a failed decode, so a valid character right behind a broken
    // byte is still shown as itself.
    if (len == 0) {
      out += hex_escape("\\x", static_cast<unsigned char>(command[i]), "");
      ++i;
      continue;
    }
    // The backslash is doubled so that a typed "\n" cannot be mistaken for the escape of a real
    // line break. The named escapes must stay ahead of the hides() tests, which also match
    // newline, tab and carriage return and would print them as hex.
    if (cp == '\\') out += "\\\\";
    else if (cp == '\n') out += "\\n\n";
    else if (cp == '\t') out += "\\t";
    else if (cp == '\r') out += "\\r";
    else if (cp < 0x80 && hides(cp)) out += hex_escape("\\x", unsigned(cp), "");
    else if (hides(cp)) out += hex_escape("\\u{", unsigned(cp), "}");
    else out.append(command.substr(i, len));
    i += len;
  }
  return out;
}

Vec2 default_size(doc::Kind k) {
  switch (k) {
    case doc::Kind::Zone: return {1200, 760};
    case doc::Kind::Note: return {320, 220};
    case doc::Kind::Terminal:
    case doc::Kind::Agent: return {720, 440};
    case doc::Kind::File: return {640, 520};
  }
  return {320, 220};
}

// Starts centred on the view, rounded to whole world units, and steps diagonally by 40 units while
// a card other than a zone overlaps. The search ends after 40 steps, 1600 units each way, and the
// last rectangle is returned without a further test, so a crowded page still gets its card.
Rect free_spot(const doc::Page& page, const doc::Camera& cam, const Screen& view, Vec2 size) {
  const Vec2 c = to_world(cam, view, {view.min.x + view.w() / 2, view.min.y + view.h() / 2});
  const Vec2 at{round_half_away(c.x), round_half_away(c.y)};
  Rect r{{at.x - size.x / 2, at.y - size.y / 2}, {at.x + size.x / 2, at.y + size.y / 2}};
  for (int moves = 0; moves < 40; ++moves) {
    const bool blocked = std::any_of(page.nodes.begin(), page.nodes.end(), [&](const doc::Node& n) {
      return n.kind != doc::Kind::Zone && overlaps(n.rect, r);
    });
    if (!blocked) return r;
    r = {{r.min.x + 40, r.min.y + 40}, {r.max.x + 40, r.max.y + 40}};
  }
  return r;
}

Placement place_new(const doc::Page& page, const doc::Camera& cam, const Screen& view, doc::Kind kind) {
  Placement p;
  p.rect = free_spot(page, cam, view, default_size(kind));
  // The parent is the zone under the rectangle's centre, looked up after the free spot is settled,
  // since the search may have moved the card into or out of a zone. A new zone always starts at
  // the top level.
  if (kind != doc::Kind::Zone) p.parent = page.zone_at(centre(p.rect), doc::IdSet{});
  return p;
}

CreatedEvent created_event(doc::Kind kind, std::string_view command) {
  CreatedEvent e;
  for (char c : doc::kind_name(kind)) e.kind.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (kind == doc::Kind::Agent) {
    const auto b = command.find_first_not_of(" \t\n\r\f\v");
    // A blank command leaves an empty word, which matches no tool and is reported as "custom".
    std::string_view word = b == std::string_view::npos ? std::string_view() : command.substr(b);
    word = word.substr(0, word.find_first_of(" \t\n\r\f\v"));
    static constexpr std::string_view kTools[] = {"claude", "codex",  "gemini",       "opencode", "pi",
                                                  "amp",    "cursor-agent", "copilot", "qwen",     "aider"};
    // The whole first word must match, so a tool started by its full path also counts as "custom".
    // Only names from the list enter the event, never the user's own command text.
    const bool known = std::find(std::begin(kTools), std::end(kTools), word) != std::end(kTools);
    e.agent = known ? std::string(word) : std::string("custom");
  }
  return e;
}

std::string owner_name(std::uint32_t peer, std::uint32_t me, std::string_view my_name,
                       const std::optional<std::string>& peer_name) {
  if (peer == me) return std::string(my_name) + " (you)";
  return peer_name ? *peer_name : std::string("offline");
}

// The Desk is passed by value but holds references, so the new id, the card and the selection all
// reach the caller's state.
std::uint64_t add_node(Desk d, doc::Kind kind, const Rect& rect, std::optional<std::uint64_t> parent) {
  const std::uint64_t id = d.next_id++;
  // Counted before the insertion: with two cards of this kind on the page the new one is numbered
  // 3. Names are not unique, because deleting an earlier card lets a number come up again; the id
  // is what identifies a card.
  const auto same = std::count_if(d.page.nodes.begin(), d.page.nodes.end(),
                                   [&](const doc::Node& n) { return n.kind == kind; });
  doc::Node n;
  n.id = id;
  n.name = std::string(doc::kind_name(kind)) + " " + std::to_string(same + 1);
  n.kind = kind;
  n.rect = rect;
  n.owner = d.me;
  n.cols = 80;
  n.rows = 24;
  n.color = static_cast<std::uint8_t>(id % 6);
  d.page.insert_front({std::move(n)}, parent);
  d.selection = {id};
  return id;
}

void delete_selection(Desk d) {
  // The roots are worked out from the selection before it is cleared, and focus is dropped too, as
  // it may name a card that has just gone.
  for (std::uint64_t id : d.page.roots(d.selection)) d.page.remove_subtree(id);
  d.selection.clear();
  d.focused.reset();
}

void copy(const doc::Page& page, std::span<const std::uint64_t> selection, std::vector<doc::Node>& clipboard) {
  const doc::IdSet ids = page.with_descendants(page.roots(selection));
  clipboard.clear();
  // Copies are taken in page order, not selection order. paste() depends on this: it joins a card
  // to its parent only when the parent came earlier in the clipboard.
  for (const auto& n : page.nodes)
    if (ids.contains(n.id)) clipboard.push_back(n);
}

// Builds the new cards first, as one group per pasted root, and inserts the groups afterwards.
// With next_id at 20, a zone 5 holding note 6 becomes zone 20 and note 21 with parent 20, in one
// group, and the selection ends as {20}. The clipboard is left as it was, so pasting twice puts
// both copies at the same offset from the source.
PasteResult paste(Desk d, const std::vector<doc::Node>& clipboard, const LocalCommands& local) {
  PasteResult out;
  doc::IdSet old;
  for (const auto& n : clipboard) old.insert(n.id);
  std::unordered_map<std::uint64_t, std::uint64_t> map;
  std::vector<std::vector<doc::Node>> groups;
  for (const auto& src : clipboard) {
    doc::Node n = src;
    n.id = d.next_id++;
    n.owner = d.me;
    n.rect = {{src.rect.min.x + 32, src.rect.min.y + 32}, {src.rect.max.x + 32, src.rect.max.y + 32}};
    map[src.id] = n.id;
    // Each terminal card lands in exactly one of the two lists; nothing is started here.
    if (doc::is_terminal(n.kind)) (local.trusts(n.command) ? out.to_start : out.to_confirm).push_back(n.id);
    // True when the parent was copied too and already has its new id. The card then joins the
    // latest group, so a subtree's cards must lie together in the clipboard.
    const bool inner = src.parent && old.contains(*src.parent) && map.contains(*src.parent) && !groups.empty();
    if (inner) {
      n.parent = map[*src.parent];
      groups.back().push_back(std::move(n));
    } else {
      // A root stays under its old parent if that card is on this page, and otherwise goes to the
      // top level, as when pasting into another page.
      n.parent = src.parent && d.page.find(*src.parent) ? src.parent : std::nullopt;
      groups.push_back({std::move(n)});
    }
  }
  d.selection.clear();
  // The first card of each group is its root. The ids are read here because the loop below moves
  // the groups away.
  for (const auto& g : groups) d.selection.push_back(g.front().id);
  for (auto& g : groups) {
    const auto parent = g.front().parent;
    d.page.insert_front(std::move(g), parent);
  }
  return out;
}

void restack(doc::Page& page, std::span<const std::uint64_t> selection, bool forward, bool to_end) {
  auto roots = page.roots(selection);
  // Each move acts on the order the previous one left, so the direction of the walk decides how
  // the selected cards end up among themselves. Forward moves take the roots last to first,
  // backward moves first to last.
  if (forward && roots.size() >= 2) std::reverse(roots.begin(), roots.end());
  for (std::uint64_t id : roots) page.restack(id, forward, to_end);
}

std::vector<std::uint64_t> select_all(const doc::Page& page, std::span<const std::uint64_t> selection) {
  // An empty selection, or a first id that is no longer on the page, falls back to the top-level
  // cards.
  const doc::Node* first = selection.empty() ? nullptr : page.find(selection.front());
  return page.siblings(first ? first->parent : std::nullopt);
}

void nudge(doc::Page& page, std::span<const std::uint64_t> selection, Vec2 d) {
  // Being a set, it moves a card once even if its zone is selected as well. The lock is tested per
  // card: a locked zone stays while its unlocked contents move.
  const doc::IdSet ids = page.with_descendants(page.roots(selection));
  for (auto& n : page.nodes)
    if (ids.contains(n.id) && !n.locked)
      n.rect = {{n.rect.min.x + d.x, n.rect.min.y + d.y}, {n.rect.max.x + d.x, n.rect.max.y + d.y}};
}

void escape(const doc::Page& page, std::vector<std::uint64_t>& selection, std::optional<std::uint64_t>& focused) {
  // One press does one step. For a focused card inside a top-level zone, the first press releases
  // the keyboard, the second selects the zone, and the third empties the selection.
  if (std::exchange(focused, std::nullopt)) return;
  const doc::Node* first = selection.empty() ? nullptr : page.find(selection.front());
  if (first && first->parent)
    selection = {*first->parent};
  else
    selection.clear();
}

std::optional<doc::Camera> reveal_target(const doc::Page& page, const doc::Camera& cam, const Screen& view,
                                         std::uint64_t id) {
  const doc::Node* n = page.find(id);
  if (!n) return std::nullopt;
  const Rect shown = visible_world(cam, view);
  // All four edges must be in view; a card that is partly cut off still causes a flight.
  const bool inside = n->rect.min.x >= shown.min.x && n->rect.min.y >= shown.min.y &&
                      n->rect.max.x <= shown.max.x && n->rect.max.y <= shown.max.y;
  if (inside && cam.zoom >= 0.5f) return std::nullopt;
  return fly_target(view, grow(n->rect, 40), 1);
}

namespace {
// The part of the canvas `view` that neither the overview map nor the dock
// covers: what a zoom fits the cards into.
Screen uncovered_area(const Screen& view) {
  // The overview map (its top 96 above the canvas's foot, shown from a
  // width of 640) and the dock (62) cover the bottom strip; 8 of air above.
  const float covered = (view.w() >= 640.0f ? 96.0f : 62.0f) + 8.0f;
  Screen area = view;
  // For a view 800 wide and 600 high the strip is 104, which leaves 496. The area keeps a height
  // of at least 1 even when the view is lower than the strip.
  area.max.y = std::max(view.min.y + 1.0f, view.max.y - covered);
  return area;
}
}  // namespace

std::optional<doc::Camera> zoom_target(const doc::Page& page, const Screen& view,
                                       std::span<const std::uint64_t> selection, bool use_selection) {
  std::optional<Rect> target;
  // If the selection yields no bounds, the target stays empty and the shown cards are used
  // instead.
  if (use_selection) target = selection_bounds(page, selection);
  if (!target) {
    const auto shown = shown_flags(page);
    for (std::size_t i = 0; i < page.nodes.size(); ++i)
      if (shown[i]) target = target ? bounds_union(*target, page.nodes[i].rect) : page.nodes[i].rect;
  }
  if (!target) return std::nullopt;
  return fly_target(uncovered_area(view), *target, 4);
}

}  // namespace ui::canvas
