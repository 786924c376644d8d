// The canvas inside the real program under Xvfb, driven with real X input
// (xdotool through XTEST; without a window manager the keyboard follows the
// pointer): a note by its key, typing into its editor, Escape, a zone.
#include <gtest/gtest.h>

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

}  // namespace
