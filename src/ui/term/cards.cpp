/*
 * Connects the canvas to the terminals: the canvas calls the closures built here to paint a body,
 * hit-test the start button, select text and scroll. Each closure looks its card up in the shared
 * terminal map by id at call time, so a card without a terminal is handled there. Painting and
 * hit-testing take the button from the same label and geometry helpers. The closures hold
 * references, so the map, focus and selection must outlive them.
 */
#include "ui/term/cards.hpp"

#include <SDL.h>

#include "ui/kit/theme.hpp"

namespace ui::terminal {

std::string sdl_clipboard_text() {
  char* t = SDL_GetClipboardText();
  if (!t) return {};
  std::string out(t);
  // SDL allocated the text, so it is copied first and then released with SDL's own free.
  SDL_free(t);
  return out;
}

void sdl_set_clipboard(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

// The views returned point at string literals, so they stay valid after the call. A terminal that
// exists but was never launched still reads "Start".
std::optional<std::string_view> start_label(const Terms& terms, const doc::Node& card, std::uint32_t me) {
  if (card.owner != me || !doc::is_terminal(card.kind)) return std::nullopt;
  auto it = terms.find(card.id);
  if (it == terms.end()) return "Start";
  if (it->second.running()) return std::nullopt;
  return it->second.launch ? "Restart" : "Start";
}

std::function<bool(const doc::Node&, const canvas::Screen& r, float zoom, canvas::Vec2 p)>
start_button_hook(Terms& terms, std::uint32_t me) {
  // The peer id is copied while the map is referenced, so a hook built before the id changes keeps
  // the old one.
  return [&terms, me](const doc::Node& card, const canvas::Screen& r, float zoom, canvas::Vec2 p) {
    const auto label = start_label(terms, card, me);
    if (!label) return false;
    const auto b = start_button({r.min.x, r.min.y}, {r.max.x, r.max.y}, zoom, *label);
    return b && b->contains({p.x, p.y});
  };
}

std::function<bool(std::uint64_t, canvas::Vec2, float, canvas::Vec2, bool)> select_hook(
    Terms& terms, std::optional<TermSelection>& selection) {
  return [&terms, &selection](std::uint64_t card, canvas::Vec2 origin, float zoom, canvas::Vec2 p, bool start) {
    auto it = terms.find(card);
    if (it == terms.end()) return false;
    const ::term::Screen& s = it->second.parser.screen();
    const CellPos c = cell_at(s.rows, s.cols, {origin.x, origin.y}, zoom, {p.x, p.y});
    if (start) {
      selection = TermSelection{card, c, c};
    } else {
      // A drag moves the head only if the selection began on this card; otherwise it is refused
      // and the selection stays as it was.
      if (!selection || selection->card != card) return false;
      selection->head = c;
    }
    return true;
  };
}

canvas::TerminalBodyPainter body_painter(Terms& terms, const std::optional<std::uint64_t>& focused,
                                         const std::optional<TermSelection>& selection, std::uint32_t me) {
  return [&terms, &focused, &selection, me](ImDrawList* dl, const doc::Node& card, const canvas::Screen& body,
                                            float z) {
    Placement at;
    // The body begins one scaled header below the card's top, so the header is added back: at zoom
    // 2 the card's top is 2 * kHeader above the body's.
    at.card_min = {body.min.x, body.min.y - kHeader * z};
    at.card_max = {body.max.x, body.max.y};
    at.zoom = z;
    at.focused = focused == card.id;
    // Declared outside the condition because the placement keeps a pointer to it until the screen
    // is painted.
    Selection sel;
    if (selection && selection->card == card.id) {
      sel = {selection->anchor, selection->head};
      at.selection = &sel;
    }
    const Colors colors = colors_from(theme::tok::PALETTE);
    auto it = terms.find(card.id);
    paint_screen(dl, at, it == terms.end() ? nullptr : &it->second.parser.screen(), colors);
    if (const auto label = start_label(terms, card, me))
      if (const auto b = start_button(at.card_min, at.card_max, z, *label)) paint_start_button(dl, *b, *label, z, colors);
  };
}

std::function<void(const doc::Node&, int lines)> scroll_hook(Terms& terms) {
  return [&terms](const doc::Node& card, int lines) {
    auto it = terms.find(card.id);
    if (it == terms.end()) return;
    ::term::Emulator& e = it->second.parser;
    // Widened to a signed type before adding, so offset 2 with -5 lines gives -3 instead of
    // wrapping round.
    e.set_scroll_offset(std::int64_t(e.scroll_offset()) + lines);
  };
}

std::optional<CellPos> cell_under(Terms& terms, std::uint64_t card, ImVec2 card_min, float zoom, ImVec2 p) {
  auto it = terms.find(card);
  if (it == terms.end()) return std::nullopt;
  const ::term::Screen& s = it->second.parser.screen();
  return cell_at(s.rows, s.cols, {card_min.x + kBodyInset * zoom, card_min.y + kHeader * zoom}, zoom, p);
}

}  // namespace ui::terminal
