// Characters above U+FFFF in the real program: an emoji in the login name the
// footer shows, typed into a note with real keys and in a file card's text,
// each drawn from a glyph (no text the interface drew lacked one, and no
// character asked of the atlas was left without a font); emoji typed and
// pasted with real keys on slow frames into a note and the inspector's name
// field, stored byte for byte, and a note of them wrapping inside its card.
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

std::string fmt_zoom(float z, float x, float y) {
  return "zoom " + std::to_string(z) + " " + std::to_string(x) + " " + std::to_string(y);
}

// Waits for the atlas to hold what the frames met, then a frame drawn with it.
nlohmann::json fonts_settled(Session& s) {
  s.until(
      [](const nlohmann::json& j) {
        const auto& f = j["fonts"];
        return !f["building"].get<bool>() && f["pending"].get<int>() == 0;
      },
      60s);
  EXPECT_TRUE(s.frames(3));
  return s.state();
}

TEST(WideText, TypedAndPastedEmojiAreStoredExactly) {
  Session s;
  ASSERT_TRUE(s.ok());
  // The key of its own a keyboard with the emoji has: without it xdotool
  // lends a spare key for a moment, and a slow frame reads the key after the
  // loan has ended.
  ASSERT_TRUE(map_keys(s.x(), U"\U0001F642\U0001F31F"));
  s.env["QM_TEST_FRAME_DELAY_MS"] = "100";  // slow frames, as under the sanitizers
  ASSERT_NE(s.start(), nullptr);
  auto note = [&] { return note_in(s.state()).value_or(nlohmann::json::object()); };
  // Ctrl+V tapped, not held over frames: the toolkit repeats a held chord
  // after 275 ms, which three slow frames exceed.
  auto paste = [&](const std::string& text) {
    auto owner = ClipboardOwner::start(s.x(), text);
    return owner && s.frames() && s.app().xdo({"key", "ctrl+v"}) && s.frames(3);
  };

  // Typed and pasted into a note.
  ASSERT_TRUE(s.app().move(800, 300));
  ASSERT_TRUE(s.press("n"));
  ASSERT_TRUE(eventually([&] { return !note().empty() && s.state()["editing"] == note()["id"]; }, 60s));
  ASSERT_TRUE(s.type("a\U0001F642"));
  ASSERT_TRUE(eventually([&] { return note()["text"] == "a\U0001F642"; }, 60s)) << note()["text"];
  ASSERT_TRUE(paste("\U0001F680b"));
  const std::string typed = "a\U0001F642\U0001F680b";
  ASSERT_TRUE(eventually([&] { return note()["text"] == typed; }, 60s)) << note()["text"];

  // A paste that wraps over several rows, each inside the card.
  const std::string more =
      " Lunch \U0001F355 at noon \U0001F642 then the demo \U0001F680 and a walk \U0001F333\U0001F333 before "
      "the review \U0001F389\U0001F389\U0001F389 done, \U0001F642\U0001F642\U0001F642\U0001F642\U0001F642"
      "\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642 and home";
  ASSERT_TRUE(paste(more));
  const std::string text = typed + more;
  ASSERT_TRUE(eventually([&] { return note()["text"] == text; }, 60s)) << note()["text"];
  ASSERT_TRUE(s.press("Escape"));
  // Near enough to read, the note in the middle.
  const nlohmann::json r = note()["rect"];
  s.app()->send(fmt_zoom(1.5f, (r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2));
  const auto st = fonts_settled(s);
  ASSERT_EQ(st["fonts"]["notes"].size(), 1u) << st["fonts"].dump();
  const auto& rows = st["fonts"]["notes"][0];
  EXPECT_GE(rows["rows"], 3) << rows.dump();
  EXPECT_LE(rows["widest"].get<float>(), rows["room"].get<float>()) << rows.dump();
  EXPECT_EQ(rows["missing"], 0) << rows.dump();
  EXPECT_EQ(st["fonts"]["unavailable"], 0) << st["fonts"].dump();
  s.app()->screenshot("wide-text-note-wrapped.png");

  // Typed and pasted into the inspector's name field of the selected note,
  // the typed one met for the first time.
  const std::string name = note()["name"];
  const std::string renamed = name + "\U0001F31F\U0001F680b";
  ASSERT_TRUE(s.click("inspector:name"));
  ASSERT_TRUE(s.press("End"));
  ASSERT_TRUE(s.type("\U0001F31F"));
  ASSERT_TRUE(eventually([&] { return note()["name"] == name + "\U0001F31F"; }, 60s)) << note()["name"];
  ASSERT_TRUE(paste("\U0001F680b"));
  ASSERT_TRUE(eventually([&] { return note()["name"] == renamed; }, 60s)) << note()["name"];
  ASSERT_TRUE(s.press("Return"));

  // The saved canvas gives the same bytes back.
  ASSERT_EQ(s.stop(s.app()), 0);
  ASSERT_NE(s.start(), nullptr);
  EXPECT_EQ(note()["text"], text);
  EXPECT_EQ(note()["name"], renamed);
}

}  // namespace
