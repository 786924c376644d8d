#pragma once
// The terminal's state machine behind the parser: primary and alternate
// screens, scrollback, cursor, pen, margins, tabs, character sets and the
// modes programs set. The primary screen is the newest rows of one ring of
// lines that also holds the history, so a scroll of the whole screen moves
// no cells: the top row simply becomes the newest line of history and the
// oldest line's storage comes back as the new bottom row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/parser.hpp"
#include "term/replay.hpp"
#include "term/screen.hpp"

namespace term {

// A colour in four bytes: 0 the default, else a kind tag and its value.
using PackedColor = std::uint32_t;
inline constexpr PackedColor kIndexedTag = 1u << 24, kRgbTag = 2u << 24;

PackedColor pack(const Color& c);
Color unpack(PackedColor c);

// One cell, 12 bytes: 5000 lines of 120 columns stay near 7 MB.
struct VtCell {
  std::uint32_t cp : 21 = 0;  // 0: never written (a blank)
  std::uint32_t attrs : 6 = 0;
  std::uint32_t wide : 1 = 0;    // first half of a double-width character
  std::uint32_t cont : 1 = 0;    // its second half
  std::uint32_t marked : 1 = 0;  // has combining marks in its line's list
  PackedColor fg = 0, bg = 0;
};

struct VtLine {
  static constexpr int kMaxMarks = 5;
  struct Mark {
    std::uint16_t col = 0;
    std::uint8_t n = 0;
    char32_t cps[kMaxMarks] = {};
  };
  std::vector<VtCell> cells;
  std::vector<Mark> marks;  // combining marks, rare

  const Mark* marks_at(int col) const;
};

class Engine final : private ParserHandler {
 public:
  Engine(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void feed(std::string_view bytes) { parser_.feed(bytes); }
  void resize(std::uint16_t rows, std::uint16_t cols);

  std::uint16_t rows() const { return rows_; }
  std::uint16_t cols() const { return cols_; }
  Modes modes() const { return {app_cursor_, bracketed_paste_, alt_, cursor_visible_}; }
  Cursor cursor() const { return {std::uint16_t(y_), std::uint16_t(x_)}; }
  Pen pen() const { return {pen_.attrs, unpack(pen_.fg), unpack(pen_.bg)}; }
  const std::string& title() const { return title_; }

  // Lines of history of the current screen (none on the alternate screen);
  // line 0 is the oldest.
  std::size_t history_len() const { return alt_ ? 0 : count_ - rows_; }
  const VtLine& history_line(std::size_t k) const { return ring_[(head_ + k) % ring_.size()]; }
  const VtLine& screen_line(int r) const { return const_cast<Engine*>(this)->line(r); }
  // Lines ever added to the history: a view scrolled back moves by the difference.
  std::uint64_t history_pushes() const { return pushes_; }

  // Screen rows changed since the last take, as [lo, hi); all when `all`.
  struct Damage {
    int lo = 0, hi = 0;
    bool all = false;
  };
  Damage take_damage();

  std::string take_replies() { return std::move(replies_); }

 private:
  struct PenState {
    std::uint8_t attrs = 0;
    PackedColor fg = 0, bg = 0;
  };
  struct Saved {
    int x = 0, y = 0;
    PenState pen;
    bool origin = false, pending = false;
    char g[2] = {'B', 'B'};
    int gl = 0;
  };

  // ParserHandler
  void print_ascii(const char* s, std::size_t n) override;
  void print(char32_t cp) override;
  void execute(char32_t c) override;
  void esc_dispatch(const Esc& e) override;
  void csi_dispatch(const Csi& c) override;
  void osc_dispatch(std::string_view text) override;

  VtLine& line(int r) {
    return alt_ ? alt_lines_[std::size_t(r)] : ring_[(head_ + count_ - rows_ + std::size_t(r)) % ring_.size()];
  }
  void damage(int lo, int hi);
  void damage_all() { damage_.all = true; }

  void put(char32_t cp, int width);
  void combine(char32_t cp);
  void wrap_if_pending();
  void linefeed();
  void reverse_index();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void push_history();
  void blank_line(VtLine& l);
  void erase(int row, int x0, int x1);
  void unsplit(VtLine& l, int x);
  void drop_marks(VtLine& l, int x0, int x1);
  void insert_chars(int n);
  void delete_chars(int n);
  void insert_lines(int n);
  void delete_lines(int n);
  void erase_display(int mode);
  void move_to(int row, int col);
  void set_mode(const Csi& c, bool on);
  void sgr(const Csi& c);
  void switch_screen(bool alt, bool clear);
  void save_cursor();
  void restore_cursor();
  void reset_tabs();
  void soft_reset();
  void hard_reset();
  void reply(std::string s) { replies_ += s; }
  VtCell blank() const { return VtCell{.fg = 0, .bg = pen_.bg}; }

  Parser parser_{*this};
  std::uint16_t rows_, cols_;
  std::size_t history_cap_;

  // The ring: history then the primary screen's rows, oldest first.
  std::vector<VtLine> ring_;
  std::size_t head_ = 0, count_ = 0;
  std::uint64_t pushes_ = 0;
  std::vector<VtLine> alt_lines_;

  int x_ = 0, y_ = 0;
  bool pending_wrap_ = false;
  PenState pen_;
  int top_ = 0, bottom_ = 0;  // scrolling margins, inclusive
  std::vector<bool> tabs_;
  char g_[2] = {'B', 'B'};  // G0 and G1: 'B' ASCII, '0' line drawing
  int gl_ = 0;
  Saved saved_[2];  // primary, alternate
  char32_t last_ = 0;  // the last character printed, for REP

  bool alt_ = false;
  bool app_cursor_ = false, bracketed_paste_ = false, cursor_visible_ = true;
  bool autowrap_ = true, origin_ = false, insert_ = false, newline_ = false;

  std::string title_;
  std::string replies_;
  Damage damage_{0, 0, true};
};

}  // namespace term
