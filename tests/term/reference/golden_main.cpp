// Writes the expected screen of each recorded case as libvterm shows it:
//   term_golden tests/data/term/<case> ...
// reads <case>/input and <case>/size, writes <case>/expected.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reference/libvterm_emulator.hpp"
#include "screen_dump.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  for (int i = 1; i < argc; ++i) {
    const fs::path dir = argv[i];
    std::ifstream in(dir / "input", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    int rows = 0, cols = 0;
    std::ifstream(dir / "size") >> rows >> cols;
    if (rows <= 0 || cols <= 0) {
      std::fprintf(stderr, "%s: no size\n", argv[i]);
      return 1;
    }
    term::reference::LibvtermEmulator e{std::uint16_t(rows), std::uint16_t(cols)};
    e.feed(bytes.str());
    std::ofstream(dir / "expected", std::ios::binary) << term::testing::dump(e.screen());
    std::printf("%s\n", argv[i]);
  }
  return 0;
}
