// Characters above U+FFFF in the real program: an emoji in the login name the
// footer shows, typed into a note with real keys and in a file card's text,
// each drawn from a glyph (no text the interface drew lacked one, and no
// character asked of the atlas was left without a font).
#include <gtest/gtest.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

const std::string kName = "\u0396\u03c9\u03ae \u041f\u0435\u0442\u0440\u043e\u0432\u0430 \u674e \U0001F642";
const std::string kNote = "Hi \U0001F642\U0001F680";

std::optional<nlohmann::json> note_in(const nlohmann::json& st) {
  const auto& page = st["pages"][std::size_t(st["page"])];
  for (const auto& n : page["nodes"])
    if (n["kind"] == "Note") return n;
  return std::nullopt;
}

TEST(WideText, EmojiInTheFooterANoteAndAFileCard) {
  Session s;
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(map_keys(s.x(), U"\U0001F642\U0001F680"));
  std::ofstream(s.folder() / "README.md") << "# Project \U0001F680\n\nShip it \U0001F642\n";
  s.env["USER"] = kName;  // nobody signed in: the footer shows the login name
  Options o;
  o.keyring = false;
  ASSERT_NE(s.start(o), nullptr);
  EXPECT_EQ(s.state()["my_name"], kName);

  // A note by its key, the emoji typed into it.
  ASSERT_TRUE(s.app().move(800, 420));
  ASSERT_TRUE(s.press("n"));
  auto st = s.until([](const nlohmann::json& j) {
    auto n = note_in(j);
    return n && j["editing"] == (*n)["id"];
  });
  ASSERT_TRUE(note_in(st)) << st.dump();
  ASSERT_TRUE(s.type(kNote));
  st = s.until([](const nlohmann::json& j) {
    auto n = note_in(j);
    return n && (*n)["text"] == kNote;
  });
  ASSERT_EQ((*note_in(st))["text"], kNote);
  ASSERT_TRUE(s.press("Escape"));

  // The atlas holds what the frames met, then a frame drawn with it.
  st = s.until(
      [](const nlohmann::json& j) {
        const auto& f = j["fonts"];
        return j["editing"].is_null() && !f["building"].get<bool>() && f["pending"].get<int>() == 0;
      },
      60s);
  ASSERT_TRUE(s.frames(3));
  const auto fonts = s.state()["fonts"];
  EXPECT_EQ(fonts["interface_missing"], 0) << fonts.dump();
  EXPECT_EQ(fonts["unavailable"], 0) << fonts.dump();
  s.app()->screenshot("wide-text-footer.png");
}

}  // namespace
