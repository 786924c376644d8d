// The terminal emulator this program used before its own engine: libvterm
// 0.1.4 with a scanner that patches its known faults. Kept only as the
// reference the engine is compared with while libvterm is installed.
#include "reference/libvterm_emulator.hpp"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "reference/modes.hpp"
#include "term/replay.hpp"

namespace term::reference {
namespace {

constexpr std::uint32_t kWideCont = 0xFFFFFFFF;
// libvterm 0.1.4 writes out of bounds when a double-width character meets a
// screen one column wide: never give it fewer than two.
constexpr std::uint16_t kMinEmulatorCols = 2;

// One cell of history, 20 bytes, kept in libvterm's own terms so that a line
// scrolling off costs a few copies per cell; it is turned into a Cell only
// when the view shows it. The first code point is inline; the rare combining
// marks live beside the row.
struct PackedCell {
  std::uint32_t ch;
  VTermColor fg, bg;
  VTermScreenCellAttrs attrs;
  std::uint8_t width;
};

using Marks = std::vector<std::pair<std::uint16_t, std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL - 1>>>;

// One line of history as the view reads it.
struct StoredRow {
  std::span<const PackedCell> cells;  // trailing default blanks dropped
  const Marks& marks;
};

// The lines that scrolled off, oldest first, in one ring of cells with a slot
// of `stride` cells per line. The ring takes its memory as the history first
// fills (doubling) and then reuses it: a line that scrolls off costs one copy
// of its cells, with no allocation and no fresh pages.
class History {
 public:
  explicit History(std::size_t cap) : cap_(cap) {}

  std::size_t size() const { return count_; }
  std::size_t cap() const { return cap_; }

  // Line k, 0 the oldest.
  StoredRow operator[](std::size_t k) const {
    const std::size_t slot = (first_ + k) % slots_;
    return {std::span(cells_).subspan(slot * stride_, lens_[slot]), marks_[slot]};
  }

  // Room for one more line of `len` cells as the newest, dropping the oldest
  // when full; returns where its cells and marks go.
  std::pair<PackedCell*, Marks*> push(std::size_t len) {
    if (len > stride_) restride(len);
    std::size_t slot;
    if (count_ == cap_) {
      slot = first_;  // the oldest line's slot takes the new one
      first_ = (first_ + 1) % slots_;
    } else {
      if (count_ == slots_) grow();
      slot = (first_ + count_) % slots_;
      ++count_;
    }
    lens_[slot] = len;
    marks_[slot].clear();
    return {cells_.data() + slot * stride_, &marks_[slot]};
  }

 private:
  void grow() {
    // Only while filling: the ring has not wrapped, so the lines keep their slots.
    const std::size_t slots = std::min(cap_, std::max<std::size_t>(64, slots_ * 2));
    cells_.resize(slots * stride_);
    lens_.resize(slots);
    marks_.resize(slots);
    slots_ = slots;
  }
  // Wider lines than before (the screen grew): the lines move to wider slots.
  void restride(std::size_t len) {
    const std::size_t stride = (len + 31) & ~std::size_t(31);
    std::vector<PackedCell> cells(slots_ * stride);
    std::vector<std::size_t> lens(slots_);
    std::vector<Marks> marks(slots_);
    for (std::size_t k = 0; k < count_; ++k) {
      const std::size_t from = (first_ + k) % slots_;
      std::copy_n(cells_.data() + from * stride_, lens_[from], cells.data() + k * stride);
      lens[k] = lens_[from];
      marks[k] = std::move(marks_[from]);
    }
    cells_ = std::move(cells);
    lens_ = std::move(lens);
    marks_ = std::move(marks);
    stride_ = stride;
    first_ = 0;
  }

  std::size_t cap_;
  std::size_t stride_ = 0, slots_ = 0, first_ = 0, count_ = 0;
  std::vector<PackedCell> cells_;
  std::vector<std::size_t> lens_;
  std::vector<Marks> marks_;
};

inline Color color_of(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return Color::indexed(c.indexed.idx);
  return Color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

inline std::uint8_t attrs_of(const VTermScreenCellAttrs& a) {
  std::uint8_t out = 0;
  if (a.bold) out |= kBold;
  if (a.font != 0) out |= kDim;  // faint text is carried as an alternate font
  if (a.italic) out |= kItalic;
  if (a.underline) out |= kUnderline;
  if (a.reverse) out |= kInverse;
  if (a.strike) out |= kStrike;
  return out;
}

// Appends one code point as UTF-8 if it fits; false when it does not.
bool put_utf8(Cell& cell, std::uint32_t cp) {
  char buf[4];
  int n;
  if (cp < 0x80) {
    buf[0] = char(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = char(0xC0 | (cp >> 6));
    buf[1] = char(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = char(0xE0 | (cp >> 12));
    buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = char(0x80 | (cp & 0x3F));
    n = 3;
  } else if (cp < 0x110000) {
    buf[0] = char(0xF0 | (cp >> 18));
    buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = char(0x80 | (cp & 0x3F));
    n = 4;
  } else {
    return true;  // not a code point: skip it
  }
  if (cell.len + n > int(Cell::kMaxText)) return false;
  std::copy(buf, buf + n, cell.text + cell.len);
  cell.len = std::uint8_t(cell.len + n);
  return true;
}

void set_text(Cell& cell, const std::uint32_t* chars, int count) {
  cell.len = 0;
  cell.wide_cont = false;
  std::uint32_t first = chars[0];
  if (first == kWideCont) {
    cell.wide_cont = true;
    return;
  }
  if (first < 0x80 && (count < 2 || chars[1] == 0)) {  // the common case: one ASCII character
    if (first > ' ') {
      cell.text[0] = char(first);
      cell.len = 1;
    }
    return;
  }
  for (int i = 0; i < count && chars[i] != 0; ++i)
    if (!put_utf8(cell, chars[i])) break;
  if (cell.len == 1 && cell.text[0] == ' ') cell.len = 0;  // a space is a blank
}

inline void to_cell(const VTermScreenCell& v, Cell& out) {
  set_text(out, v.chars, VTERM_MAX_CHARS_PER_CELL);
  out.wide = v.width == 2;
  out.attrs = attrs_of(v.attrs);
  out.fg = color_of(v.fg, true);
  out.bg = color_of(v.bg, false);
}

bool trimmable(const VTermScreenCell& v) {
  return (v.chars[0] == 0 || (v.chars[0] == ' ' && v.chars[1] == 0)) && VTERM_COLOR_IS_DEFAULT_BG(&v.bg) &&
         !v.attrs.reverse && !v.attrs.underline && !v.attrs.strike;
}

}  // namespace

struct LibvtermEmulator::Impl {
  VTerm* vt = nullptr;
  VTermScreen* vs = nullptr;
  VTermState* state = nullptr;
  ModeScanner scanner;
  std::vector<Injection> injections;

  History history;
  std::uint32_t offset = 0;
  bool alt = false;
  bool cursor_visible = true;
  std::uint16_t rows, cols;

  std::uint64_t gen = 1;
  Screen cache;
  // Rows of the live screen changed since the cache was built; a full rebuild
  // when the size, the view offset or the history shown changed.
  int dirty_lo = 0, dirty_hi = 0;
  bool full_rebuild = true;
  std::string replies;

  Impl(std::uint16_t r, std::uint16_t c, std::size_t cap)
      : history(cap), rows(std::max<std::uint16_t>(r, 1)), cols(std::max(c, kMinEmulatorCols)) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::on_output, this);
    vs = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    static const VTermScreenCallbacks callbacks = {
        .damage = &Impl::on_damage,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &Impl::on_prop,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = &Impl::on_push,
        // No sb_popline: libvterm 0.1.4 writes through a null pointer when it
        // pulls lines back while a screen grows. History stays history; a
        // taller screen gains blank rows at the bottom instead.
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(vs, &callbacks, this);
    vterm_screen_enable_altscreen(vs, 1);
    // One damage report per feed (flushed at its end), not one per cell.
    vterm_screen_set_damage_merge(vs, VTERM_DAMAGE_SCREEN);
    vterm_screen_reset(vs, 1);
  }
  ~Impl() { vterm_free(vt); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::size_t history_len() const { return alt ? 0 : history.size(); }

  static void on_output(const char* s, std::size_t len, void* user) {
    static_cast<Impl*>(user)->replies.append(s, len);
  }

  static int on_damage(VTermRect rect, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->dirty_lo >= self->dirty_hi) {
      self->dirty_lo = rect.start_row;
      self->dirty_hi = rect.end_row;
    } else {
      self->dirty_lo = std::min(self->dirty_lo, rect.start_row);
      self->dirty_hi = std::max(self->dirty_hi, rect.end_row);
    }
    return 1;
  }

  static int on_prop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) {
      self->alt = val->boolean != 0;
      self->offset = 0;
      self->full_rebuild = true;
    } else if (prop == VTERM_PROP_CURSORVISIBLE) {
      self->cursor_visible = val->boolean != 0;
    }
    return 1;
  }

  static int on_push(int ncols, const VTermScreenCell* cells, void* user) {
    static_cast<Impl*>(user)->push_line(ncols, cells);
    return 1;
  }

  void push_line(int ncols, const VTermScreenCell* cells) {
    if (history.cap() == 0) return;
    // Keep a scrolled-back view on the same lines while output arrives.
    if (offset > 0) ++offset;
    int last = ncols;
    while (last > 0 && trimmable(cells[last - 1])) --last;
    auto [out, marks] = history.push(std::size_t(last));
    for (int c = 0; c < last; ++c) {
      const VTermScreenCell& v = cells[c];
      out[c] = PackedCell{v.chars[0], v.fg, v.bg, v.attrs, std::uint8_t(v.width)};
      if (v.chars[0] != 0 && v.chars[0] != kWideCont && v.chars[1] != 0) [[unlikely]] {
        std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL - 1> more{};
        std::copy(v.chars + 1, v.chars + VTERM_MAX_CHARS_PER_CELL, more.begin());
        marks->emplace_back(std::uint16_t(c), more);
      }
    }
    offset = std::min<std::uint32_t>(offset, std::uint32_t(history.size()));
  }

  void stored_to_cell(const StoredRow& row, int c, Cell& out) const {
    out = Cell{};
    if (std::size_t(c) >= row.cells.size()) return;
    const PackedCell& p = row.cells[std::size_t(c)];
    std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL] = {p.ch};
    for (const auto& [col, more] : row.marks)
      if (col == c) std::copy(more.begin(), more.end(), chars + 1);
    set_text(out, chars, VTERM_MAX_CHARS_PER_CELL);
    out.wide = p.width == 2;
    out.attrs = attrs_of(p.attrs);
    out.fg = color_of(p.fg, true);
    out.bg = color_of(p.bg, false);
  }

  Cursor cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    return {std::uint16_t(std::clamp(pos.row, 0, rows - 1)), std::uint16_t(std::clamp(pos.col, 0, cols - 1))};
  }

  Modes modes() const {
    return {scanner.app_cursor(), scanner.bracketed_paste(), alt, cursor_visible};
  }

  void build_row(Screen& s, int r, std::uint32_t off, std::size_t len) const {
    Cell* line = s.cells.data() + std::size_t(r) * cols;
    if (std::uint32_t(r) < off) {
      const StoredRow row = history[len - off + std::size_t(r)];
      for (int c = 0; c < cols; ++c) stored_to_cell(row, c, line[c]);
      return;
    }
    VTermScreenCell v;
    for (int c = 0; c < cols; ++c) {
      vterm_screen_get_cell(vs, VTermPos{int(r - int(off)), c}, &v);
      to_cell(v, line[c]);
    }
  }

  void build(Screen& s, std::uint32_t off) const {
    s.rows = rows;
    s.cols = cols;
    s.cells.resize(std::size_t(rows) * cols);
    std::size_t len = history_len();
    off = std::uint32_t(std::min<std::size_t>(off, len));
    for (int r = 0; r < rows; ++r) build_row(s, r, off, len);
    finish(s, off, len);
  }

  void finish(Screen& s, std::uint32_t off, std::size_t len) const {
    s.cursor = cursor();
    s.modes = modes();
    s.scroll_offset = off;
    s.scrollback = std::uint32_t(len);
    s.generation = gen;
  }

  // The cached view, rebuilding only the rows libvterm reported as changed
  // when nothing else moved.
  const Screen& view() {
    if (cache.generation == gen) return cache;
    vterm_screen_flush_damage(vs);
    if (full_rebuild || offset > 0 || cache.scroll_offset > 0 || cache.rows != rows || cache.cols != cols) {
      build(cache, offset);
    } else {
      std::size_t len = history_len();
      for (int r = std::max(dirty_lo, 0); r < std::min(dirty_hi, int(rows)); ++r) build_row(cache, r, 0, len);
      finish(cache, 0, len);
    }
    full_rebuild = false;
    dirty_lo = dirty_hi = 0;
    return cache;
  }

  Pen pen() const {
    Pen p;
    VTermValue v;
    if (vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v) && v.boolean) p.attrs |= kBold;
    if (vterm_state_get_penattr(state, VTERM_ATTR_FONT, &v) && v.number != 0) p.attrs |= kDim;
    if (vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &v) && v.boolean) p.attrs |= kItalic;
    if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v) && v.number) p.attrs |= kUnderline;
    if (vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v) && v.boolean) p.attrs |= kInverse;
    if (vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &v) && v.boolean) p.attrs |= kStrike;
    if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v)) p.fg = color_of(v.color, true);
    if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v)) p.bg = color_of(v.color, false);
    return p;
  }

  // REP, with its final byte withheld. libvterm's own repeat corrupts memory
  // on a double-width character and can spin, so cancel the sequence and
  // write the character left of the cursor again as plain text, when it is a
  // narrow one, never more often than the screen has cells.
  void repeat(std::uint32_t count) {
    static constexpr char cancel = 0x18;
    write(&cancel, 1);
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    if (pos.row < 0 || pos.row >= rows || pos.col < 1 || pos.col > cols) return;
    VTermScreenCell cell;
    vterm_screen_get_cell(vs, VTermPos{pos.row, pos.col - 1}, &cell);
    if (cell.width != 1 || cell.chars[0] == 0 || cell.chars[0] == kWideCont) return;
    Cell text;
    set_text(text, cell.chars, VTERM_MAX_CHARS_PER_CELL);
    std::string_view one = text.blank() ? std::string_view(" ") : text.str();
    std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(rows) * cols);
    std::string run;
    run.reserve(one.size() * n);
    for (std::uint32_t i = 0; i < n; ++i) run += one;
    write(run.data(), run.size());
  }

  void write(const char* p, std::size_t n) {
    if (n > 0) vterm_input_write(vt, p, n);
  }
};

LibvtermEmulator::LibvtermEmulator(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows)
    : impl_(std::make_unique<Impl>(rows, cols, scrollback_rows)) {}
LibvtermEmulator::LibvtermEmulator(LibvtermEmulator&&) noexcept = default;
LibvtermEmulator& LibvtermEmulator::operator=(LibvtermEmulator&&) noexcept = default;
LibvtermEmulator::~LibvtermEmulator() = default;

void LibvtermEmulator::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  Impl& m = *impl_;
  m.injections.clear();
  m.scanner.scan(bytes, m.injections);
  std::size_t pos = 0;
  for (const Injection& inj : m.injections) {
    m.write(bytes.data() + pos, inj.end - pos);
    if (inj.kind == Injection::Kind::Repeat) {
      m.repeat(inj.count);
      pos = inj.end + 1;  // the withheld final byte
    } else if (inj.kind == Injection::Kind::Replace) {
      m.write(inj.bytes.data(), inj.bytes.size());
      pos = inj.end + inj.skip;
    } else {
      m.write(inj.bytes.data(), inj.bytes.size());
      pos = inj.end;
    }
  }
  m.write(bytes.data() + pos, bytes.size() - pos);
  ++m.gen;
}

void LibvtermEmulator::resize(std::uint16_t rows, std::uint16_t cols) {
  rows = std::max<std::uint16_t>(rows, 1);
  cols = std::max(cols, kMinEmulatorCols);
  Impl& m = *impl_;
  if (rows == m.rows && cols == m.cols) return;
  m.rows = rows;
  m.cols = cols;
  vterm_set_size(m.vt, rows, cols);
  // libvterm 0.1.4 keeps scrolling margins that no longer fit and can leave
  // the cursor above the screen (row -1) after shrinking it; the next line
  // feed or erase then writes outside its buffers. Do as xterm does on a
  // resize: margins back to the whole screen, the cursor kept where it was,
  // brought onto the screen.
  VTermPos pos;
  vterm_state_get_cursorpos(m.state, &pos);
  std::string fix = m.scanner.lr_margins() ? "\x1b[r\x1b[s" : "\x1b[r";
  fix += "\x1b[" + std::to_string(std::clamp(pos.row, 0, rows - 1) + 1) + ";" +
         std::to_string(std::clamp(pos.col, 0, cols - 1) + 1) + "H";
  m.write(fix.data(), fix.size());
  m.offset = std::min<std::uint32_t>(m.offset, std::uint32_t(m.history_len()));
  m.full_rebuild = true;
  ++m.gen;
}

std::uint16_t LibvtermEmulator::rows() const { return impl_->rows; }
std::uint16_t LibvtermEmulator::cols() const { return impl_->cols; }
Modes LibvtermEmulator::modes() const { return impl_->modes(); }
Cursor LibvtermEmulator::cursor() const { return impl_->cursor(); }
std::size_t LibvtermEmulator::scrollback_len() const { return impl_->history_len(); }
std::uint32_t LibvtermEmulator::scroll_offset() const { return impl_->offset; }
std::uint64_t LibvtermEmulator::generation() const { return impl_->gen; }

void LibvtermEmulator::set_scroll_offset(std::int64_t lines) {
  Impl& m = *impl_;
  auto clamped = std::uint32_t(std::clamp<std::int64_t>(lines, 0, std::int64_t(m.history_len())));
  if (clamped == m.offset) return;
  m.offset = clamped;
  m.full_rebuild = true;
  ++m.gen;
}

const Screen& LibvtermEmulator::screen() { return impl_->view(); }

}  // namespace term::reference
