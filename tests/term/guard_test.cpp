// Hostile output: whatever bytes a program or a peer sends, the emulator
// keeps working and later output still shows. Only the emulator's public
// interface is used, so these hold for any engine behind it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "screen_text.hpp"
#include "term/emulator.hpp"
#include "term/parser.hpp"

namespace term {
namespace {

using testing::for_every_split;
using testing::row_text;
using testing::screen_text_of;

// CSI with `n` parameters: "ESC [ 1;1;...;1 m".
std::string csi_with(std::size_t n, char final_byte = 'm') {
  std::string s = "\x1b[";
  for (std::size_t k = 0; k < n; ++k) s += k ? ";1" : "1";
  return s + final_byte;
}

// A string sequence of `body` bytes of 'x' with the given opener and terminator.
std::string string_of(std::string_view open, std::size_t body, std::string_view close) {
  std::string s(open);
  s.append(body, 'x');
  s += close;
  return s;
}

TEST(Guard, ManyParametersLeaveTheEmulatorWorking) {
  for (std::size_t n : {16u, 17u, 18u, 32u, 64u, 4096u}) {
    SCOPED_TRACE(n);
    const std::string bytes = "a" + csi_with(n) + "b\x1b[4mc";
    auto check = [&](Emulator& e, std::size_t cut) {
      const Screen& s = e.screen();
      ASSERT_EQ(row_text(s, 0), "abc") << "cut " << cut;
      EXPECT_EQ(s.at(0, 1).attrs & kBold, kBold) << "cut " << cut;  // the sequence still acts
      EXPECT_EQ(s.at(0, 2).attrs & (kBold | kUnderline), kBold | kUnderline) << "cut " << cut;
    };
    if (n <= 64) {
      for_every_split(bytes, check);
    } else {
      std::mt19937 rng{std::uint32_t(n)};
      for (int k = 0; k < 64; ++k) {
        const std::size_t cut = rng() % (bytes.size() + 1);
        Emulator e(5, 20);
        e.feed(std::string_view(bytes).substr(0, cut));
        e.feed(std::string_view(bytes).substr(cut));
        check(e, cut);
      }
      Emulator e(5, 20);
      for (char c : bytes) e.feed(std::string_view(&c, 1));
      check(e, 0);
    }
  }
  // Other finals and forms: private modes, sub-parameters, cursor movement.
  for (const std::string& seq : std::vector<std::string>{"\x1b[?" + csi_with(40, 'h').substr(2), csi_with(40, 'H'), csi_with(40, 'r'),
                                 "\x1b[38:2:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1m", csi_with(200, 'b'),
                                 csi_with(300, '$') + "p", "\xc2\x9b" + csi_with(40).substr(2)}) {
    SCOPED_TRACE(::testing::PrintToString(seq));
    for_every_split("a" + seq + "\r\nz", [](Emulator& e, std::size_t cut) {
      const Screen& s = e.screen();
      EXPECT_LT(s.cursor.row, s.rows) << cut;
      EXPECT_NE(screen_text_of(e).find('z'), std::string::npos) << cut;
    });
  }
}

TEST(Guard, ParametersUpToTheBoundAct) {
  // Up to the parser's bound every parameter acts; past it they are
  // dropped and the sequence still acts with those it kept.
  constexpr int kept = Csi::kMaxParams;
  std::string zeros = "\x1b[0";
  for (int k = 1; k < kept - 1; ++k) zeros += ";0";
  Emulator e(3, 20);
  e.feed(zeros + ";4mU" + zeros + ";0;4mV\x1b[0m" + zeros + ";1;4;3mW");
  const Screen& s = e.screen();
  EXPECT_EQ(row_text(s, 0), "UVW");
  EXPECT_EQ(s.at(0, 0).attrs, kUnderline);
  EXPECT_EQ(s.at(0, 1).attrs, 0);  // the reset in the last kept place acts, the 4 after it is dropped
  EXPECT_EQ(s.at(0, 2).attrs, kBold);
}

TEST(Guard, HugeParameterValues) {
  for (const std::string seq : {"\x1b[99999999999999999999999999999999C", "\x1b[4294967296;4294967297H",
                                "\x1b[2147483647@", "\x1b[2147483647L", "\x1b[2147483647S", "\x1b[2147483648T",
                                "\x1b[000000000000000000000000000000000000000000002;3H", "\x1b[9999999999X"}) {
    SCOPED_TRACE(::testing::PrintToString(seq));
    for_every_split("ab\r\n" + seq + "z", [](Emulator& e, std::size_t cut) {
      const Screen& s = e.screen();
      EXPECT_LT(s.cursor.row, s.rows) << cut;
      EXPECT_LT(s.cursor.col, s.cols) << cut;
      EXPECT_NE(screen_text_of(e).find('z'), std::string::npos) << cut;
    });
  }
  // Leading zeros do not count against a value.
  Emulator e(5, 20);
  e.feed("\x1b[00000000000000000000003;0000000000000000004Hq");
  EXPECT_EQ(row_text(e.screen(), 2), "   q");
}

TEST(Guard, LongStringSequencesAreCancelledWhole) {
  struct Form {
    const char* open;
    const char* close;
  };
  const Form forms[] = {{"\x1b]0;", "\x07"},       {"\x1b]2;", "\x1b\\"}, {"\x1bP", "\x1b\\"},   {"\x1b_", "\x1b\\"},
                        {"\x1b^", "\x1b\\"},       {"\x1bX", "\x1b\\"},   {"\x1b]52;c;", "\xc2\x9c"},
                        {"\xc2\x9d" "0;", "\x07"}, {"\x1b]0;", "\x18"},   {"\x1bP", "\x1b[4m"}};
  for (const Form& f : forms) {
    for (std::size_t body : {std::size_t(100), std::size_t(70000), std::size_t(16) << 20}) {
      SCOPED_TRACE(::testing::PrintToString(std::string(f.open)) + " " + std::to_string(body));
      const std::string bytes = "a" + string_of(f.open, body, f.close) + "b";
      // Short ones cut at every position; long ones around the bound, at the
      // end and at a few random places.
      std::vector<std::size_t> cuts;
      if (body <= 100) {
        for (std::size_t k = 0; k <= bytes.size(); ++k) cuts.push_back(k);
      } else {
        const std::size_t bound = 1 + std::string_view(f.open).size() + 65536;
        std::mt19937 rng{std::uint32_t(body)};
        cuts = {0, bound - 1, bound, bound + 1, bytes.size() - 2, bytes.size() - 1, std::size_t(rng() % bytes.size())};
      }
      for (std::size_t cut : cuts) {
        Emulator e(5, 40);
        e.feed(std::string_view(bytes).substr(0, cut));
        e.feed(std::string_view(bytes).substr(cut));
        const std::string text = row_text(e.screen(), 0);
        // The string's body never shows as text, whether it was cut or not.
        ASSERT_EQ(text, "ab") << "cut " << cut;
      }
    }
  }
  // Cut at every position within a string that crosses the bound: its tail
  // never reaches the screen.
  const std::string bytes = "a" + string_of("\x1b]0;", 65540, "\x1b\\") + "b";
  for (std::size_t cut = 65530; cut < bytes.size(); ++cut) {
    Emulator e(5, 40);
    e.feed(std::string_view(bytes).substr(0, cut));
    e.feed(std::string_view(bytes).substr(cut));
    ASSERT_EQ(row_text(e.screen(), 0), "ab") << cut;
  }
}

// A snapshot made after hostile output replays into a fresh emulator as the
// same screen.
TEST(Guard, SnapshotsAfterHostileOutputReplay) {
  Emulator e(6, 30);
  e.feed("\x1b[1;31mred" + csi_with(5000) + " \x1b[?1;2004h" + csi_with(70, 'h') + "\r\n" +
         string_of("\x1b]0;", 1 << 20, "\x07") + "\x1b[4mend");
  Emulator copy(6, 30);
  copy.feed(e.screen_bytes());
  EXPECT_EQ(screen_text_of(copy), screen_text_of(e));
  EXPECT_EQ(copy.screen().cursor, e.screen().cursor);
  EXPECT_EQ(copy.modes().bracketed_paste, e.modes().bracketed_paste);
  EXPECT_TRUE(e.modes().bracketed_paste);
}

}  // namespace
}  // namespace term
