// Random mixtures of the sequences programs use, cut at random points, fed
// to the engine and to libvterm (the emulator this program used before):
// their screens should agree cell for cell. Built only where libvterm is
// found, and run by hand (--gtest_also_run_disabled_tests): some rounds
// still differ, each to be judged (libvterm's own faults among them: it
// lets cursor-up and -down cross the scrolling margins). The pieces leave
// out what libvterm is known to get wrong: leaving the alternate screen
// without entering it, autowrap off, insert mode.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference/libvterm_emulator.hpp"
#include "screen_dump.hpp"
#include "term/emulator.hpp"

namespace term {
namespace {

const char* const kPieces[] = {
    "plain text ", "\r\n", "\r", "\n", "\b", "\t", "\x1b[H", "\x1b[5;7H", "\x1b[12;70H", 
    "\x1b[4C", "\x1b[6D", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3@", "\x1b[2P",
    "\x1b[4X", "\x1b[2L", "\x1b[M", "\x1b[S", "\x1b[2T", "\x1b[4;18r", "\x1b[r", "\x1b" "7\x1b[9;9Hx\x1b" "8",
    "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b[1m", "\x1b[3;4m", "\x1b[7m", "\x1b[9m", "\x1b[0m", "\x1b[m",
    "\x1b[31;42m", "\x1b[38;5;208m", "\x1b[48;2;10;20;30m", "\x1b[95;104m", "\x1b[39;49m", "\x1b[22;23;24;27m",
    "\xe4\xb8\xad\xe6\x96\x87", "e\xcc\x81", "\xc3\xa9", "\x1b(0lqqk\x1b(B", "\x1b[?1049h",
    "\x1b[?25l", "\x1b[?25h",   "\x1b]0;title\x07", "\x1b[10G",
    "\x1b[5d", "\x1b[3g", "\x1bH", "\x1b[2I", "\x1b[Z", "\x1b[?1h", "\x1b[?2004h", "0123456789012345678901234567",
};

TEST(Differential, DISABLED_RandomMixturesAgreeWithLibvterm) {
  std::mt19937 rng(1234);
  int failures = 0;
  for (int round = 0; round < 400 && failures < 50; ++round) {
    std::string stream;
    const int n = 5 + int(rng() % 60);
    bool alt = false;
    for (int k = 0; k < n; ++k) {
      std::string piece = kPieces[rng() % std::size(kPieces)];
      // The alternate screen is left only once entered: libvterm restores an
      // uninitialised pen (black on black) when nothing was saved.
      if (piece == "\x1b[?1049h") {
        if (alt) piece = "\x1b[?1049l";
        alt = !alt;
      }
      stream += piece;
    }
    Emulator ours(24, 80);
    reference::LibvtermEmulator theirs(24, 80);
    // Only the engine gets the stream in pieces: libvterm loses a combining
    // mark that arrives in a later write than its base character.
    std::size_t pos = 0;
    while (pos < stream.size()) {
      const std::size_t len = std::min<std::size_t>(1 + rng() % 40, stream.size() - pos);
      ours.feed(std::string_view(stream).substr(pos, len));
      pos += len;
    }
    theirs.feed(stream);
    // libvterm erases with every attribute of the pen (inverse, underline,
    // strike), where DEC terminals and xterm keep only the background:
    // blank cells are compared by that.
    const std::string a = testing::dump(ours.screen(), 0), b = testing::dump(theirs.screen(), 0);
    if (a != b) {
      ++failures;
      ADD_FAILURE() << "round " << round << "\n" << ::testing::PrintToString(stream) << "\nours:\n" << a
                    << "\nlibvterm:\n" << b;
    }
    EXPECT_EQ(ours.modes(), theirs.modes()) << ::testing::PrintToString(stream);
  }
}

}  // namespace
}  // namespace term
