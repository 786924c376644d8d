// Recorded program output replayed through the emulator: each folder under
// tests/data/term/ holds "input" (the bytes), "size" ("rows cols") and the
// expected screen: "screen" (its text, trailing blanks and blank rows
// dropped) and/or "expected" (cursor, text and the look of every cell, as
// libvterm showed it when the case was recorded; see record.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "screen_dump.hpp"
#include "term/emulator.hpp"

namespace term {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Fixtures, RecordedScreens) {
  fs::path root = fs::path(QM_TESTDATA_DIR) / "term";
  int cases = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    SCOPED_TRACE(dir.path().filename().string());
    int rows = 0, cols = 0;
    std::istringstream(slurp(dir.path() / "size")) >> rows >> cols;
    ASSERT_GT(rows, 0);
    const std::string input = slurp(dir.path() / "input");
    const bool has_text = fs::exists(dir.path() / "screen"), has_dump = fs::exists(dir.path() / "expected");
    ASSERT_TRUE(has_text || has_dump);
    // Whole, and in 7-byte pieces (sequences split everywhere).
    for (std::size_t piece : {input.size(), std::size_t(7)}) {
      Emulator e{std::uint16_t(rows), std::uint16_t(cols)};
      for (std::size_t pos = 0; pos < input.size(); pos += piece)
        e.feed(std::string_view(input).substr(pos, piece));
      if (has_text) {
        EXPECT_EQ(testing::screen_text(e.screen()), slurp(dir.path() / "screen")) << "piece " << piece;
      }
      if (has_dump) {
        EXPECT_EQ(testing::dump(e.screen()), slurp(dir.path() / "expected")) << "piece " << piece;
      }
    }
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace term
