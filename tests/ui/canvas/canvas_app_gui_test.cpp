// The canvas inside the real program under Xvfb, driven with real X input
// (xdotool through XTEST; without a window manager the keyboard follows the
// pointer): a note by its key, typing into its editor, Escape, a zone, and a
// drag of a card by its header.
#include <gtest/gtest.h>

#include <thread>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

class CanvasApp : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_) << "Xvfb did not start";
    folder_ = home_.path() / "project";
    std::filesystem::create_directories(folder_);
    Options o;
    o.home = home_.path();
    o.cwd = folder_;
    app_ = Program::start(x_.get(), o);
    ASSERT_TRUE(app_->state().has_value()) << app_->stderr_text();
    id_ = app_->window_id().value_or("");
    ASSERT_FALSE(id_.empty());
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  nlohmann::json nodes() {
    auto st = app_->state();
    if (!st) return nlohmann::json::array();
    return (*st)["pages"][std::size_t((*st)["page"])]["nodes"];
  }
  TempDir home_;
  std::filesystem::path folder_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Program> app_;
  std::string id_;
};

TEST_F(CanvasApp, NoteByKeyTypingAndZone) {
  xdo({"mousemove", "--window", id_, "800", "400"});
  const std::size_t base = nodes().size();  // the starter page's cards
  auto note_text = [&]() -> nlohmann::json {
    for (const auto& n : nodes())
      if (n["kind"] == "Note") return n["text"];
    return nullptr;
  };
  xdo({"key", "n"});
  ASSERT_TRUE(eventually([&] { return nodes().size() == base + 1; })) << nodes().dump();
  EXPECT_FALSE(note_text().is_null());
  // A new note has the keyboard: typed text goes into it.
  xdo({"type", "--delay", "20", "hello"});
  EXPECT_TRUE(eventually([&] { return note_text() == "hello"; })) << nodes().dump();
  xdo({"key", "Escape"});
  xdo({"key", "Escape"});

  // A zone by its key.
  xdo({"key", "z"});
  ASSERT_TRUE(eventually([&] { return nodes().size() == base + 2; }));
  app_->screenshot("canvas-app-note-zone.png");
}

// A press on a card that was not selected brings up the inspector; the drag
// that press began must still move the card, with real pointer motion.
TEST_F(CanvasApp, DragNoteByHeaderWithRealPointer) {
  xdo({"mousemove", "--window", id_, "800", "400"});
  xdo({"key", "n"});
  ASSERT_TRUE(eventually([&] { return nodes().size() >= 1; }));
  xdo({"key", "Escape"});
  xdo({"key", "Escape"});
  std::this_thread::sleep_for(1500ms);  // let the reveal flight end
  auto st = *app_->state();
  const auto& page = st["pages"][std::size_t(st["page"])];
  nlohmann::json note;
  for (const auto& n : page["nodes"]) if (n["kind"] == "Note") note = n;
  ASSERT_FALSE(note.is_null());
  float zx = page["cam"][2], cx = page["cam"][0], cy = page["cam"][1];
  float vx = st["view"][0], vy = st["view"][1];
  float wx = (float(note["rect"][0]) + float(note["rect"][2])) / 2, wy = float(note["rect"][1]) + 18;
  int sx = int((wx - cx) * zx + vx), sy = int((wy - cy) * zx + vy);
  xdo({"mousemove", "--window", id_, std::to_string(sx), std::to_string(sy)});
  xdo({"mousedown", "1"});
  for (int i = 1; i <= 10; ++i) {
    std::this_thread::sleep_for(30ms);
    xdo({"mousemove", "--window", id_, std::to_string(sx + 12 * i), std::to_string(sy + 5 * i)});
  }
  std::this_thread::sleep_for(50ms);
  app_->screenshot("canvas-app-drag.png");
  xdo({"mouseup", "1"});
  const float x0 = note["rect"][0];
  EXPECT_TRUE(eventually([&] {
    for (const auto& n : nodes()) if (n["id"] == note["id"]) return float(n["rect"][0]) != x0;
    return false;
  })) << nodes().dump();
}

// A new terminal card made with its key starts the login shell on this
// computer, and what is typed into it reaches the shell.
TEST_F(CanvasApp, NewTerminalRunsAndTakesTyping) {
  xdo({"mousemove", "--window", id_, "800", "400"});
  const std::size_t base = nodes().size();
  xdo({"key", "ctrl+shift+t"});
  ASSERT_TRUE(eventually([&] { return nodes().size() == base + 1; })) << nodes().dump();
  EXPECT_TRUE(eventually([&] {
    for (const auto& n : nodes())
      if (n["kind"] == "Terminal" && n["status"] == "Running") return true;
    return false;
  })) << nodes().dump();
  const auto marker = folder_ / "typed-here";
  xdo({"type", "--delay", "20", "touch typed-here"});
  xdo({"key", "Return"});
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  app_->screenshot("canvas-app-terminal.png");
}

}  // namespace
