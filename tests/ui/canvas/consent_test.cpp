// Which terminal starts wait for the user's yes, and how the confirmation
// writes a command so that nothing in it can hide.
#include <gtest/gtest.h>

#include <string>

#include "ui/canvas/card_commands.hpp"

namespace ui::canvas {
namespace {

TEST(Consent, OnlyCommandsChosenHereOrAlreadyRunHereStartWithoutAsking) {
  LocalCommands local;
  local.note("npm run dev");
  struct Case {
    const char* what;
    bool launched_here;
    std::string command;
    bool asks;
  };
  const Case cases[] = {
      {"a login shell", false, "", false},
      {"a command chosen here before", false, "npm run dev", false},
      {"a command from a restored canvas", false, "touch /tmp/owned", true},
      {"the same command with one more space", false, "npm run dev ", true},
      {"a prefix of a chosen command", false, "npm run", true},
      {"a session this run already launched here", true, "touch /tmp/owned", false},
  };
  for (const Case& c : cases) EXPECT_EQ(needs_consent(c.launched_here, c.command, local), c.asks) << c.what;
}

TEST(Consent, NotingMovesTheRevisionOnlyForNewCommands) {
  LocalCommands local;
  local.note("make");
  const auto r = local.revision;
  local.note("make");
  local.note("");
  EXPECT_EQ(local.revision, r);
  local.note("make test");
  EXPECT_EQ(local.revision, r + 1);
  EXPECT_TRUE(local.trusts("make test"));
}

TEST(Consent, TheShownCommandHidesNothing) {
  struct Case {
    std::string command, shown;
  };
  const Case cases[] = {
      {"ls -la", "ls -la"},
      {"echo héllo → ok", "echo héllo → ok"},
      // A carriage return would let a harmless tail overwrite the real head.
      {"rm -rf ~\rls", "rm -rf ~\\rls"},
      {"a\tb", "a\\tb"},
      {"one\ntwo", "one\\n\ntwo"},
      // Escape sequences and other controls are written out.
      {"\x1b[8mhidden", "\\x1b[8mhidden"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      // C1 controls, direction overrides, zero-width marks, soft hyphen, BOM.
      {"a\xc2\x9b" "b", "a\\u{9b}b"},
      {"safe \xe2\x80\xae" "txt.exe", "safe \\u{202e}txt.exe"},
      {"curl\xe2\x80\x8b x", "curl\\u{200b} x"},
      {"ab\xc2\xad" "c", "ab\\u{ad}c"},
      {"\xef\xbb\xbfls", "\\u{feff}ls"},
      {"fi\xe2\x81\xa6x", "fi\\u{2066}x"},
      // Beyond the fonts' reach, and bytes that are not UTF-8.
      {"go \xf0\x9f\x98\x80", "go \\u{1f600}"},
      {"bad \xff\xfe", "bad \\xff\\xfe"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      // A backslash is doubled, so a written-out escape can't pass for one.
      {"printf '\\x41'", "printf '\\\\x41'"},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_command(c.command), c.shown) << c.command;
}

TEST(Consent, ALongCommandIsShownWhole) {
  std::string command = "echo start";
  for (int i = 0; i < 2000; ++i) command += " word" + std::to_string(i);
  command += " && touch end-marker";
  EXPECT_EQ(visible_command(command), command);
}

}  // namespace
}  // namespace ui::canvas
