// Painting of the central canvas and its cards.
#include "ui/canvas/paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ui/avatar/paint.hpp"
#include "ui/canvas/card.hpp"
#include "ui/canvas/text_rows.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/paint.hpp"
#include "ui/kit/theme.hpp"

namespace ui::canvas {

namespace {

// Paints one frame of the canvas into an ImGui draw list, rebuilding everything from the page, the
// camera and the facts passed in. paint_canvas converts page rectangles to screen ones and draws
// in layers: background, dots, zones and cards in one pass, zone tabs, snap guides, then the
// rubber band. Cards tall enough go through paint_card, which lays down shadow, fill and header
// before passing the body to the note painter, the file painter or the terminal hook. Later draws
// cover earlier ones, so the order of calls is the stacking order.
ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

// Past this many cards in view the grid is drawn whole: finding the hidden
// dots would cost more than drawing them.
constexpr std::size_t kMaxBodiesHidingDots = 512;

// Falls back to ImGui's current font when the theme has none for this family and size, so callers
// use the result without a null check.
ImFont* face(theme::Family f, float size) {
  if (ImFont* fnt = theme::font(f, size)) return fnt;
  return ImGui::GetFont();
}

ImU32 tone(const paint::Tones& t, ChipTone c) {
  switch (c) {
    case ChipTone::Accent: return t.accent;
    case ChipTone::Green: return t.green;
    case ChipTone::Red: return t.red;
    case ChipTone::Amber: return t.amber;
    case ChipTone::Faint: break;
  }
  return t.text_faint;
}

// An agent's icon depends on its command, the other kinds have a fixed one. A zone would get the
// dashed square, but paint_canvas draws zones itself and does not send them here.
icons::Icon card_icon(const doc::Node& n) {
  switch (n.kind) {
    case doc::Kind::Note: return icons::Icon::StickyNote;
    case doc::Kind::Terminal: return icons::Icon::SquareTerminal;
    case doc::Kind::File: return icons::Icon::FileCode;
    case doc::Kind::Agent: return icons::for_agent(n.command);
    case doc::Kind::Zone: break;
  }
  return icons::Icon::SquareDashed;
}

// Lines of a text as byte ranges, a trailing carriage return dropped.
template <class Fn>
void for_lines(std::string_view text, std::size_t max_lines, Fn&& fn) {
  std::size_t start = 0, n = 0;
  // The test is <= so that text ending in a newline still yields its last, empty line: "a\n" gives
  // "a" and then "" with start equal to the size. Empty text gives one empty line.
  while (n < max_lines && start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(n, line);
    ++n;
    if (last) break;
    start = end + 1;
  }
}

void paint_header(ImDrawList* dl, const doc::Node& card, const Screen& r, float z, const CardFacts& facts,
                  const paint::Tones& t) {
  const float hb = r.min.y + kHeader * z;
  // Under 14 pixels of height the header is left out, yet paint_card still starts the body below
  // the same strip, so the body does not jump when the header disappears.
  if (kHeader * z < 14) return;
  const float cy = (r.min.y + hb) / 2;
  // The icon follows the zoom only between 10 and 22 pixels: 15 at zoom 1, but 22 rather than 30
  // at zoom 2. The title then starts from the clamped size, not from the scaled one.
  const float s = std::clamp(15 * z, 10.0f, 22.0f);
  const float ix = r.min.x + 14 * z;
  icons::paint_sized(dl, {ix, cy - s / 2}, {ix + s, cy + s / 2}, card_icon(card), t.text_quiet, s);
  const float title = font_size(std::min(13 * z, 24.0f));
  float x = ix + s + 8 * z;
  float title_right = x;
  if (!card.name.empty()) {
    ImFont* f = face(theme::Family::Medium, title);
    const ImVec2 ts = theme::text_extent(f, title, card.name);
    theme::note_text(f, card.name);
    theme::add_text(dl, f, title, {x, cy - ts.y / 2}, t.foreground, card.name);
    title_right = x + ts.x;
  }
  // With a title of 7 or less only the icon, the name and the owner mark remain; subtitle,
  // shared-input icon and status chip are dropped.
  const bool words = title > 7;
  if (words) {
    std::string sub;
    if (doc::is_terminal(card.kind)) sub = short_path(card.path, std::getenv("HOME"));
    else if (card.kind == doc::Kind::File) sub = file_folder(card.path);
    if (!sub.empty()) {
      const float ss = font_size(0.9f * title);
      ImFont* f = face(theme::Family::Proportional, ss);
      // A huge maximum width and a wrap width of 0 make ImGui measure the text as one unbroken
      // line.
      const ImVec2 ts = f->CalcTextSizeA(ss, 1e9f, 0, sub.data(), sub.data() + sub.size());
      theme::note_text(f, sub);
      dl->AddText(f, ss, {title_right + 8 * z, cy - ts.y / 2}, t.text_faint, sub.data(), sub.data() + sub.size());
    }
  }
  // Right side, laid out leftwards.
  float rx = r.max.x - 14 * z;
  if (facts.owner_other) {
    const ImVec2 c{rx - 8 * z, cy};
    // The owner's face when present; a grey dot for an owner who left.
    if (facts.owner_present && !facts.owner_face.empty())
      avatar::paint(dl, facts.owner_face, c.x, c.y, 8 * z);
    else
      dl->AddCircleFilled(c, 6 * z, t.text_faint);
    rx = c.x - 16 * z;
  }
  if (words && doc::is_terminal(card.kind) && card.shared_input) {
    const float side = 14 * z;
    icons::paint_sized(dl, {rx - side, cy - side / 2}, {rx, cy + side / 2}, icons::Icon::Users, t.text_quiet, side);
    rx -= 22 * z;
  }
  if (words) {
    if (auto chip = status_chip(card, facts.owner_present, facts.active)) {
      const float cs = font_size(0.88f * title);
      ImFont* f = face(theme::Family::Proportional, cs);
      const char* b = chip->label.data();
      const char* e = b + chip->label.size();
      const ImVec2 ts = f->CalcTextSizeA(cs, 1e9f, 0, b, e);
      dl->AddText(f, cs, {rx - ts.x, cy - ts.y / 2}, t.text_quiet, b, e);
      dl->AddCircleFilled({rx - ts.x - 8 * z, cy}, 3 * z, tone(t, chip->tone));
    }
  }
}

void paint_note_body(ImDrawList* dl, const doc::Node& card, const Screen& r, float z, float hb,
                     const paint::Tones& t) {
  // Below a zoom of about 0.21 the text would be under 3 pixels, so the body stays blank.
  if (14 * z < 3) return;
  const float size = font_size(14 * z);
  const float p = std::round(16 * z);
  ImFont* f = face(theme::Family::Proportional, size);
  const ImVec4 clip{r.min.x, hb, r.max.x, r.max.y};
  const ImVec2 at{r.min.x + p, hb + std::round(8 * z)};
  const float wrap = note_wrap_width(r.w(), z);
  std::string_view text = card.text;
  ImU32 colour = t.foreground;
  if (text.empty()) {
    text = "Write something\xE2\x80\xA6";
    colour = t.text_faint;
  } else {
    // At most 4000 characters are laid out.
    std::size_t end = 0, chars = 0;
    // Counts characters but cuts at a byte offset. UTF-8 continuation bytes have the top bits 10,
    // and the inner loop swallows them with their lead byte, so the cut never splits a character:
    // a two-byte letter moves end by 2 and chars by 1.
    while (end < text.size() && chars < 4000) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      ++chars;
    }
    text = text.substr(0, end);
  }
  theme::note_text(f, text);
  // The same rows as the in-place editor shows.
  paint_text_rows(dl, *f, size, at, colour, text, text_rows(*f, size, text, wrap), note_line_height(size), clip);
}

void paint_file_body(ImDrawList* dl, const doc::Node& card, const Screen& r, float z, float hb,
                     const paint::Tones& t, const FileColourer* colourer) {
  if (card.text.empty()) return;
  const float line_h = 17.55f * z;
  // Counts the lines that fit plus one for a partly visible last line, up to 400. At zoom 1 a body
  // 351 pixels high gives 351 / 17.55 = 20, plus 1. The max with 0 keeps a negative height from
  // being converted to an unsigned count.
  const std::size_t n = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(0.0f, std::floor((r.max.y - hb) / line_h))) + 1, 400);
  const float left = r.min.x + std::round(16 * z), top = hb + std::round(8 * z);
  // The clip is intersected with the caller's and must be popped once at the end. The early
  // returns further down leave only the lambdas, so the pop is still reached.
  dl->PushClipRect({r.min.x, hb}, {r.max.x, r.max.y}, true);
  // Below a zoom of about 0.31 the text is too small to read, so each line becomes a bar of half
  // the line height, as wide as its text.
  if (13 * z < 4) {
    const ImU32 bar = paint::fade(t.text_quiet, 0.25f);
    for_lines(card.text, n, [&](std::size_t i, std::string_view line) {
      std::size_t e = line.find_last_not_of(" \t");
      if (e == std::string_view::npos) return;
      // The bar runs from the first to the last non-blank byte: four spaces, "foo" and two spaces
      // give e = 7 and lead = 4, a bar 3 columns wide. Only the first 120 columns count.
      e = std::min<std::size_t>(e + 1, 120);
      // Limiting lead to e keeps the unsigned e - lead from wrapping when the indent is longer
      // than 120; the bar is then one column wide.
      const std::size_t lead = std::min(line.find_first_not_of(" \t"), e);
      const float x0 = left + float(lead) * 8.034f * z;
      const float y0 = top + float(i) * line_h;
      dl->AddRectFilled({x0, y0}, {x0 + float(std::max<std::size_t>(e - lead, 1)) * 8.034f * z, y0 + line_h / 2}, bar);
    });
  } else {
    const float size = font_size(13 * z);
    const float lh = 1.45f * size;
    ImFont* f = face(theme::Family::Monospace, size);
    // The visible lines, joined, are what gets coloured (cached by the adapter).
    std::size_t cut = 0;
    for_lines(card.text, n, [&](std::size_t, std::string_view line) {
      // Each line is a view into card.text, so the pointer difference is its offset there. The
      // last call leaves cut at the end of the last visible line.
      cut = static_cast<std::size_t>(line.data() - card.text.data()) + line.size();
    });
    const std::string_view shown(card.text.data(), cut);
    theme::note_text(f, shown);
    // The spans are borrowed through a pointer, not owned here. Null means no colourer, an empty
    // one, or one that returned nothing, and the text is then drawn plain.
    const std::vector<std::vector<Span>>* spans = colourer && *colourer ? (*colourer)(card, shown) : nullptr;
    for_lines(shown, n, [&](std::size_t i, std::string_view line) {
      const float y = top + float(i) * lh;
      if (y > r.max.y) return;
      if (!spans || i >= spans->size() || (*spans)[i].empty()) {
        theme::add_text(dl, f, size, {left, y}, t.foreground, line);
        return;
      }
      float x = left;
      std::uint32_t at = 0;
      // Draws bytes b to e at the pen position x and moves x on by their width. Empty ranges and
      // ranges starting past the line draw nothing, and e is cut to the line's length, so spans
      // reaching too far are harmless.
      auto run = [&](std::uint32_t b, std::uint32_t e, ImU32 c) {
        if (e <= b || b >= line.size()) return;
        e = std::min<std::uint32_t>(e, static_cast<std::uint32_t>(line.size()));
        const std::string_view part = line.substr(b, e - b);
        theme::add_text(dl, f, size, {x, y}, c, part);
        x += theme::text_extent(f, size, part).x;
      };
      // Text between spans is drawn in the foreground colour. For "int x" with one span 0 to 3,
      // "int" is coloured and the run after the loop draws " x". The spans must be ascending and
      // must not overlap, because x only moves forward.
      for (const Span& sp : (*spans)[i]) {
        run(at, sp.begin, t.foreground);
        run(sp.begin, sp.end, sp.color);
        at = std::max(at, sp.end);
      }
      run(at, static_cast<std::uint32_t>(line.size()), t.foreground);
    });
  }
  dl->PopClipRect();
}

}  // namespace

void paint_card(ImDrawList* dl, const doc::Node& card, const Screen& r, float z, const CardFacts& facts,
                const TerminalBodyPainter* terminal_body, const FileColourer* colourer) {
  const paint::Tones t = paint::tones();
  const appearance::Palette& pal = theme::tok::PALETTE;
  const float k = card_radius(z);
  // Two shadows, a wide one and a tight one, both dropped at a zoom of 0.1 or less. The wide one
  // stops growing with the zoom: 14 and 40 at zoom 1, but 30 and 80 instead of 42 and 120 at zoom
  // 3.
  if (z > 0.1f) {
    paint::shadow(dl, iv(r.min), iv(r.max), k, {0, std::trunc(std::min(14 * z, 30.0f))},
                  std::trunc(std::min(40 * z, 80.0f)), IM_COL32(0, 0, 0, t.dark ? 90 : 22));
    paint::shadow(dl, iv(r.min), iv(r.max), k, {0, 1}, std::trunc(std::clamp(3 * z, 1.0f, 6.0f)),
                  IM_COL32(0, 0, 0, t.dark ? 70 : 17));
  }
  // paint_canvas tests these same two colours for opacity before it hides dots behind cards, so a
  // new fill colour here has to be added to that test.
  const ImU32 fill = facts.focused || facts.hovered ? theme::col(pal.surface_low_tint) : t.surface_low;
  dl->AddRectFilled(iv(r.min), iv(r.max), fill, k);
  paint_header(dl, card, r, z, facts, t);
  const float hb = r.min.y + kHeader * z;
  switch (card.kind) {
    case doc::Kind::Note:
      // The in-place editor draws the text while it is shown; painting it here as well would put
      // it on the card twice.
      if (!facts.editor_shown) paint_note_body(dl, card, r, z, hb, t);
      break;
    case doc::Kind::File:
      if (!facts.editor_shown) paint_file_body(dl, card, r, z, hb, t, colourer);
      break;
    case doc::Kind::Terminal:
    case doc::Kind::Agent:
      // Both the pointer and the function it points to may be empty; the card then shows only its
      // header.
      if (terminal_body && *terminal_body) (*terminal_body)(dl, card, Screen{{r.min.x, hb}, r.max}, z);
      break;
    case doc::Kind::Zone: break;
  }
  // Two diagonal strokes mark the lower right corner. Their offsets are plain pixels, so they keep
  // their size at every zoom.
  if (z > 0.3f && facts.hovered) {
    dl->AddLine({r.max.x - 11, r.max.y - 5}, {r.max.x - 5, r.max.y - 11}, t.text_faint, 1.2f);
    dl->AddLine({r.max.x - 15, r.max.y - 5}, {r.max.x - 5, r.max.y - 15}, t.text_faint, 1.2f);
  }
}

// p is the tip of the arrow. No measure here depends on the zoom, so the pointer and its pill keep
// one size on screen.
void paint_cursor(ImDrawList* dl, ImU32 color, std::string_view name, ImVec2 p, std::string_view face_key) {
  const ImVec2 pts[] = {p, {p.x, p.y + 16}, {p.x + 4.5f, p.y + 12}, {p.x + 11.5f, p.y + 11.5f}};
  dl->AddConvexPolyFilled(pts, 4, color);
  dl->AddPolyline(pts, 4, IM_COL32_WHITE, ImDrawFlags_Closed, 1.5f);
  ImFont* f = face(theme::Family::Medium, 11.5f);
  const ImVec2 ts = f->CalcTextSizeA(11.5f, 1e9f, 0, name.data(), name.data() + name.size());
  const ImVec2 a{p.x + 10, p.y + 18};
  const float h = ts.y + 8;
  // The text starts 22 in from the left, after the dot or face, and has 10 to its right, which
  // makes the 32; the 8 in the height is 4 above and 4 below.
  dl->AddRectFilled(a, {a.x + ts.x + 32, a.y + h}, color, std::min(std::round(h / 2), 255.0f));
  if (face_key.empty())
    dl->AddCircleFilled({a.x + 11, a.y + h / 2}, 3.5f, IM_COL32(23, 20, 19, 255));
  else
    avatar::paint(dl, face_key, a.x + 11, a.y + h / 2, 7);
  dl->AddText(f, 11.5f, {a.x + 22, a.y + 4}, IM_COL32(23, 20, 19, 255), name.data(), name.data() + name.size());
}

// f.page must be set, as it is dereferenced unchecked; the index, the hooks and the callbacks may
// be null.
void paint_canvas(ImDrawList* dl, const CanvasFrame& f) {
  const paint::Tones t = paint::tones();
  const appearance::Palette& pal = theme::tok::PALETTE;
  const doc::Page& page = *f.page;
  const doc::Camera& cam = page.cam;
  const float z = cam.zoom;
  if (!paint::cleared_to_background()) dl->AddRectFilled(iv(f.view.min), iv(f.view.max), t.background);

  // Cards, back to front: all of them, or those the index finds near the view.
  std::vector<doc::TreeInfo> own_rows;
  std::optional<std::vector<std::uint32_t>> near;
  if (f.index) near = f.index->near(cam, f.view, 40);
  else own_rows = page.tree();
  // Rows are looked up by the node's index, so they must run parallel to page.nodes. An index
  // built for an older state of the page would give wrong visibility or reach past the end.
  const std::vector<doc::TreeInfo>& rows_info = f.index ? f.index->rows() : own_rows;
  // The dot, card and tab passes all go through this, so they consider the same candidates in the
  // same order.
  auto each = [&](auto&& visit) {
    if (near)
      for (std::uint32_t i : *near) visit(std::size_t(i));
    else
      for (std::size_t i = 0; i < page.nodes.size(); ++i) visit(i);
  };
  // Dot grid: one mesh of squares, less those an opaque card body hides.
  // A software renderer sets up every tiny triangle at a cost, whatever it
  // fills, and the cards in view commonly cover half the grid.
  const Grid g = grid_for(z);
  const ImU32 dot = paint::fade(t.grid, g.opacity);
  // Rounding down to a multiple of the spacing ties the dots to the page, so they move with it
  // when the camera pans. With a spacing of 20, a position of 50 gives 40 and -5 gives -20.
  const float x0 = std::floor(cam.pos.x / g.spacing) * g.spacing;
  const float y0 = std::floor(cam.pos.y / g.spacing) * g.spacing;
  const float step = g.spacing * z;
  const Vec2 first = to_screen(cam, f.view, {x0, y0});
  // The extra one counts the dot at first itself: from -10 to a right edge of 100 in steps of 20,
  // 110 / 20 gives 5, plus 1, for dots at -10 to 90.
  const int cols = std::max(0, int((f.view.max.x - first.x) / step) + 1);
  const int rows = std::max(0, int((f.view.max.y - first.y) / step) + 1);
  const ImU32 tint = theme::col(pal.surface_low_tint);  // a hovered or focused card's body
  if (cols > 0 && rows > 0 && cols * rows < 200000) {
    // A card may be filled with either colour, so both need full alpha; dots behind a translucent
    // body would show through and must be drawn.
    const bool bodies_opaque = (t.surface_low >> IM_COL32_A_SHIFT & 0xff) == 0xff && (tint >> IM_COL32_A_SHIFT & 0xff) == 0xff;
    std::vector<Screen> bodies;
    if (bodies_opaque)
      each([&](std::size_t i) {
        const doc::Node& n = page.nodes[i];
        // Zones are filled with a faint tint, so the dots beneath them stay visible.
        if (!rows_info[i].shown || n.kind == doc::Kind::Zone) return;
        const Screen r = rect_to_screen(cam, f.view, n.rect);
        if (on_screen(f.view, r) && bodies.size() < kMaxBodiesHidingDots) bodies.push_back(r);
      });
    const float k = card_radius(z);
    // One flag per column. With no bodies gathered hide_dots is not called, and the flags stay
    // zero so that every dot is drawn.
    std::vector<char> hidden(std::size_t(cols), 0);
    dl->PrimReserve(cols * rows * 6, cols * rows * 4);
    int drawn = 0;
    for (int j = 0; j < rows; ++j) {
      const float y = first.y + float(j) * step;
      if (!bodies.empty()) hide_dots(bodies, k, {first.x, y}, step, g.half, hidden);
      for (int i = 0; i < cols; ++i) {
        if (hidden[std::size_t(i)]) continue;
        const float x = first.x + float(i) * step;
        dl->PrimRect({x - g.half, y - g.half}, {x + g.half, y + g.half}, dot);
        ++drawn;
      }
    }
    // Room was reserved for the full grid at 6 indices and 4 vertices a dot, and the unused end
    // must be given back or ImGui would draw entries never written. With 50 dots reserved and 30
    // drawn, 120 indices and 80 vertices go back.
    dl->PrimUnreserve((cols * rows - drawn) * 6, (cols * rows - drawn) * 4);
  }

  const float zone_radius = std::clamp(std::round(22 * z), 6.0f, 28.0f);
  each([&](std::size_t i) {
    if (!rows_info[i].shown) return;
    const doc::Node& n = page.nodes[i];
    const Screen r = rect_to_screen(cam, f.view, n.rect);
    if (!on_screen(f.view, r)) return;
    const bool hovered = f.hovered == n.id, focused = f.focused == n.id;
    if (n.kind == doc::Kind::Zone) {
      dl->AddRectFilled(iv(r.min), iv(r.max), paint::fade(t.foreground, hovered ? 0.055f : 0.04f), zone_radius);
      return;
    }
    // Under 24 pixels high a card is just a square-cornered rectangle of two triangles, without
    // shadow, header or body.
    if (r.h() < 24) {
      dl->PrimReserve(6, 4);
      dl->PrimRect(iv(r.min), iv(r.max), focused || hovered ? tint : t.surface_low);
      return;
    }
    CardFacts facts;
    facts.focused = focused;
    facts.hovered = hovered;
    // Below a zoom of 0.45 this stays false even for the focused card, so its text is painted
    // here.
    facts.editor_shown = focused && (n.kind == doc::Kind::Note || n.kind == doc::Kind::File) && z >= 0.45f;
    facts.owner_other = n.owner != f.me;
    // Without a peer_present callback other owners count as gone and get the grey dot.
    facts.owner_present = n.owner == f.me || (f.peer_present && f.peer_present(n.owner));
    if (facts.owner_other && f.peer_face) facts.owner_face = f.peer_face(n.owner);
    facts.active = f.is_active && f.is_active(n);
    paint_card(dl, n, r, z, facts, f.terminal_body, f.colourer);
  });

  // Zone name tabs, fixed size at every zoom.
  ImFont* tab_font = face(theme::Family::Medium, 13);
  // A pass of its own after the cards, so that no card covers a zone's name.
  each([&](std::size_t i) {
    const doc::Node& n = page.nodes[i];
    if (n.kind != doc::Kind::Zone || !rows_info[i].shown) return;
    const Screen tab = zone_tab(cam, f.view, n);
    if (tab.max.x < f.view.min.x || tab.min.x > f.view.max.x || tab.max.y < f.view.min.y || tab.min.y > f.view.max.y)
      return;
    // The remainder keeps the index within six swatches: colour 7 takes swatch 1.
    dl->AddCircleFilled({tab.min.x + 5, tab.min.y + 10}, 3.5f, theme::col(pal.swatches[n.color % 6]));
    const ImVec2 ts = tab_font->CalcTextSizeA(13, 1e9f, 0, n.name.data(), n.name.data() + n.name.size());
    dl->AddText(tab_font, 13, {tab.min.x + 15, tab.min.y + 10 - ts.y / 2}, f.hovered == n.id ? t.foreground : t.text_quiet,
                n.name.data(), n.name.data() + n.name.size());
  });

  const ImU32 guide = paint::fade(t.accent, 0.8f);
  for (const Guide& gd : f.guides)
    dl->AddLine(iv(to_screen(cam, f.view, gd.first)), iv(to_screen(cam, f.view, gd.second)), guide, 1);

  // The band's sides are negative when it is dragged left or up, hence the absolute values and the
  // sorting of corners: (50, 80) to (20, 90) becomes (20, 80) to (50, 90). It stays hidden until
  // one side reaches 4 pixels.
  if (f.band && std::max(std::abs(f.band->w()), std::abs(f.band->h())) >= 4) {
    const ImVec2 a{std::min(f.band->min.x, f.band->max.x), std::min(f.band->min.y, f.band->max.y)};
    const ImVec2 b{std::max(f.band->min.x, f.band->max.x), std::max(f.band->min.y, f.band->max.y)};
    dl->AddRectFilled(a, b, paint::fade(t.accent, 0.08f), 2);
    dl->AddRect(a, b, paint::fade(t.accent, 0.8f), 2, 0, 1);
  }
}

}  // namespace ui::canvas
