// Random mixtures of the sequences programs use, cut at random points, fed
// to the engine and to libvterm (the emulator this program used before):
// their screens and input modes should agree cell for cell. A round that
// differs is cut down to the fewest pieces that still differ; when those
// show one of libvterm's listed faults, the piece that set it off is taken
// out of the round and the rest compared again, so a fault excuses only
// its own disagreement. libvterm is no dependency of the program: where it
// is not installed the test skips itself.
//
// The pieces leave out what libvterm is known to get wrong on every use:
// leaving the alternate screen without entering it (it restores a pen it
// never saved), autowrap off, insert mode, and REP (the reference writes
// the cell left of the cursor again, since libvterm's own repeat corrupts
// memory on a double-width character).
#include <gtest/gtest.h>

#ifdef QM_TERM_REFERENCE

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "reference/libvterm_emulator.hpp"
#include "screen_dump.hpp"
#include "term/emulator.hpp"

namespace term {
namespace {

const std::string kAltScreen = "\x1b[?1049h";  // enters, and leaves the next time
const std::string kSaveMoveRestore = "\x1b" "7\x1b[9;9Hx\x1b" "8";
const std::string kMargins = "\x1b[4;18r";
const std::string kWide = "\xe4\xb8\xad\xe6\x96\x87";
const std::string kCombined = "e\xcc\x81";

const std::string kPieces[] = {
    "plain text ", "\r\n", "\r", "\n", "\b", "\t", "\x1b[H", "\x1b[5;7H", "\x1b[12;70H", "\x1b[4C", "\x1b[6D",
    "\x1b[3A", "\x1b[3B", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3@", "\x1b[2P",
    "\x1b[4X", "\x1b[2L", "\x1b[M", "\x1b[S", "\x1b[2T", kMargins, "\x1b[r", kSaveMoveRestore, "\x1bM", "\x1b" "D",
    "\x1b" "E", "\x1b[1m", "\x1b[3;4m", "\x1b[7m", "\x1b[9m", "\x1b[0m", "\x1b[m", "\x1b[31;42m", "\x1b[38;5;208m",
    "\x1b[48;2;10;20;30m", "\x1b[95;104m", "\x1b[39;49m", "\x1b[22;23;24;27m", kWide, kCombined, "\xc3\xa9",
    "\x1b(0lqqk\x1b(B", kAltScreen, "\x1b[?25l", "\x1b[?25h", "\x1b]0;title\x07", "\x1b[10G", "\x1b[5d",
    "\x1b[3g", "\x1bH", "\x1b[2I", "\x1b[Z", "\x1b[?1h", "\x1b[?2004h", "0123456789012345678901234567",
};

using Pieces = std::vector<std::string>;

std::string join(const Pieces& pieces) {
  std::string out;
  bool alt = false;
  for (const std::string& p : pieces) {
    if (p == kAltScreen) {
      out += alt ? "\x1b[?1049l" : kAltScreen;
      alt = !alt;
    } else {
      out += p;
    }
  }
  return out;
}

struct Outcome {
  std::string dump;
  Modes modes;
  Screen screen;
};

Outcome ours(const std::string& bytes) {
  Emulator e(24, 80);
  e.feed(bytes);
  return {testing::dump(e.screen(), 0), e.modes(), e.screen()};
}

Outcome theirs(const std::string& bytes) {
  reference::LibvtermEmulator e(24, 80);
  e.feed(bytes);
  return {testing::dump(e.screen(), 0), e.modes(), e.screen()};
}

bool differs(const Pieces& pieces) {
  const std::string bytes = join(pieces);
  const Outcome a = ours(bytes), b = theirs(bytes);
  return a.dump != b.dump || a.modes != b.modes;
}

// The positions of the fewest pieces (no one of them can go, nor an
// entering and leaving of the alternate screen together) whose mixture
// still differs.
std::vector<std::size_t> minimise(const Pieces& pieces) {
  std::vector<std::size_t> keep(pieces.size());
  for (std::size_t i = 0; i < keep.size(); ++i) keep[i] = i;
  auto pick = [&](const std::vector<std::size_t>& at) {
    Pieces out;
    for (std::size_t i : at) out.push_back(pieces[i]);
    return out;
  };
  auto try_without = [&](std::vector<std::size_t> fewer) {
    if (!differs(pick(fewer))) return false;
    keep = std::move(fewer);
    return true;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = 0; k < keep.size();) {
      std::vector<std::size_t> fewer = keep;
      fewer.erase(fewer.begin() + std::ptrdiff_t(k));
      bool gone = try_without(fewer);
      if (!gone && pieces[keep[k]] == kAltScreen) {
        // The next alternate-screen piece leaves where this one enters.
        for (std::size_t j = k; j < fewer.size(); ++j)
          if (pieces[fewer[j]] == kAltScreen) {
            fewer.erase(fewer.begin() + std::ptrdiff_t(j));
            gone = try_without(fewer);
            break;
          }
      }
      if (gone) changed = true;
      else ++k;
    }
  }
  return keep;
}

bool has(const Pieces& p, const std::string& piece) { return std::ranges::find(p, piece) != p.end(); }

// The width of a cell's character (its first code point).
int width_of(const Cell& cell) {
  utf8proc_int32_t cp = 0;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(cell.text), cell.len, &cp);
  return utf8proc_charwidth(cp);
}

bool any_cell(const Screen& s, const std::function<bool(int, int)>& f) {
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.cols; ++c)
      if (f(r, c)) return true;
  return false;
}

// One of libvterm 0.1.4's faults: why it is wrong, the shortest mixture
// that shows it, the test a cut-down mixture must pass to be this fault
// (what libvterm does differently where it can be said, not merely which
// pieces the mixture has), and the pieces that set it off (none listed:
// the mixture's last).
struct Fault {
  const char* why;
  Pieces example;
  std::function<bool(const Pieces&)> shows;
  Pieces triggers = {};
};

const Fault kFaults[] = {
    {"IL and DL leave the cursor's column alone; DEC terminals and xterm return it to the first column",
     {"plain text ", "\x1b[2L"},
     [](const Pieces& p) {
       return (p.back() == "\x1b[2L" || p.back() == "\x1b[M") && ours(join(p)).dump == theirs(join(p) + "\r").dump;
     }},
    {"ICH and DCH do nothing on a line above or below the scrolling margins; only left and right margins limit "
     "them",
     {"plain text ", kMargins, "\x1b[2P"},
     [](const Pieces& p) {
       if (!has(p, kMargins) || (p.back() != "\x1b[3@" && p.back() != "\x1b[2P")) return false;
       const Pieces before(p.begin(), p.end() - 1);
       return ours(join(before)).dump == theirs(join(p)).dump;
     }},
    {"CUU and CUD from inside the scrolling region pass its margins; they stop at them",
     {kMargins, "\x1b[5d", "\x1b[3A"},
     [](const Pieces& p) {
       if (!has(p, kMargins) || (p.back() != "\x1b[3A" && p.back() != "\x1b[3B")) return false;
       const Outcome a = ours(join(p)), b = theirs(join(p));
       const int row = a.screen.cursor.row;
       return (row == 3 || row == 17) && a.dump.substr(a.dump.find('\n')) == b.dump.substr(b.dump.find('\n'));
     }},
    {"overwriting, erasing or deleting half of a double-width character leaves the other half standing (a "
     "character shown at a width it does not have, a half without its other half), where it goes blank",
     {kWide, "\x1b[H", "\xc3\xa9"},
     [](const Pieces& p) {
       if (!has(p, kWide)) return false;
       const Screen s = theirs(join(p)).screen, o = ours(join(p)).screen;
       const bool broken = any_cell(s, [&](int r, int c) {
         const Cell& x = s.at(r, c);
         if (x.wide_cont) return c == 0 || !s.at(r, c - 1).wide;
         if (x.wide && (c + 1 == s.cols || !s.at(r, c + 1).wide_cont)) return true;
         return x.blank() ? x.wide : (width_of(x) == 2) != x.wide;
       });
       // Or the screens differ only where libvterm kept halves of
       // double-width characters that the engine blanked.
       const bool kept = o.cursor == s.cursor && !any_cell(s, [&](int r, int c) {
         const Cell &x = s.at(r, c), &y = o.at(r, c);
         return !(x == y) && !(y.blank() && !y.wide && !y.wide_cont && (x.wide || x.wide_cont));
       });
       return broken || kept;
     }},
    {"a combining mark after a character in the last column (wrap pending) wraps, and may stand alone on the "
     "next line; it joins that character and the cursor stays",
     {"\x1b[3g", "\x1b(0lqqk\x1b(B", "\t", kCombined},
     [](const Pieces& p) {
       if (!has(p, kCombined)) return false;
       Pieces bare = p;
       std::ranges::replace(bare, kCombined, std::string("e"));
       return !differs(bare);
     },
     {kCombined}},
    {"HT and CHT in the last column keep a pending wrap, so the next character goes to the next line; tabs "
     "clear it (DEC STD 070) and the character overwrites the last column",
     {"\x1b[12;70H", "plain text ", "\t", "plain text "},
     [](const Pieces& p) {
       // Told to forget the pending wrap after each tab (a step back and
       // forth), libvterm agrees.
       Pieces told;
       for (const std::string& piece : p)
         told.push_back(piece == "\t" || piece == "\x1b[2I" ? piece + "\b\x1b[C" : piece);
       return (has(p, "\t") || has(p, "\x1b[2I")) && ours(join(p)).dump == theirs(join(told)).dump;
     },
     {"\t", "\x1b[2I"}},
    {"one saved cursor for both screens: a DECSC on the alternate screen is what leaving it restores; each "
     "screen keeps its own",
     {kAltScreen, "\x1b" "E", kSaveMoveRestore, kAltScreen},
     [](const Pieces& p) {
       const auto enter = std::ranges::find(p, kAltScreen);
       if (enter == p.end()) return false;
       const auto save = std::find(enter, p.end(), kSaveMoveRestore);
       return save != p.end() && std::find(save, p.end(), kAltScreen) != p.end();
     },
     {kSaveMoveRestore}},
    {"DECSC saves the cursor's visibility (DECTCEM) and DECRC restores it; neither touches it",
     {kAltScreen, "\x1b[?25l", kAltScreen},
     [](const Pieces& p) {
       const Outcome a = ours(join(p)), b = theirs(join(p));
       return has(p, kAltScreen) && a.dump == b.dump && a.modes.cursor_visible != b.modes.cursor_visible;
     },
     {"\x1b[?25l", "\x1b[?25h"}},
};

const Fault* fault_of(const Pieces& cut) {
  for (const Fault& f : kFaults)
    if (f.shows(cut)) return &f;
  return nullptr;
}

TEST(Differential, KnownLibvtermFaultsStillDiffer) {
  // Each listed fault's example differs, and is recognised as that fault:
  // a libvterm that no longer has it shows here.
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.why);
    EXPECT_TRUE(differs(f.example)) << ::testing::PrintToString(join(f.example));
    EXPECT_EQ(fault_of(f.example), &f);
  }
}

TEST(Differential, RandomMixturesAgreeWithLibvterm) {
  std::mt19937 rng(1234);
  int agree = 0, excused = 0;
  for (int round = 0; round < 400; ++round) {
    Pieces pieces;
    const int n = 5 + int(rng() % 60);
    for (int k = 0; k < n; ++k) pieces.push_back(kPieces[rng() % std::size(kPieces)]);
    const std::string stream = join(pieces);
    // The engine also gets the stream in pieces, and must show the same as
    // when it gets it whole (libvterm loses a combining mark that arrives in
    // a later write than its base character, so it gets it whole).
    Emulator split(24, 80);
    for (std::size_t pos = 0; pos < stream.size();) {
      const std::size_t len = std::min<std::size_t>(1 + rng() % 40, stream.size() - pos);
      split.feed(std::string_view(stream).substr(pos, len));
      pos += len;
    }
    EXPECT_EQ(testing::dump(split.screen(), 0), ours(stream).dump) << "round " << round << ", fed in pieces";

    if (!differs(pieces)) {
      ++agree;
      continue;
    }
    // Take out each listed fault's trigger until the rest agrees or shows
    // a disagreement that is no listed fault.
    Pieces rest = pieces;
    bool listed = true;
    while (listed && differs(rest)) {
      const std::vector<std::size_t> at = minimise(rest);
      Pieces cut;
      for (std::size_t i : at) cut.push_back(rest[i]);
      const Fault* fault = fault_of(cut);
      if (!fault) {
        const std::string bytes = join(cut);
        ADD_FAILURE() << "round " << round << " differs, cut down to " << ::testing::PrintToString(bytes)
                      << "\nours:\n" << ours(bytes).dump << "libvterm:\n" << theirs(bytes).dump;
        listed = false;
        break;
      }
      std::size_t trigger = at.size() - 1;
      if (!fault->triggers.empty())
        while (trigger > 0 && !has(fault->triggers, cut[trigger])) --trigger;
      rest.erase(rest.begin() + std::ptrdiff_t(at[trigger]));
    }
    if (listed) ++excused;
  }
  std::printf("%d of 400 rounds agree, %d more differ only by libvterm's listed faults\n", agree, excused);
}

}  // namespace
}  // namespace term

#else

TEST(Differential, RandomMixturesAgreeWithLibvterm) { GTEST_SKIP() << "libvterm is not installed"; }

#endif
