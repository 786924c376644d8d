// The canvas inside the real program under Xvfb, driven with real X input
// (xdotool through XTEST; without a window manager the keyboard follows the
// pointer): a note by its key, typing into its editor, Escape, a zone, and a
// drag of a card by its header.
#include <gtest/gtest.h>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class CanvasApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    ASSERT_TRUE(s_.start());
    folder_ = s_.folder();
  }
  nlohmann::json nodes() {
    auto st = s_.state();
    if (st.is_null()) return nlohmann::json::array();
    return st["pages"][std::size_t(st["page"])]["nodes"];
  }
  // The pointer over the canvas: without a window manager the keyboard
  // follows it.
  void over_canvas() { s_.app().move(800, 400); }
  Session s_;
  std::filesystem::path folder_;
};

TEST_F(CanvasApp, NoteByKeyTypingAndZone) {
  over_canvas();
  const std::size_t base = nodes().size();  // the starter page's cards
  auto note_text = [&]() -> nlohmann::json {
    for (const auto& n : nodes())
      if (n["kind"] == "Note") return n["text"];
    return nullptr;
  };
  s_.press("n");
  ASSERT_TRUE(eventually([&] { return nodes().size() == base + 1; })) << nodes().dump();
  EXPECT_FALSE(note_text().is_null());
  // A new note has the keyboard: typed text goes into it.
  s_.type("hello");
  EXPECT_TRUE(eventually([&] { return note_text() == "hello"; })) << nodes().dump();
  s_.press("Escape");
  s_.press("Escape");

  // A zone by its key.
  s_.press("z");
  ASSERT_TRUE(eventually([&] { return nodes().size() == base + 2; }));
  s_.app()->screenshot("canvas-app-note-zone.png");
}

// A press on a card that was not selected brings up the inspector; the drag
// that press began must still move the card, with real pointer motion.
TEST_F(CanvasApp, DragNoteByHeaderWithRealPointer) {
  over_canvas();
  s_.press("n");
  ASSERT_TRUE(eventually([&] { return nodes().size() >= 1; }));
  s_.press("Escape");
  s_.press("Escape");
  // The reveal flight over: the camera stays where it is from here on.
  auto st = s_.until([](const nlohmann::json& j) { return !j["flight"].get<bool>(); });
  const auto& page = st["pages"][std::size_t(st["page"])];
  nlohmann::json note;
  for (const auto& n : page["nodes"]) if (n["kind"] == "Note") note = n;
  ASSERT_FALSE(note.is_null());
  float zx = page["cam"][2], cx = page["cam"][0], cy = page["cam"][1];
  float vx = st["view"][0], vy = st["view"][1];
  float wx = (float(note["rect"][0]) + float(note["rect"][2])) / 2, wy = float(note["rect"][1]) + 18;
  int sx = int((wx - cx) * zx + vx), sy = int((wy - cy) * zx + vy);
  // A drag in steps, each seen by frames of its own.
  auto& w = s_.app();
  w.move(float(sx), float(sy));
  w.xdo({"mousedown", "1"});
  for (int i = 1; i <= 10; ++i) w.move(float(sx + 12 * i), float(sy + 5 * i));
  w->screenshot("canvas-app-drag.png");
  w.xdo({"mouseup", "1"});
  w.frames();
  const float x0 = note["rect"][0];
  EXPECT_TRUE(eventually([&] {
    for (const auto& n : nodes()) if (n["id"] == note["id"]) return float(n["rect"][0]) != x0;
    return false;
  })) << nodes().dump();
}

// A new terminal card made with its key starts the login shell on this
// computer, and what is typed into it reaches the shell.
TEST_F(CanvasApp, NewTerminalRunsAndTakesTyping) {
  over_canvas();
  const std::size_t base = nodes().size();
  s_.press("ctrl+shift+t");
  ASSERT_TRUE(eventually([&] { return nodes().size() == base + 1; })) << nodes().dump();
  EXPECT_TRUE(eventually([&] {
    for (const auto& n : nodes())
      if (n["kind"] == "Terminal" && n["status"] == "Running") return true;
    return false;
  })) << nodes().dump();
  const auto marker = folder_ / "typed-here";
  s_.type("touch typed-here");
  s_.press("Return");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  s_.app()->screenshot("canvas-app-terminal.png");
}

}  // namespace
