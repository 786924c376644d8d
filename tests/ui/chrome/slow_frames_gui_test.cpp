// Input on slow frames, in the real program under Xvfb with real X input:
// every frame is delayed on purpose (QM_TEST_FRAME_DELAY_MS), as on a machine
// drawing in software, and keys and clicks sent faster than frames come must
// all act, once each and in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A frame delay that gives about 6-7 frames a second with software GL.
constexpr const char* kDelayMs = "130";

class SlowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = Xvfb::start();
    ASSERT_TRUE(x_) << "Xvfb did not start";
    folder_ = home_.path() / "project";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "README.md") << "# Project\n";
    Options o;
    o.home = home_.path();
    o.args = {"--dir", folder_.string()};
    o.env["QM_TEST_FRAME_DELAY_MS"] = kDelayMs;
    app_ = Program::start(x_.get(), o);
    ASSERT_TRUE(app_->state().has_value()) << app_->stderr_text();
    id_ = app_->window_id().value_or("");
    ASSERT_FALSE(id_.empty());
  }
  // The frame rate while the program works through input (a figure for the
  // log, not a condition of the test).
  void busy_from_here() {
    frames0_ = st()["frames"].get<double>();
    t0_ = std::chrono::steady_clock::now();
  }
  void report_rate(const char* what) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    std::printf("%s: %.1f frames/s\n", what, (st()["frames"].get<double>() - frames0_) / secs);
  }
  // One xdotool run: its events reach the program together, between frames.
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  nlohmann::json st() { return app_->state().value_or(nlohmann::json::object()); }
  template <class F>
  bool until(F pred) {
    return eventually([&] { return pred(st()); }, 30s);
  }
  // Taps of 30 ms, each key down for 30 ms and up for 30 ms: faster than frames.
  std::vector<std::string> taps(const std::string& key, int n) {
    std::vector<std::string> a;
    for (int i = 0; i < n; ++i)
      for (const char* w : {"keydown", "sleep", "keyup", "sleep"}) {
        a.emplace_back(w);
        a.emplace_back(std::string(w) == "sleep" ? "0.03" : key);
      }
    return a;
  }
  std::pair<int, int> canvas_spot() {
    auto v = st()["view"];
    return {int(v[2].get<float>()) - 120, int(v[1].get<float>()) + 80};
  }
  static const nlohmann::json* card(const nlohmann::json& s, const std::string& kind) {
    for (const auto& n : s["pages"][std::size_t(s["page"])]["nodes"])
      if (n["kind"] == kind) return &n;
    return nullptr;
  }

  TempDir home_;
  fs::path folder_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Program> app_;
  std::string id_;
  double frames0_ = 0;
  std::chrono::steady_clock::time_point t0_;
};

TEST_F(SlowFrames, PaletteTakesTheFirstLettersAndEveryBackspaceTap) {
  auto [cx, cy] = canvas_spot();
  xdo({"mousemove", "--window", id_, std::to_string(cx), std::to_string(cy)});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["frames"].get<int>() > 0; }));
  // Ctrl+K and the query in one go: the first letters land in the new field.
  busy_from_here();
  xdo({"key", "ctrl+k", "type", "--delay", "20", "abcdefghij"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["palette"].is_object() && s["palette"]["query"] == "abcdefghij"; }))
      << st()["palette"].dump();
  // Eight Backspace taps of 30 ms, each shorter than a frame.
  xdo(taps("BackSpace", 8));
  const bool all = until([](const nlohmann::json& s) { return s["palette"].is_object() && s["palette"]["query"] == "ab"; });
  const std::string q = st()["palette"].is_object() ? st()["palette"]["query"].get<std::string>() : "";
  report_rate("frame rate while typing into the palette");
  std::printf("Backspace taps sent: 8, acted: %d\n", int(10 - q.size()));
  ASSERT_TRUE(all) << q;
  // Escape closes the palette.
  xdo({"key", "Escape"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["palette"].is_null(); }));
}

TEST_F(SlowFrames, NewNoteTakesTheFirstLettersAndEscapeClosesTheMenu) {
  auto [cx, cy] = canvas_spot();
  xdo({"mousemove", "--window", id_, std::to_string(cx), std::to_string(cy)});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["frames"].get<int>() > 0; }));
  xdo({"key", "n", "type", "--delay", "20", "Quick note"});
  ASSERT_TRUE(until([](const nlohmann::json& s) {
    const auto* n = card(s, "Note");
    return n && (*n)["text"] == "Quick note";
  })) << st().dump();
  // Backspace taps inside the note, then Escape gives the keyboard back.
  busy_from_here();
  xdo(taps("BackSpace", 5));
  ASSERT_TRUE(until([](const nlohmann::json& s) {
    const auto* n = card(s, "Note");
    return n && (*n)["text"] == "Quick";
  })) << st().dump();
  report_rate("frame rate while tapping Backspace in the note");
  xdo({"key", "Escape"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["text_input"] == false; }));

  // The canvas's context menu opens by a secondary click and Escape closes it.
  auto v = st()["view"];
  const int ex = int(v[0].get<float>()) + 40, ey = int(v[3].get<float>()) - 120;
  xdo({"mousemove", "--window", id_, std::to_string(ex), std::to_string(ey), "click", "3"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["popups"].get<int>() > 0; })) << st().dump();
  xdo({"key", "Escape"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["popups"].get<int>() == 0; })) << st().dump();
}

TEST_F(SlowFrames, DoubleClickRenamesACardRowAndCtrlABackspaceClearsTheField) {
  // The sidebar's card list: Workspace, Terminal 1, README.md, rows 40 high.
  constexpr int kTerminalRowY = 328;
  xdo({"mousemove", "--window", id_, "100", std::to_string(kTerminalRowY)});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["frames"].get<int>() > 0; }));
  busy_from_here();
  xdo({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["rename_card"] == "Terminal 1" && s["text_input"] == true; }))
      << st().dump();
  // Select all, delete, type, confirm: all sent together.
  xdo({"key", "ctrl+a", "BackSpace", "type", "--delay", "20", "Build"});
  xdo({"key", "Return"});
  ASSERT_TRUE(until([](const nlohmann::json& s) {
    const auto* n = card(s, "Terminal");
    return s["rename_card"].is_null() && n && (*n)["name"] == "Build";
  })) << st().dump();
  report_rate("frame rate while renaming");
}

TEST_F(SlowFrames, DoubleClickRenamesASpaceRow) {
  // The sidebar's first space row, "Main".
  constexpr int kFirstSpaceY = 176 + 28 + 16;
  xdo({"mousemove", "--window", id_, "100", std::to_string(kFirstSpaceY)});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["frames"].get<int>() > 0; }));
  busy_from_here();
  xdo({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["rename_space"] == "Main" && s["text_input"] == true; }))
      << st().dump();
  xdo({"key", "ctrl+a", "BackSpace", "type", "--delay", "20", "Plans"});
  xdo({"key", "Return"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["rename_space"].is_null() && s["pages"][0]["name"] == "Plans"; }))
      << st().dump();
  report_rate("frame rate while renaming a space");
}

TEST_F(SlowFrames, AReleaseAndAClickSentTogetherPressTheButtonUnderTheClick) {
  // Drag the sidebar's edge, then release and click its hide button at once.
  xdo({"mousemove", "--window", id_, "254", "600"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["frames"].get<int>() > 0; }));
  xdo({"mousedown", "1", "mousemove", "--window", id_, "300", "600"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["sidebar_width"] == 302.0; })) << st()["sidebar_width"];
  xdo({"mouseup", "1", "mousemove", "--window", id_, "278", "24", "click", "1"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["show_sidebar"] == false; })) << st().dump();
  EXPECT_EQ(st()["sidebar_width"], 302.0);
}

}  // namespace
