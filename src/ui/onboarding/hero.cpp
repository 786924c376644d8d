/*
 * Draws an animated picture of a busy workspace: a terminal, a source file, three agent cards, a
 * checklist and three named pointers over a dotted background. Nothing is kept between frames;
 * what moves is worked out from the time `t` by the model functions, so the same `t` and size give
 * the same scene. `canvas` sets the clip, scale and origin, then draws back to front. Each panel
 * goes through `card`, which paints the frame and header and hands back the rectangle that its
 * caller fills.
 */
#include "ui/onboarding/hero.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/avatar/paint.hpp"
#include "ui/canvas/paint.hpp"
#include "ui/shell/context.hpp"
#include "ui/onboarding/parts.hpp"
#include "ui/kit/paint.hpp"

namespace ui::onboarding::hero {

namespace {

using paint::Family;

// `x` is the left edge but `cy` is the vertical centre, so pieces of different sizes on one row
// line up. Passing both ends of the view means the text needs no terminating zero.
void text(ImDrawList* dl, Family f, float size, float x, float cy, ImU32 col, std::string_view s) {
  const ImVec2 ts = paint::text_size(f, size, s.data(), s.data() + s.size());
  dl->AddText(paint::font(f, size), size, ImVec2(x, cy - ts.y / 2), col, s.data(), s.data() + s.size());
}
// Measure with the same family and size that `text` is given, or whatever is placed after the text
// will drift.
float width(Family f, float size, std::string_view s) { return paint::text_size(f, size, s.data(), s.data() + s.size()).x; }

// The pointer loop in `canvas` indexes this up to 2, so the two must change together.
constexpr std::string_view kPeople[] = {"Tarlo", "Vesk", "Mirel"};

}  // namespace

// Returns the content area: 16 units in from the sides, 38 from the top and 14 from the bottom,
// times `s`. A 340 by 186 card at scale 1 leaves 308 by 134. The card sets no clip, so callers
// must keep their rows inside it.
std::pair<ImVec2, ImVec2> card(ImDrawList* dl, ImVec2 min, ImVec2 max, icons::Icon icon, std::string_view title, float s,
                               std::optional<std::pair<std::string_view, ImU32>> status,
                               std::optional<std::string_view> owner) {
  const auto t = paint::tones();
  const float radius = std::round(12 * s);
  // Offset and blur are cut to whole numbers and capped. At `s` = 0.8 they are 9 and 28.
  const float dy = std::min(127.0f, std::trunc(12 * s));
  const float blur = std::min(255.0f, std::trunc(36 * s));
  paint::shadow(dl, min, max, radius, ImVec2(0, dy), blur, IM_COL32(0, 0, 0, t.dark ? 90 : 22));
  dl->AddRectFilled(min, max, t.surface_low, radius);
  const float hy = min.y + 16 * s;
  const ImVec2 ic(min.x + 18 * s, hy);
  paint::icon(dl, ImVec2(ic.x - 7 * s, hy - 7 * s), ImVec2(ic.x + 7 * s, hy + 7 * s), std::uint8_t(icon), t.text_quiet, 14 * s);
  text(dl, Family::Medium, 12.5f * s, min.x + 33 * s, hy, t.foreground, title);
  // `x` runs leftwards from the right edge. An owner uses up 26 units first, so the status text
  // ends further left when there is one.
  float x = max.x - 14 * s;
  if (owner) {
    avatar::paint(dl, *owner, x - 8 * s, hy, 8 * s);
    x -= 26 * s;
  }
  if (status) {
    const float w = width(Family::Proportional, 11 * s, status->first);
    text(dl, Family::Proportional, 11 * s, x - w, hy, t.text_quiet, status->first);
    dl->AddCircleFilled(ImVec2(x - w - 8 * s, hy), 3 * s, status->second, 12);
  }
  return {ImVec2(min.x + 16 * s, min.y + 38 * s), ImVec2(max.x - 16 * s, max.y - 14 * s)};
}

void agent_card(ImDrawList* dl, ImVec2 min, ImVec2 max, const model::AgentScript& script, float s, float t) {
  const auto tn = paint::tones();
  const model::AgentFrame f = model::agent_at(script, t);
  const auto status = f.working ? std::pair<std::string_view, ImU32>("Working", paint::scale(tn.accent, f.pulse))
                                : std::pair<std::string_view, ImU32>("Idle", tn.green);
  const auto [cmin, cmax] = card(dl, min, max, icons::Icon::Claude, "Claude Code", s, status, script.owner);
  const float L = cmin.x, T = cmin.y;
  const float pw = width(Family::Proportional, 12 * s, script.prompt);
  // The text starts 9 units inside this box, and the 18 added to its width leaves the same 9 on
  // the right.
  dl->AddRectFilled(ImVec2(L - 2 * s, T + s), ImVec2(L - 2 * s + pw + 18 * s, T + 21 * s), tn.fill, std::round(6 * s));
  text(dl, Family::Proportional, 12 * s, L + 7 * s, T + 11 * s, tn.foreground, script.prompt);
  for (std::size_t i = 0; i < f.shown; ++i) {
    const auto& st = script.steps[i];
    // Only the current step of a working agent is partly typed; every other shown step is
    // complete.
    const float p = (f.working && i == f.current) ? f.progress : 1.0f;
    // Rows are 17 units apart. In a 178-unit card the content is 126 high: row 5 is centred at 119
    // and still fits, while row 6 at 136 would not.
    const float y = T + 34 * s + 17 * s * float(i);
    using K = model::ScriptStep::Kind;
    switch (st.kind) {
      case K::Say:
        text(dl, Family::Proportional, 11.5f * s, L, y, tn.text_quiet, model::typed(st.a, p));
        break;
      case K::Done:
        text(dl, Family::Proportional, 11.5f * s, L, y, tn.green, model::typed(st.a, p));
        break;
      case K::Tool: {
        // The tool's name appears at once and only its argument is typed out; the dot turns from
        // accent to green when the step is no longer current.
        const bool typing = f.working && i == f.current;
        dl->AddCircleFilled(ImVec2(L + 3 * s, y), 2.6f * s, typing ? tn.accent : tn.green, 12);
        text(dl, Family::Medium, 11.5f * s, L + 11 * s, y, tn.foreground, st.a);
        const float nw = width(Family::Medium, 11.5f * s, st.a);
        text(dl, Family::Monospace, 11 * s, L + 16 * s + nw, y, tn.text_quiet, model::typed(st.b, p));
        break;
      }
      case K::Diff: {
        const std::string plus = "+" + std::to_string(st.added);
        const std::string minus = "\xe2\x88\x92" + std::to_string(st.removed);
        text(dl, Family::Monospace, 11 * s, L + 11 * s, y, tn.green, plus);
        // The removed count starts 6 units after the measured end of the added count, so longer
        // numbers push it right.
        text(dl, Family::Monospace, 11 * s, L + 17 * s + width(Family::Monospace, 11 * s, plus), y, tn.red, minus);
        break;
      }
    }
  }
}

void canvas(ImDrawList* dl, ImVec2 min, ImVec2 max, float t) {
  const auto tn = paint::tones();
  // Intersected with the clip already in force. It must be matched by the pop at the end, so an
  // early return in between would leave it on the stack.
  dl->PushClipRect(min, max, true);
  dl->AddRectFilled(min, max, tn.background_lift, 20);
  const ImU32 dot = paint::scale(tn.line, 0.7f);
  // The grid is in pixels, not scene units: a larger area gets more dots rather than bigger ones.
  // A width of 1200 gives 50 columns.
  for (float y = min.y + 12; y < max.y; y += 24)
    for (float x = min.x + 12; x < max.x; x += 24) dl->AddRectFilled(ImVec2(x - 0.9f, y - 0.9f), ImVec2(x + 0.9f, y + 0.9f), dot);
  const float W = max.x - min.x, H = max.y - min.y;
  const float s = model::scene_scale(W, H);
  // Scene coordinates are measured from this point near the middle of the area. The cards reach
  // from -370 to 370 across and from -280 to 282 down, before scaling. Rounding puts the origin on
  // a whole pixel.
  const ImVec2 o(std::round((min.x + max.x) / 2 - 6 * s), std::round((min.y + max.y) / 2 + 8 * s));
  auto at = [&](float x, float y) { return ImVec2(o.x + x * s, o.y + y * s); };
  auto rect = [&](float l, float tp, float w, float h) { return std::pair(at(l, tp), at(l + w, tp + h)); };

  // Terminal.
  {
    const model::TermFrame f = model::terminal_at(t);
    const auto [a, b] = rect(-370, -270, 340, 186);
    const auto [cmin, cmax] = card(dl, a, b, icons::Icon::SquareTerminal, "Terminal", s,
                                   f.working ? std::pair<std::string_view, ImU32>("Working", tn.accent)
                                             : std::pair<std::string_view, ImU32>("Idle", tn.green),
                                   "Tarlo");
    // Indexed by each line's `colour`, which must therefore stay below 3.
    const ImU32 colours[] = {tn.foreground, tn.text_quiet, tn.green};
    float y = cmin.y + 9 * s;
    for (std::size_t i = 0; i < f.lines.size(); ++i, y += 18 * s)
      text(dl, Family::Monospace, 11.5f * s, cmin.x, y, colours[f.lines[i].colour], f.lines[i].text);
    if (f.cursor) {
      const float last = cmin.y + 9 * s + 18 * s * float(f.lines.size() - 1);
      // Counts in fixed cells of 7 units, two of them ahead of the typed characters. With 5 typed,
      // the block covers 49 to 56 units from the left of the first row.
      const ImVec2 c = f.cursor_after_command ? ImVec2(cmin.x + float(f.typed + 2) * 7 * s + 3.5f * s, cmin.y + 9 * s)
                                              : ImVec2(cmin.x + 3.5f * s, last + 9 * s);
      dl->AddRectFilled(ImVec2(c.x - 3.5f * s, c.y - 6.5f * s), ImVec2(c.x + 3.5f * s, c.y + 6.5f * s),
                        paint::scale(tn.foreground, 0.8f), 1);
    }
  }
  // File.
  {
    const auto [a, b] = rect(-370, -54, 290, 160);
    const auto [cmin, cmax] = card(dl, a, b, icons::Icon::FileCode, "steps.rs", s,
                                   std::pair<std::string_view, ImU32>("Saved", tn.text_faint), std::nullopt);
    struct P {
      std::string_view s;
      ImU32 c;
    };
    // Each inner list is one row of coloured pieces. Indentation and gaps are spaces within the
    // pieces, since the drawing loop adds none of its own.
    const std::vector<std::vector<P>> lines = {
        {{"// The sign-in screen", tn.text_faint}},
        {{"pub fn ", tn.accent}, {"sign_in_step", tn.amber}, {"(&mut self, ui) {", tn.foreground}},
        {{"    title(ui, ", tn.foreground}, {"\"Sign in\"", tn.green}, {");", tn.foreground}},
        {{"    for ", tn.accent}, {"provider ", tn.foreground}, {"in ", tn.accent}, {"[GitHub, Google] {", tn.foreground}},
        {{"        button(ui, provider.", tn.foreground}, {"label", tn.amber}, {"());", tn.foreground}},
        {{"    }", tn.foreground}},
        {{"}", tn.foreground}},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      float x = cmin.x;
      const float y = cmin.y + 8 * s + 16 * s * float(i);
      for (const auto& p : lines[i]) {
        text(dl, Family::Monospace, 10.5f * s, x, y, p.c, p.s);
        x += width(Family::Monospace, 10.5f * s, p.s);
      }
    }
  }
  // Agents.
  const auto& sc = model::scripts();
  {
    auto [a, b] = rect(0, -280, 340, 178);
    agent_card(dl, a, b, sc[0], s, t);
  }
  {
    auto [a, b] = rect(30, -80, 340, 178);
    agent_card(dl, a, b, sc[1], s, t);
  }
  {
    auto [a, b] = rect(-330, 132, 340, 150);
    agent_card(dl, a, b, sc[2], s, t);
  }
  // Checklist.
  {
    const auto [a, b] = rect(60, 124, 230, 104);
    const auto [cmin, cmax] = card(dl, a, b, icons::Icon::StickyNote, "Today", s, std::nullopt, "Vesk");
    const char* rows[] = {"Ship v0.2", "Review the sign-in flow", "Record the demo"};
    for (int i = 0; i < 3; ++i) {
      const float cy = cmin.y + (10.0f + 19.0f * float(i)) * s;
      const ImVec2 bmin(cmin.x, cy - 5 * s), bmax(cmin.x + 10 * s, cy + 5 * s);
      if (i < 2)
        dl->AddRectFilled(bmin, bmax, paint::scale(tn.green, 0.8f), std::round(3 * s));
      else
        dl->AddRect(bmin, bmax, tn.text_faint, std::round(3 * s), 0, 1);
      text(dl, Family::Proportional, 12 * s, cmin.x + 17 * s, cy, i < 2 ? tn.text_quiet : tn.foreground, rows[i]);
    }
  }
  // Pointers.
  for (std::uint32_t k = 0; k < 3; ++k) {
    // Pointers come last so that they pass over the cards.
    const model::PointerAt p = model::pointer_at(k, t);
    const ImU32 col = avatar::color(kPeople[k]);
    const ImVec2 at_screen = at(p.pos.x, p.pos.y);
    if (p.click) {
      // The ring grows as it fades: at `q` = 0.5 its radius is 11 units and its colour is at half
      // strength.
      const float q = *p.click;
      dl->AddCircle(at_screen, (4 + 14 * q) * s, paint::fade(col, 1 - q), 24, 1.5f);
    }
    canvas::paint_cursor(dl, col, kPeople[k], at_screen, kPeople[k]);
  }
  dl->PopClipRect();
  // The scene moves only when drawn again with a later `t`, so each draw requests another, at a
  // pace of about thirty a second.
  parts::animate_after(0.033);
}

}  // namespace ui::onboarding::hero
