/*
 * Applies printed characters, controls and escape sequences to a grid of cells. The primary screen
 * is the last rows_ lines of a ring whose earlier lines are the history; the alternate screen is a
 * plain vector, and both share one cursor, pen and scrolling region. Changes to cells widen a
 * damage range that take_damage() hands over and empties. A character printed in the last column
 * leaves the cursor there with pending_wrap_ set, and code that moves the cursor has to settle
 * that flag.
 */
#include "term/engine.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace term {
namespace {

// DEC special graphics for 0x60..0x7E: the line-drawing set.
constexpr char32_t kLineDrawing[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

char32_t line_drawing(char c) { return c >= 0x60 && c <= 0x7E ? kLineDrawing[c - 0x60] : char32_t(c); }

int char_width(char32_t cp) {
  const int w = utf8proc_charwidth(utf8proc_int32_t(cp));
  if (w <= 0) {
    // Combining marks and other zero-width characters join the cell before;
    // an unassigned or private-use character takes one column.
    const auto cat = utf8proc_category(utf8proc_int32_t(cp));
    const bool joins = cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME ||
                       cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_CF;
    return joins ? 0 : 1;
  }
  // A cell model of one lead and one continuation cell has no room for more than two columns.
  return w > 2 ? 2 : w;
}

// Removes the character but keeps the cell's colours and attributes.
void clear_cell(VtCell& c) {
  c.cp = 0;
  c.wide = 0;
  c.cont = 0;
  c.marked = 0;
}

}  // namespace

// The default colour is plain 0, so a zeroed cell has default colours; the tag in the top byte
// keeps indexed colour 0 apart from it.
PackedColor pack(const Color& c) {
  switch (c.kind) {
    case Color::Kind::Default: return 0;
    case Color::Kind::Indexed: return kIndexedTag | c.index;
    case Color::Kind::Rgb: return kRgbTag | (PackedColor(c.r) << 16) | (PackedColor(c.g) << 8) | c.b;
  }
  return 0;
}

Color unpack(PackedColor c) {
  switch (c >> 24) {
    case 1: return Color::indexed(std::uint8_t(c));
    case 2: return Color::rgb(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c));
    default: return {};
  }
}

// The pointer leads into the line's own vector and holds until its marks next change.
const VtLine::Mark* VtLine::marks_at(int col) const {
  for (const Mark& m : marks)
    if (m.col == col) return &m;
  return nullptr;
}

Engine::Engine(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows)
    : rows_(std::max<std::uint16_t>(rows, 1)), cols_(std::max<std::uint16_t>(cols, 2)), history_cap_(scrollback_rows) {
  // Slots past the first rows_ stay without cells until push_history() brings them onto the
  // screen.
  ring_.resize(history_cap_ + rows_);
  count_ = rows_;
  for (std::size_t r = 0; r < rows_; ++r) ring_[r].cells.assign(cols_, VtCell{});
  alt_lines_.resize(rows_);
  for (VtLine& l : alt_lines_) l.cells.assign(cols_, VtCell{});
  bottom_ = rows_ - 1;
  reset_tabs();
}

Engine::Damage Engine::take_damage() { return std::exchange(damage_, Damage{}); }

void Engine::damage(int lo, int hi) {
  // lo >= hi means no damage yet. Otherwise the range grows to cover both: rows 2..3 and 7..8
  // become 2..8, including the untouched rows between.
  if (damage_.lo >= damage_.hi) {
    damage_.lo = lo;
    damage_.hi = hi;
  } else {
    damage_.lo = std::min(damage_.lo, lo);
    damage_.hi = std::max(damage_.hi, hi);
  }
}

void Engine::reset_tabs() {
  tabs_.assign(cols_, false);
  // Stops stand at columns 8, 16 and so on, counted from 0; in 80 columns the last is 72.
  for (int c = 8; c < cols_; c += 8) tabs_[std::size_t(c)] = true;
}

// --- printing ---------------------------------------------------------------

void Engine::wrap_if_pending() {
  // The wrap waits for the next printed character, so a line that exactly fills the row and is
  // followed by CR LF leaves no empty row behind it.
  if (!pending_wrap_) return;
  pending_wrap_ = false;
  x_ = 0;
  linefeed();
}

// A cell about to be overwritten must not leave half a wide character behind.
void Engine::unsplit(VtLine& l, int x) {
  // If x holds a second half, its lead is cleared along with the lead's marks; if x holds a lead,
  // its second half is cleared. The cell at x itself is left for the caller to overwrite.
  VtCell& c = l.cells[std::size_t(x)];
  if (c.cont && x > 0) {
    VtCell& lead = l.cells[std::size_t(x - 1)];
    if (lead.marked) drop_marks(l, x - 1, x);
    clear_cell(lead);
  }
  if (c.wide && x + 1 < cols_) clear_cell(l.cells[std::size_t(x + 1)]);
}

void Engine::drop_marks(VtLine& l, int x0, int x1) {
  if (l.marks.empty()) return;
  std::erase_if(l.marks, [&](const VtLine::Mark& m) { return m.col >= x0 && m.col < x1; });
}

void Engine::put(char32_t cp, int width) {
  wrap_if_pending();
  // A wide character doesn't fit in the last column. In 80 columns with x_ at 79 it goes to column
  // 0 of the next line, or to column 78 when autowrap is off.
  if (width == 2 && x_ == cols_ - 1) {
    if (autowrap_) {
      x_ = 0;
      linefeed();
    } else {
      x_ = cols_ - 2;
    }
  }
  if (insert_) insert_chars(width);
  // Taken after the wraps above, since a linefeed may scroll and make another line the one at y_.
  VtLine& l = line(y_);
  unsplit(l, x_);
  // The second cell may itself be the lead of another wide character, whose other half would be
  // orphaned.
  if (width == 2) unsplit(l, x_ + 1);
  if (!l.marks.empty()) drop_marks(l, x_, x_ + width);
  VtCell& c = l.cells[std::size_t(x_)];
  c = VtCell{.cp = cp, .attrs = pen_.attrs, .wide = width == 2 ? 1u : 0u, .fg = pen_.fg, .bg = pen_.bg};
  if (width == 2) l.cells[std::size_t(x_ + 1)] = VtCell{.attrs = pen_.attrs, .cont = 1, .fg = pen_.fg, .bg = pen_.bg};
  damage(y_, y_ + 1);
  last_ = cp;
  // The cursor rests on the last column instead of moving past it, which keeps x_ a valid index.
  if (x_ + width >= cols_) {
    x_ = cols_ - 1;
    pending_wrap_ = autowrap_;
  } else {
    x_ += width;
  }
}

void Engine::combine(char32_t cp) {
  int cx;
  // With a wrap pending the last character printed lies under the cursor, otherwise to its left.
  // In column 0 there is nothing before it on the line, and the mark is dropped.
  if (pending_wrap_) cx = x_;
  else if (x_ > 0) cx = x_ - 1;
  else return;
  VtLine& l = line(y_);
  // Marks belong to the lead cell of a wide character.
  if (l.cells[std::size_t(cx)].cont && cx > 0) --cx;
  VtCell& c = l.cells[std::size_t(cx)];
  if (c.cp == 0) return;  // nothing to join
  VtLine::Mark* m = nullptr;
  if (c.marked) {
    for (VtLine::Mark& k : l.marks)
      if (k.col == cx) m = &k;
  }
  if (!m) {
    m = &l.marks.emplace_back();
    m->col = std::uint16_t(cx);
  }
  // Marks beyond kMaxMarks are dropped.
  if (m->n < VtLine::kMaxMarks) m->cps[m->n++] = cp;
  c.marked = 1;
  damage(y_, y_ + 1);
}

void Engine::print(char32_t cp) {
  const int w = char_width(cp);
  if (w == 0) combine(cp);
  else put(cp, w);
}

void Engine::print_ascii(const char* s, std::size_t n) {
  // Line drawing, insert mode and disabled autowrap need put() for each character. The loop
  // further down writes whole runs without looking up widths, so s must hold printable ASCII.
  if (g_[gl_] == '0' || insert_ || !autowrap_) {
    for (std::size_t i = 0; i < n; ++i) put(g_[gl_] == '0' ? line_drawing(s[i]) : char32_t(s[i]), 1);
    return;
  }
  while (n > 0) {
    wrap_if_pending();
    VtLine& l = line(y_);
    // At least 1, because x_ stays below cols_. In 80 columns with x_ at 70, a run of 25 writes 10
    // cells here, and the next round wraps and writes 15.
    const int k = int(std::min<std::size_t>(n, std::size_t(cols_ - x_)));
    // Only the two ends of the run can cut a wide character; those inside are overwritten whole.
    unsplit(l, x_);
    if (k > 1) unsplit(l, x_ + k - 1);
    if (!l.marks.empty()) drop_marks(l, x_, x_ + k);
    VtCell proto{.attrs = pen_.attrs, .fg = pen_.fg, .bg = pen_.bg};
    VtCell* out = l.cells.data() + x_;
    for (int i = 0; i < k; ++i) {
      proto.cp = static_cast<unsigned char>(s[i]);
      out[i] = proto;
    }
    damage(y_, y_ + 1);
    last_ = static_cast<unsigned char>(s[k - 1]);
    x_ += k;
    s += k;
    n -= std::size_t(k);
    if (x_ >= cols_) {
      x_ = cols_ - 1;
      pending_wrap_ = true;
    }
  }
}

// --- moving and scrolling -----------------------------------------------------

void Engine::blank_line(VtLine& l) {
  // Assigning also sets the length: a ring slot coming back into use may have no cells yet, or
  // those of an older width.
  l.cells.assign(cols_, blank());
  l.marks.clear();
}

void Engine::push_history() {
  // Moves the window over the ring by one line without copying any row. While there is room count_
  // grows; once full, head_ advances and the oldest line's slot becomes the new bottom row. With
  // no history the ring is just the screen, so the top line is lost and pushes_ stays put.
  if (count_ < ring_.size()) ++count_;
  else head_ = (head_ + 1) % ring_.size();
  if (history_cap_ > 0) ++pushes_;
  blank_line(line(rows_ - 1));
}

void Engine::scroll_up(int top, int bottom, int n) {
  n = std::clamp(n, 0, bottom - top + 1);
  if (n == 0) return;
  // Only a scroll of the full primary screen feeds the history; lines leaving a smaller region or
  // the alternate screen are discarded.
  if (!alt_ && top == 0 && bottom == rows_ - 1) {
    for (int i = 0; i < n; ++i) push_history();
    damage_all();
    return;
  }
  // Swapping exchanges whole lines without copying cells. For rows 0 to 4 and n 2, old rows 2 to 4
  // end up in 0 to 2, and rows 3 and 4 hold the discarded lines to be blanked.
  for (int r = top; r + n <= bottom; ++r) std::swap(line(r), line(r + n));
  for (int r = bottom - n + 1; r <= bottom; ++r) blank_line(line(r));
  damage(top, bottom + 1);
}

void Engine::scroll_down(int top, int bottom, int n) {
  n = std::clamp(n, 0, bottom - top + 1);
  if (n == 0) return;
  // Runs from the bottom up so that each line is moved before its place is taken.
  for (int r = bottom; r - n >= top; --r) std::swap(line(r), line(r - n));
  for (int r = top; r < top + n; ++r) blank_line(line(r));
  damage(top, bottom + 1);
}

void Engine::linefeed() {
  pending_wrap_ = false;
  // The region scrolls only from its own last row. Below the region the cursor moves down and
  // stops at the last row of the screen.
  if (y_ == bottom_) scroll_up(top_, bottom_, 1);
  else if (y_ < rows_ - 1) ++y_;
}

void Engine::reverse_index() {
  pending_wrap_ = false;
  if (y_ == top_) scroll_down(top_, bottom_, 1);
  else if (y_ > 0) --y_;
}

void Engine::move_to(int row, int col) {
  // Takes zero-based positions and clamps them, so callers may pass sums that run off the screen.
  y_ = std::clamp(row, 0, rows_ - 1);
  x_ = std::clamp(col, 0, cols_ - 1);
  pending_wrap_ = false;
}

// --- editing ------------------------------------------------------------------

void Engine::erase(int row, int x0, int x1) {
  // The range excludes x1. Callers rely on the clamp when they pass x_ + n past the right edge.
  x0 = std::clamp(x0, 0, int(cols_));
  x1 = std::clamp(x1, 0, int(cols_));
  if (x0 >= x1) return;
  VtLine& l = line(row);
  unsplit(l, x0);
  unsplit(l, x1 - 1);
  drop_marks(l, x0, x1);
  std::fill(l.cells.begin() + x0, l.cells.begin() + x1, blank());
  damage(row, row + 1);
}

void Engine::insert_chars(int n) {
  pending_wrap_ = false;
  n = std::clamp(n, 0, cols_ - x_);
  if (n == 0) return;
  VtLine& l = line(y_);
  unsplit(l, x_);
  auto& cells = l.cells;
  // Copied from the right end because source and target overlap.
  std::move_backward(cells.begin() + x_, cells.end() - n, cells.end());
  std::fill(cells.begin() + x_, cells.begin() + x_ + n, blank());
  if (cells.back().wide) clear_cell(cells.back());  // its second half fell off
  // Marks carry their own column and must follow the cells. In 80 columns, inserting 3 at column
  // 10 moves a mark from 20 to 23, while one at 78 would reach 81 and is erased.
  for (VtLine::Mark& m : l.marks)
    if (m.col >= x_) m.col = std::uint16_t(m.col + n);
  std::erase_if(l.marks, [&](const VtLine::Mark& m) { return m.col >= cols_; });
  damage(y_, y_ + 1);
}

void Engine::delete_chars(int n) {
  pending_wrap_ = false;
  n = std::clamp(n, 0, cols_ - x_);
  if (n == 0) return;
  VtLine& l = line(y_);
  auto& cells = l.cells;
  unsplit(l, x_);
  // The first cell to survive may be the second half of a wide character whose lead is being
  // deleted.
  if (x_ + n < cols_ && cells[std::size_t(x_ + n)].cont) clear_cell(cells[std::size_t(x_ + n)]);
  // Marks in the deleted span go before the shift; later they would be mixed with those moved into
  // the same columns.
  drop_marks(l, x_, x_ + n);
  std::move(cells.begin() + x_ + n, cells.end(), cells.begin() + x_);
  std::fill(cells.end() - n, cells.end(), blank());
  for (VtLine::Mark& m : l.marks)
    if (m.col >= x_ + n) m.col = std::uint16_t(m.col - n);
  damage(y_, y_ + 1);
}

// Inserting or deleting lines acts only inside the scrolling region and
// leaves the cursor at the start of its line, as DEC terminals and xterm do.
void Engine::insert_lines(int n) {
  if (y_ < top_ || y_ > bottom_) return;
  pending_wrap_ = false;
  x_ = 0;
  scroll_down(y_, bottom_, n);
}

void Engine::delete_lines(int n) {
  if (y_ < top_ || y_ > bottom_) return;
  pending_wrap_ = false;
  x_ = 0;
  // scroll_up() isn't used because, from row 0 of a full-screen region, it would push these lines
  // into history.
  n = std::clamp(n, 0, bottom_ - y_ + 1);
  // Deleted lines are gone, never history.
  for (int r = y_; r + n <= bottom_; ++r) std::swap(line(r), line(r + n));
  for (int r = bottom_ - n + 1; r <= bottom_; ++r) blank_line(line(r));
  damage(y_, bottom_ + 1);
}

void Engine::erase_display(int mode) {
  switch (mode) {
    case 0:
      erase(y_, x_, cols_);
      for (int r = y_ + 1; r < rows_; ++r) erase(r, 0, cols_);
      break;
    case 1:
      for (int r = 0; r < y_; ++r) erase(r, 0, cols_);
      erase(y_, 0, x_ + 1);
      break;
    case 2:
      for (int r = 0; r < rows_; ++r) erase(r, 0, cols_);
      break;
    case 3:
      if (!alt_) {
        // Drops the history by moving the start of the ring to the first screen row: head 0, 124
        // lines and 24 rows give head 100. The screen itself keeps its contents.
        head_ = (head_ + count_ - rows_) % ring_.size();
        count_ = rows_;
        damage_all();
      }
      break;
    default: break;
  }
}

// --- screens, cursor saving, resets ----------------------------------------------

void Engine::switch_screen(bool alt, bool clear) {
  // The clearing comes before the early return, so it also happens when the alternate screen is
  // already showing.
  if (alt && clear) {
    for (VtLine& l : alt_lines_) blank_line(l);
    damage_all();
  }
  if (alt == alt_) return;
  alt_ = alt;
  pending_wrap_ = false;
  damage_all();
}

void Engine::save_cursor() {
  // Each screen has its own slot, chosen by the screen active now, so the order of saving and
  // switching matters.
  saved_[alt_] = Saved{x_, y_, pen_, origin_, pending_wrap_, {g_[0], g_[1]}, gl_};
}

void Engine::restore_cursor() {
  const Saved& s = saved_[alt_];
  pen_ = s.pen;
  origin_ = s.origin;
  g_[0] = s.g[0];
  g_[1] = s.g[1];
  gl_ = s.gl;
  move_to(s.y, s.x);
  // Set after move_to(), which clears it. It is dropped if a resize or a mode change means the
  // cursor no longer waits at the right edge.
  pending_wrap_ = s.pending && autowrap_ && x_ == cols_ - 1;
}

// Resets modes, region, pen, character sets and saved cursors; cells, cursor position and tab
// stops stay.
void Engine::soft_reset() {
  insert_ = false;
  origin_ = false;
  autowrap_ = true;
  app_cursor_ = false;
  cursor_visible_ = true;
  top_ = 0;
  bottom_ = rows_ - 1;
  pen_ = {};
  g_[0] = g_[1] = 'B';
  gl_ = 0;
  saved_[0] = saved_[1] = Saved{};
}

void Engine::hard_reset() {
  // Switches first so that the rows blanked below are the primary screen's. Lines already in
  // history are kept.
  switch_screen(false, false);
  soft_reset();
  bracketed_paste_ = false;
  newline_ = false;
  last_ = 0;
  reset_tabs();
  for (int r = 0; r < rows_; ++r) blank_line(line(r));
  move_to(0, 0);
  damage_all();
}

void Engine::resize(std::uint16_t rows, std::uint16_t cols) {
  rows = std::max<std::uint16_t>(rows, 1);
  cols = std::max<std::uint16_t>(cols, 2);
  if (rows == rows_ && cols == cols_) return;

  if (cols != cols_) {
    // Lines are cut or padded, not rewrapped. A wide character whose second half is cut off is
    // cleared, as half of one can't be shown.
    auto fit = [&](VtLine& l) {
      if (cols < cols_) {
        l.cells.resize(cols);
        if (l.cells.back().wide) clear_cell(l.cells.back());
        std::erase_if(l.marks, [&](const VtLine::Mark& m) { return m.col >= cols; });
      } else {
        l.cells.resize(cols, VtCell{});
      }
    };
    // Indexes the ring directly, so the primary rows are fitted even while the alternate screen is
    // active. History lines keep their old width.
    for (int r = 0; r < rows_; ++r)
      fit(ring_[(head_ + count_ - rows_ + std::size_t(r)) % ring_.size()]);
    for (VtLine& l : alt_lines_) fit(l);
    const std::uint16_t old = cols_;
    tabs_.resize(cols, false);
    // Starts at the first multiple of 8 not below the old width: 80 gives 80, 81 gives 88. Stops
    // the program set or cleared in the old columns are untouched.
    for (int c = (old + 7) / 8 * 8; c < cols; c += 8) tabs_[std::size_t(c)] = true;
    cols_ = cols;
  }

  if (rows != rows_) {
    // The primary screen: a shorter one keeps its cursor row by moving rows
    // at the top into history, then loses rows at the bottom; a taller one
    // gains blank rows at the bottom (history stays history).
    std::size_t shift = 0, drop = 0, add = 0;
    // The primary screen's cursor row: the saved one while the alternate screen is active.
    int& py = alt_ ? saved_[0].y : y_;
    if (rows < rows_) {
      // Going from 24 to 10 rows with the cursor on row 15, shift is 6 and drop is 8: rows 6 to 15
      // remain and the cursor ends on row 9.
      if (!alt_ && y_ >= rows) shift = std::size_t(y_ - rows + 1);
      drop = rows_ - rows - shift;
    } else {
      add = rows - rows_;
    }
    std::vector<VtLine> next(history_cap_ + rows);
    const std::size_t keep = count_ - drop;
    const std::size_t total = keep + add;
    // The oldest history lines that no longer fit. With a full history and a shift of 6, six lines
    // are left behind.
    const std::size_t skip = total > next.size() ? total - next.size() : 0;
    std::size_t j = 0;
    for (std::size_t k = skip; k < keep; ++k) next[j++] = std::move(ring_[(head_ + k) % ring_.size()]);
    for (std::size_t a = 0; a < add; ++a) next[j++].cells.assign(cols_, VtCell{});
    ring_ = std::move(next);
    head_ = 0;
    count_ = j;
    if (history_cap_ > 0) pushes_ += shift;
    py -= int(shift);

    alt_lines_.resize(rows);
    for (VtLine& l : alt_lines_)
      if (l.cells.size() != cols_) l.cells.resize(cols_, VtCell{});
    rows_ = rows;
  }

  // A region set for the old height could reach past the new one, so it goes back to the full
  // screen.
  top_ = 0;
  bottom_ = rows_ - 1;
  move_to(y_, x_);
  for (Saved& s : saved_) {
    s.x = std::clamp(s.x, 0, cols_ - 1);
    s.y = std::clamp(s.y, 0, rows_ - 1);
  }
  damage_all();
}

// --- controls and sequences ---------------------------------------------------------

void Engine::execute(char32_t c) {
  switch (c) {
    case 0x08:
      pending_wrap_ = false;
      if (x_ > 0) --x_;
      break;
    case 0x09: {
      pending_wrap_ = false;
      // Goes to the next stop or the last column: from 3 to 8, and in 80 columns from 76 to 79.
      int x = x_ + 1;
      while (x < cols_ - 1 && !tabs_[std::size_t(x)]) ++x;
      x_ = std::min(x, cols_ - 1);
      break;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x84:  // IND
      linefeed();
      // In newline mode LF, VT and FF also return to column 0; IND keeps the column.
      if (newline_ && c != 0x84) x_ = 0;
      break;
    case 0x0D:
      pending_wrap_ = false;
      x_ = 0;
      break;
    case 0x0E: gl_ = 1; break;
    case 0x0F: gl_ = 0; break;
    case 0x85:  // NEL
      x_ = 0;
      linefeed();
      break;
    case 0x88: tabs_[std::size_t(x_)] = true; break;  // HTS
    case 0x8D: reverse_index(); break;                 // RI
    default: break;
  }
}

void Engine::esc_dispatch(const Esc& e) {
  if (e.ninter == 0) {
    switch (e.final) {
      case '7': save_cursor(); break;
      case '8': restore_cursor(); break;
      case 'D': execute(0x84); break;
      case 'E': execute(0x85); break;
      case 'H': execute(0x88); break;
      case 'M': execute(0x8D); break;
      case 'c': hard_reset(); break;
      default: break;
    }
    return;
  }
  if (e.ninter != 1) return;
  switch (e.inter[0]) {
    case '(':
    case ')':
      // '(' sets slot 0 and ')' slot 1. Any set other than line drawing is treated as plain ASCII.
      g_[e.inter[0] == ')'] = e.final == '0' ? '0' : 'B';
      break;
    case '#':
      if (e.final == '8') {  // DECALN: fill the screen with E
        top_ = 0;
        bottom_ = rows_ - 1;
        for (int r = 0; r < rows_; ++r) {
          VtLine& l = line(r);
          l.cells.assign(cols_, VtCell{.cp = 'E'});
          l.marks.clear();
        }
        move_to(0, 0);
        damage_all();
      }
      break;
    default: break;
  }
}

void Engine::set_mode(const Csi& c, bool on) {
  for (int i = 0; i < c.count; ++i) {
    const int m = c.value[i];
    if (c.leader == '?') {
      switch (m) {
        case 1: app_cursor_ = on; break;
        case 6:
          origin_ = on;
          // Changing origin mode, either way, sends the cursor home.
          move_to(on ? top_ : 0, 0);
          break;
        case 7:
          autowrap_ = on;
          if (!on) pending_wrap_ = false;
          break;
        case 25: cursor_visible_ = on; break;
        case 47: switch_screen(on, false); break;
        case 1047:
          // Mode 1047 blanks the alternate screen on leaving it, 1049 on entering it, and 47 not
          // at all.
          if (!on && alt_)
            for (VtLine& l : alt_lines_) blank_line(l);
          switch_screen(on, false);
          break;
        case 1048: on ? save_cursor() : restore_cursor(); break;
        case 1049:
          if (on) {
            // Saved before the switch so that it lands in the primary screen's slot; if the
            // alternate screen is already up, that slot keeps its earlier cursor.
            if (!alt_) save_cursor();
            switch_screen(true, true);
          } else {
            // Switching back first makes restore_cursor() read the primary screen's slot.
            switch_screen(false, false);
            restore_cursor();
          }
          break;
        case 2004: bracketed_paste_ = on; break;
        default: break;
      }
    } else if (c.leader == 0) {
      if (m == 4) insert_ = on;
      else if (m == 20) newline_ = on;
    }
  }
}

void Engine::sgr(const Csi& c) {
  if (c.count == 0) {
    pen_ = {};
    return;
  }
  // Reads a colour that starts at i and sets next past all it used, even when it yields nothing,
  // so the caller can go on from there. In 38;5;196;1 next lands on the 1, which then turns on
  // bold.
  auto color = [&](int i, int& next) -> std::optional<PackedColor> {
    // Colon form: 38:5:n, 38:2:r:g:b or 38:2:cs:r:g:b.
    int j = i + 1;
    while (j < c.count && c.sub[j]) ++j;
    next = j;
    const int subs = j - i - 1;
    auto v = [&](int k) { return std::min<int>(c.value[k], 255); };
    if (subs > 0) {
      if (c.value[i + 1] == 5 && subs >= 2) return kIndexedTag | PackedColor(v(i + 2));
      // With five sub-parameters the colour space id is skipped: 38:2:0:10:20:30 gives red 10,
      // green 20, blue 30.
      if (c.value[i + 1] == 2 && subs >= 5) return kRgbTag | PackedColor(v(i + 3) << 16 | v(i + 4) << 8 | v(i + 5));
      if (c.value[i + 1] == 2 && subs == 4) return kRgbTag | PackedColor(v(i + 2) << 16 | v(i + 3) << 8 | v(i + 4));
      return std::nullopt;
    }
    // Semicolon form: 38;5;n or 38;2;r;g;b.
    if (i + 2 < c.count && c.value[i + 1] == 5) {
      next = i + 3;
      return kIndexedTag | PackedColor(v(i + 2));
    }
    if (i + 4 < c.count && c.value[i + 1] == 2) {
      next = i + 5;
      return kRgbTag | PackedColor(v(i + 2) << 16 | v(i + 3) << 8 | v(i + 4));
    }
    next = c.count;  // malformed: the rest cannot be read
    return std::nullopt;
  };
  int i = 0;
  while (i < c.count) {
    const int p = c.value[i];
    int next = i + 1;
    while (next < c.count && c.sub[next]) ++next;  // sub-parameters belong to p
    switch (p) {
      case 0: pen_ = {}; break;
      case 1: pen_.attrs |= kBold; break;
      case 2: pen_.attrs |= kDim; break;
      case 3: pen_.attrs |= kItalic; break;
      case 4:
        // 4:0 switches underlining off; other styles such as 4:3 become a plain underline.
        if (next > i + 1 && c.value[i + 1] == 0) pen_.attrs &= std::uint8_t(~kUnderline);
        else pen_.attrs |= kUnderline;
        break;
      case 7: pen_.attrs |= kInverse; break;
      case 9: pen_.attrs |= kStrike; break;
      case 21: pen_.attrs |= kUnderline; break;
      case 22: pen_.attrs &= std::uint8_t(~(kBold | kDim)); break;
      case 23: pen_.attrs &= std::uint8_t(~kItalic); break;
      case 24: pen_.attrs &= std::uint8_t(~kUnderline); break;
      case 27: pen_.attrs &= std::uint8_t(~kInverse); break;
      case 29: pen_.attrs &= std::uint8_t(~kStrike); break;
      case 38:
      case 48: {
        if (auto col = color(i, next)) (p == 38 ? pen_.fg : pen_.bg) = *col;
        break;
      }
      case 39: pen_.fg = 0; break;
      case 49: pen_.bg = 0; break;
      // Without this, the 1 in 58;5;1 would be read as bold.
      case 58: color(i, next); break;  // underline colour: read and dropped
      default:
        // Bright colours take indexes 8 to 15, so 91 gives 9.
        if (p >= 30 && p <= 37) pen_.fg = kIndexedTag | PackedColor(p - 30);
        else if (p >= 40 && p <= 47) pen_.bg = kIndexedTag | PackedColor(p - 40);
        else if (p >= 90 && p <= 97) pen_.fg = kIndexedTag | PackedColor(p - 90 + 8);
        else if (p >= 100 && p <= 107) pen_.bg = kIndexedTag | PackedColor(p - 100 + 8);
        break;
    }
    i = next;
  }
}

void Engine::csi_dispatch(const Csi& c) {
  if (c.ninter > 0) {
    if (c.ninter == 1 && c.inter[0] == '!' && c.final == 'p' && c.leader == 0) soft_reset();
    return;
  }
  const int n = c.arg(0, 1);
  if (c.leader == '?') {
    switch (c.final) {
      case 'h': set_mode(c, true); break;
      case 'l': set_mode(c, false); break;
      case 'J': erase_display(c.raw(0)); break;
      case 'K': erase(y_, c.raw(0) == 0 ? x_ : 0, c.raw(0) == 1 ? x_ + 1 : cols_); break;
      case 'n':
        // Reported from 1, and from the region's top in origin mode: row 4 with top_ 2 is reported
        // as 3.
        if (c.raw(0) == 6) reply(fmt::format("\x1b[?{};{}R", y_ - (origin_ ? top_ : 0) + 1, x_ + 1));
        break;
      default: break;
    }
    return;
  }
  if (c.leader == '>') {
    if (c.final == 'c' && c.raw(0) == 0) reply("\x1b[>1;10;0c");
    return;
  }
  if (c.leader != 0) return;
  const int home = origin_ ? top_ : 0;
  switch (c.final) {
    case 'A': {
      pending_wrap_ = false;
      // The region's edge stops the cursor only when it starts on the inner side of it; from above
      // the region it may go up to row 0. Moving down mirrors this.
      const int min = y_ >= top_ ? top_ : 0;
      y_ = std::max(y_ - n, min);
      break;
    }
    case 'B':
    case 'e': {
      pending_wrap_ = false;
      const int max = y_ <= bottom_ ? bottom_ : rows_ - 1;
      y_ = std::min(y_ + n, max);
      break;
    }
    case 'C':
    case 'a': move_to(y_, x_ + n); break;
    case 'D': move_to(y_, x_ - n); break;
    case 'E':
      move_to(y_, 0);
      y_ = std::min(y_ + n, y_ <= bottom_ ? bottom_ : rows_ - 1);
      break;
    case 'F':
      move_to(y_, 0);
      y_ = std::max(y_ - n, y_ >= top_ ? top_ : 0);
      break;
    case 'G':
    case '`': move_to(y_, n - 1); break;
    case 'H':
    case 'f': {
      // In origin mode rows count from the region's top: with top_ 4, row 3 in the sequence
      // becomes row 6 here.
      int row = c.arg(0, 1) - 1 + home;
      if (origin_) row = std::min(row, bottom_);
      move_to(row, c.arg(1, 1) - 1);
      break;
    }
    case 'd': {
      int row = n - 1 + home;
      if (origin_) row = std::min(row, bottom_);
      move_to(row, x_);
      break;
    }
    case 'I':
      pending_wrap_ = false;  // as a tab does, also in the last column
      // Stopping at the last column also ends the loop early for a huge count.
      for (int i = 0; i < n && x_ < cols_ - 1; ++i) execute(0x09);
      break;
    case 'Z':
      pending_wrap_ = false;
      for (int i = 0; i < n && x_ > 0; ++i) {
        --x_;
        while (x_ > 0 && !tabs_[std::size_t(x_)]) --x_;
      }
      break;
    case 'J': erase_display(c.raw(0)); break;
    case 'K': erase(y_, c.raw(0) == 0 ? x_ : 0, c.raw(0) == 1 ? x_ + 1 : cols_); break;
    case 'X': erase(y_, x_, x_ + n); break;
    case '@': insert_chars(n); break;
    case 'P': delete_chars(n); break;
    case 'L': insert_lines(n); break;
    case 'M': delete_lines(n); break;
    case 'S': scroll_up(top_, bottom_, n); break;
    case 'T':
      // With more parameters this is xterm's mouse highlight request, not a scroll.
      if (c.count <= 1) scroll_down(top_, bottom_, n);
      break;
    case 'b':
      if (last_ != 0) {
        const int w = char_width(last_);
        // One screenful is the most a repeat writes, however large the count. last_ holds the
        // character after line-drawing translation, so the same glyph is repeated.
        const int times = std::min(n, int(rows_) * cols_);
        for (int i = 0; i < times; ++i) put(last_, w == 0 ? 1 : w);
      }
      break;
    case 'c':
      if (c.raw(0) == 0) reply("\x1b[?62;22c");
      break;
    case 'g':
      if (c.raw(0) == 0) tabs_[std::size_t(x_)] = false;
      else if (c.raw(0) == 3) std::fill(tabs_.begin(), tabs_.end(), false);
      break;
    case 'h': set_mode(c, true); break;
    case 'l': set_mode(c, false); break;
    case 'm': sgr(c); break;
    case 'n':
      if (c.raw(0) == 5) reply("\x1b[0n");
      else if (c.raw(0) == 6) reply(fmt::format("\x1b[{};{}R", y_ - home + 1, x_ + 1));
      break;
    case 'r': {
      const int top = c.arg(0, 1) - 1;
      const int bottom = std::min(c.arg(1, rows_), int(rows_)) - 1;
      // A region needs at least two rows; anything else is ignored and the old region stays. 5;20
      // sets rows 4 to 19.
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        move_to(origin_ ? top_ : 0, 0);
      }
      break;
    }
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default: break;
  }
}

void Engine::osc_dispatch(std::string_view text) {
  const auto semi = text.find(';');
  if (semi == std::string_view::npos) return;
  // A code that isn't a number leaves -1, which matches no case. Only the first semicolon splits,
  // so "0;a;b" sets the title "a;b".
  int code = -1;
  std::from_chars(text.data(), text.data() + semi, code);
  if (code == 0 || code == 2) title_ = text.substr(semi + 1);
}

}  // namespace term
