#include "ui/term/cards.hpp"

#include <SDL.h>

#include "ui/theme.hpp"

namespace ui::terminal {

std::string sdl_clipboard_text() {
  char* t = SDL_GetClipboardText();
  if (!t) return {};
  std::string out(t);
  SDL_free(t);
  return out;
}

void sdl_set_clipboard(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

canvas::TerminalBodyPainter body_painter(Terms& terms, const std::optional<std::uint64_t>& focused,
                                         const std::optional<TermSelection>& selection) {
  return [&terms, &focused, &selection](ImDrawList* dl, const doc::Node& card, const canvas::Screen& body, float z) {
    Placement at;
    at.card_min = {body.min.x, body.min.y - kHeader * z};
    at.card_max = {body.max.x, body.max.y};
    at.zoom = z;
    at.focused = focused == card.id;
    Selection sel;
    if (selection && selection->card == card.id) {
      sel = {selection->anchor, selection->head};
      at.selection = &sel;
    }
    const Colors colors = colors_from(theme::tok::PALETTE);
    auto it = terms.find(card.id);
    paint_screen(dl, at, it == terms.end() ? nullptr : &it->second.parser.screen(), colors);
  };
}

std::function<void(const doc::Node&, int lines)> scroll_hook(Terms& terms) {
  return [&terms](const doc::Node& card, int lines) {
    auto it = terms.find(card.id);
    if (it == terms.end()) return;
    ::term::Emulator& e = it->second.parser;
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
