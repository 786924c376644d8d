/*
 * Guards one engine with a mutex and turns its lines into Screen snapshots. Feeding, resizing and
 * scrolling change the engine or the offset and raise gen; view() compares gen with the number
 * stored in its cached Screen and rebuilds all rows, or just the damaged ones, when they differ.
 * The sinks hold the shared Impl themselves, so a reader thread can go on feeding after the
 * Emulator object has moved or gone. The cache is written by screen() alone, not by feeding.
 */
#include "term/emulator.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/utf8.hpp"
#include "term/engine.hpp"
#include "term/replay.hpp"

namespace term {
namespace {

// One engine cell as the renderer reads it: a space counts as blank.
void to_cell(const VtLine& line, int c, Cell& out) {
  // History lines keep the width they had when they scrolled off, so after a widening the columns
  // past their end read as blank.
  if (std::size_t(c) >= line.cells.size()) {
    out = Cell{};
    return;
  }
  const VtCell& v = line.cells[std::size_t(c)];
  out.len = 0;
  out.wide = v.wide;
  out.wide_cont = v.cont;
  out.attrs = std::uint8_t(v.attrs);
  out.fg = unpack(v.fg);
  out.bg = unpack(v.bg);
  // Empty cells and the second half of a wide character carry colours and attributes but no text.
  if (v.cp == 0 || v.cont) return;
  if (v.cp < 0x80 && !v.marked) {
    if (v.cp != ' ') {
      out.text[0] = char(v.cp);
      out.len = 1;
    }
    return;
  }
  std::string text;
  base::append_utf8(text, v.cp);
  if (v.marked) {
    if (const VtLine::Mark* m = line.marks_at(c))
      for (int i = 0; i < m->n; ++i) {
        std::string more;
        base::append_utf8(more, m->cps[i]);
        // Marks are added as whole characters, so the text is cut between characters and not
        // inside a UTF-8 sequence.
        if (text.size() + more.size() > Cell::kMaxText) break;
        text += more;
      }
  }
  if (text == " ") return;
  std::copy(text.begin(), text.end(), out.text);
  out.len = std::uint8_t(text.size());
}

}  // namespace

struct Emulator::Impl {
  std::mutex mu;
  Engine engine;
  // How many lines the view is scrolled back; 0 shows the live screen.
  std::uint32_t offset = 0;
  std::uint64_t gen = 1;
  Screen cache;
  bool full_rebuild = true;
  // The screen in use after the last feed, kept so that a switch can be noticed.
  bool was_alt = false;

  Impl(std::uint16_t r, std::uint16_t c, std::size_t cap) : engine(r, c, cap) {}

  // Parses program output; the caller holds mu.
  void feed(std::string_view bytes);

  std::size_t history_len() const { return engine.history_len(); }

  void build_row(Screen& s, int r, std::uint32_t off, std::size_t len) const {
    Cell* line = s.cells.data() + std::size_t(r) * s.cols;
    const VtLine& src = std::uint32_t(r) < off ? engine.history_line(len - off + std::size_t(r))
                                               : engine.screen_line(r - int(off));
    for (int c = 0; c < s.cols; ++c) to_cell(src, c, line[c]);
  }

  void build(Screen& s, std::uint32_t off) const {
    s.rows = engine.rows();
    s.cols = engine.cols();
    s.cells.resize(std::size_t(s.rows) * s.cols);
    const std::size_t len = history_len();
    // Without this clamp len - off in build_row could wrap below zero.
    off = std::uint32_t(std::min<std::size_t>(off, len));
    for (int r = 0; r < s.rows; ++r) build_row(s, r, off, len);
    finish(s, off, len);
  }

  void finish(Screen& s, std::uint32_t off, std::size_t len) const {
    s.cursor = engine.cursor();
    s.modes = engine.modes();
    s.scroll_offset = off;
    s.scrollback = std::uint32_t(len);
    s.generation = gen;
  }

  // The cached view, rebuilding only the rows the engine reports as changed
  // when nothing else moved.
  const Screen& view() {
    if (cache.generation == gen) return cache;
    const Engine::Damage d = engine.take_damage();
    // A view that is or was scrolled back has its rows shifted against the engine's, so the
    // engine's damage range can't be applied to it.
    if (d.all || full_rebuild || offset > 0 || cache.scroll_offset > 0 || cache.rows != engine.rows() ||
        cache.cols != engine.cols()) {
      build(cache, offset);
    } else {
      const std::size_t len = history_len();
      // An empty range copies no rows; finish() still brings over a moved cursor or a changed
      // mode.
      for (int r = std::max(d.lo, 0); r < std::min(d.hi, int(engine.rows())); ++r) build_row(cache, r, 0, len);
      finish(cache, 0, len);
    }
    full_rebuild = false;
    return cache;
  }
};

Emulator::Emulator(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows)
    : impl_(std::make_shared<Impl>(rows, cols, scrollback_rows)) {}
Emulator::Emulator(Emulator&&) noexcept = default;
Emulator& Emulator::operator=(Emulator&&) noexcept = default;
Emulator::~Emulator() = default;

void Emulator::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(impl_->mu);
  impl_->feed(bytes);
}

void Emulator::Impl::feed(std::string_view bytes) {
  // Pushes are counted rather than the history's length, which stops growing once the history is
  // full.
  const std::uint64_t pushes = engine.history_pushes();
  engine.feed(bytes);
  const bool alt = engine.modes().alt_screen;
  if (alt != was_alt) {
    was_alt = alt;
    offset = 0;
  } else if (offset > 0) {
    // Keep a scrolled-back view on the same lines while output arrives.
    const std::uint64_t added = engine.history_pushes() - pushes;
    // At offset 10, five new lines give 15 and the same text stays in view, until the oldest lines
    // drop out and the clamp holds the view at the top.
    offset = std::uint32_t(std::min<std::uint64_t>(offset + added, history_len()));
  }
  ++gen;
}

namespace {

constexpr std::size_t kSlice = 16384;

}  // namespace

std::function<void(std::span<const std::uint8_t>)> Emulator::output_sink() {
  // The temporary Emulator shares the same Impl, and its feed() takes the lock anew for each
  // slice: 40000 bytes go in as 16384, 16384 and 7232, and a snapshot can get in between.
  return [impl = impl_](std::span<const std::uint8_t> bytes) {
    Emulator view(impl);
    for (std::size_t pos = 0; pos < bytes.size(); pos += kSlice)
      view.feed(bytes.subspan(pos, std::min(kSlice, bytes.size() - pos)));
  };
}

std::function<std::string(std::span<const std::uint8_t>)> Emulator::answering_sink() {
  return [impl = impl_](std::span<const std::uint8_t> bytes) {
    std::string answers;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t pos = 0; pos < text.size(); pos += kSlice) {
      std::lock_guard lock(impl->mu);
      impl->feed(text.substr(pos, kSlice));
      answers += impl->engine.take_replies();
    }
    return answers;
  };
}

void Emulator::resize(std::uint16_t rows, std::uint16_t cols) {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  // The same minimums as the engine's, applied first so that the comparison below sees the size
  // that would really be set.
  rows = std::max<std::uint16_t>(rows, 1);
  cols = std::max<std::uint16_t>(cols, 2);
  if (rows == m.engine.rows() && cols == m.engine.cols()) return;
  m.engine.resize(rows, cols);
  m.offset = std::min<std::uint32_t>(m.offset, std::uint32_t(m.history_len()));
  m.full_rebuild = true;
  ++m.gen;
}

// Each reading under the lock: the reader thread may be feeding.
template <class F>
auto locked(const std::shared_ptr<Emulator::Impl>& m, F f) {
  // The plain auto return type hands back a copy, made before the lock is released.
  std::lock_guard lock(m->mu);
  return f(*m);
}

std::uint16_t Emulator::rows() const { return locked(impl_, [](Impl& m) { return m.engine.rows(); }); }
std::uint16_t Emulator::cols() const { return locked(impl_, [](Impl& m) { return m.engine.cols(); }); }
Modes Emulator::modes() const { return locked(impl_, [](Impl& m) { return m.engine.modes(); }); }
Cursor Emulator::cursor() const { return locked(impl_, [](Impl& m) { return m.engine.cursor(); }); }
std::string Emulator::title() const { return locked(impl_, [](Impl& m) { return m.engine.title(); }); }
std::size_t Emulator::scrollback_len() const { return locked(impl_, [](Impl& m) { return m.history_len(); }); }
std::uint32_t Emulator::scroll_offset() const { return locked(impl_, [](Impl& m) { return m.offset; }); }
std::uint64_t Emulator::generation() const { return locked(impl_, [](Impl& m) { return m.gen; }); }

void Emulator::set_scroll_offset(std::int64_t lines) {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  auto clamped = std::uint32_t(std::clamp<std::int64_t>(lines, 0, std::int64_t(m.history_len())));
  if (clamped == m.offset) return;
  m.offset = clamped;
  m.full_rebuild = true;
  ++m.gen;
}

const Screen& Emulator::screen() {
  std::lock_guard lock(impl_->mu);
  // The reference outlives the lock. Feeding leaves the cache alone, but the next screen() call
  // may overwrite it, so screen() and text_between() belong on one thread.
  return impl_->view();
}

std::string Emulator::text_between(int row0, int col0, int row1, int col1) {
  const Screen& s = screen();
  std::string out;
  if (s.rows == 0) return out;
  row0 = std::clamp(row0, 0, s.rows - 1);
  row1 = std::clamp(row1, 0, s.rows - 1);
  for (int r = row0; r <= row1; ++r) {
    int from = r == row0 ? std::clamp(col0, 0, int(s.cols)) : 0;
    int to = r == row1 ? std::clamp(col1, 0, int(s.cols)) : s.cols;
    std::string line;
    for (int c = from; c < to; ++c) {
      const Cell& cell = s.at(r, c);
      // The wide character's text was already taken from its first cell.
      if (cell.wide_cont) continue;
      if (cell.blank()) line += ' ';
      else line += cell.str();
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The break goes before each row but the first, so blank rows still yield empty lines.
    if (r > row0) out += '\n';
    out += line;
  }
  return out;
}

std::string Emulator::take_replies() {
  return locked(impl_, [](Impl& m) { return m.engine.take_replies(); });
}

std::string Emulator::screen_bytes() {
  Screen live;
  Pen pen;
  {
    std::lock_guard lock(impl_->mu);
    // Built into a separate Screen at offset 0 without taking the damage, so the user's scrolled
    // view and its cache stay as they are. Pen and cells are read in one hold of the lock and
    // therefore match.
    impl_->build(live, 0);
    pen = impl_->engine.pen();
  }
  return replay_bytes(live, pen);
}

std::string Emulator::mode_bytes() const { return term::mode_bytes(modes()); }

}  // namespace term
