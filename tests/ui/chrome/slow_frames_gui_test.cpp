// Input on slow frames, in the real program under Xvfb with real X input:
// every frame is delayed on purpose (QM_TEST_FRAME_DELAY_MS), as on a machine
// drawing in software, and keys and clicks sent faster than frames come must
// all act, once each and in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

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
    ASSERT_TRUE(s_.ok()) << "Xvfb did not start";
    Options o;
    o.env["QM_TEST_FRAME_DELAY_MS"] = kDelayMs;
    w_ = s_.start(o);
    ASSERT_TRUE(w_);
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
  // One xdotool run, on purpose without the harness's waits for frames: its
  // events reach the program together, between frames.
  void burst(std::vector<std::string> args) { EXPECT_TRUE(w_->xdo(std::move(args))); }
  nlohmann::json st() {
    auto j = w_->state();
    return j.is_null() ? nlohmann::json::object() : j;
  }
  template <class F>
  bool until(F pred) {
    return pred(w_->until(pred, 30s));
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
  // The pointer over an empty part of the canvas (near its top-right corner).
  void over_canvas() {
    auto v = st()["view"];
    EXPECT_TRUE(w_->move(v[2].get<float>() - 120, v[1].get<float>() + 80));
  }
  // The pointer over a named control.
  void over(const std::string& name) {
    auto r = w_->spot(name);
    ASSERT_TRUE(r) << name << " is not drawn";
    EXPECT_TRUE(w_->move(((*r)[0] + (*r)[2]) / 2, ((*r)[1] + (*r)[3]) / 2));
  }
  static const nlohmann::json* card(const nlohmann::json& s, const std::string& kind) {
    for (const auto& n : s["pages"][std::size_t(s["page"])]["nodes"])
      if (n["kind"] == kind) return &n;
    return nullptr;
  }

  Session s_;
  AppWindow* w_ = nullptr;
  double frames0_ = 0;
  std::chrono::steady_clock::time_point t0_;
};

TEST_F(SlowFrames, PaletteTakesTheFirstLettersAndEveryBackspaceTap) {
  over_canvas();
  // Ctrl+K and the query in one go: the first letters land in the new field.
  busy_from_here();
  burst({"key", "ctrl+k", "type", "--delay", "20", "abcdefghij"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["palette"].is_object() && s["palette"]["query"] == "abcdefghij"; }))
      << st()["palette"].dump();
  // Eight Backspace taps of 30 ms, each shorter than a frame.
  burst(taps("BackSpace", 8));
  const bool all = until([](const nlohmann::json& s) { return s["palette"].is_object() && s["palette"]["query"] == "ab"; });
  const std::string q = st()["palette"].is_object() ? st()["palette"]["query"].get<std::string>() : "";
  report_rate("frame rate while typing into the palette");
  std::printf("Backspace taps sent: 8, acted: %d\n", int(10 - q.size()));
  ASSERT_TRUE(all) << q;
  // Escape closes the palette.
  burst({"key", "Escape"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["palette"].is_null(); }));
}

TEST_F(SlowFrames, NewNoteTakesTheFirstLettersAndEscapeClosesTheMenu) {
  over_canvas();
  burst({"key", "n", "type", "--delay", "20", "Quick note"});
  ASSERT_TRUE(until([](const nlohmann::json& s) {
    const auto* n = card(s, "Note");
    return n && (*n)["text"] == "Quick note";
  })) << st().dump();
  // Backspace taps inside the note, then Escape gives the keyboard back.
  busy_from_here();
  burst(taps("BackSpace", 5));
  ASSERT_TRUE(until([](const nlohmann::json& s) {
    const auto* n = card(s, "Note");
    return n && (*n)["text"] == "Quick";
  })) << st().dump();
  report_rate("frame rate while tapping Backspace in the note");
  burst({"key", "Escape"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["text_input"] == false; }));

  // The canvas's context menu opens by a secondary click and Escape closes it.
  auto v = st()["view"];
  const int ex = int(v[0].get<float>()) + 40, ey = int(v[3].get<float>()) - 120;
  burst({"mousemove", "--window", w_->id(), std::to_string(ex), std::to_string(ey), "click", "3"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["popups"].get<int>() > 0; })) << st().dump();
  burst({"key", "Escape"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["popups"].get<int>() == 0; })) << st().dump();
}

TEST_F(SlowFrames, DoubleClickRenamesACardRowAndCtrlABackspaceClearsTheField) {
  // The sidebar's card list: the starter terminal's row.
  const nlohmann::json now = st();
  const auto* term = card(now, "Terminal");
  ASSERT_TRUE(term);
  ASSERT_EQ((*term)["name"], "Terminal 1");
  over("card-row:" + std::to_string((*term)["id"].get<std::uint64_t>()));
  busy_from_here();
  burst({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["rename_card"] == "Terminal 1" && s["text_input"] == true; }))
      << st().dump();
  // Select all, delete, type, confirm: all sent together.
  burst({"key", "ctrl+a", "BackSpace", "type", "--delay", "20", "Build"});
  burst({"key", "Return"});
  ASSERT_TRUE(until([](const nlohmann::json& s) {
    const auto* n = card(s, "Terminal");
    return s["rename_card"].is_null() && n && (*n)["name"] == "Build";
  })) << st().dump();
  report_rate("frame rate while renaming");
}

TEST_F(SlowFrames, DoubleClickRenamesASpaceRow) {
  // The sidebar's first space row, "Main".
  const nlohmann::json now = st();
  ASSERT_EQ(now["pages"][0]["name"], "Main");
  over("space-row:" + std::to_string(now["pages"][0]["id"].get<std::uint64_t>()));
  busy_from_here();
  burst({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["rename_space"] == "Main" && s["text_input"] == true; }))
      << st().dump();
  burst({"key", "ctrl+a", "BackSpace", "type", "--delay", "20", "Plans"});
  burst({"key", "Return"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["rename_space"].is_null() && s["pages"][0]["name"] == "Plans"; }))
      << st().dump();
  report_rate("frame rate while renaming a space");
}

TEST_F(SlowFrames, AReleaseAndAClickSentTogetherPressTheButtonUnderTheClick) {
  // Drag the sidebar's edge, then release and click its hide button at once.
  const auto hide = w_->spot("hide-sidebar");
  ASSERT_TRUE(hide);
  const float width = st()["sidebar_width"].get<float>();
  ASSERT_TRUE(w_->move(width - 2, 600));
  burst({"mousedown", "1", "mousemove", "--window", w_->id(), std::to_string(int(width) + 44), "600"});
  ASSERT_TRUE(until([&](const nlohmann::json& s) { return s["sidebar_width"] == width + 46; })) << st()["sidebar_width"];
  // The hide button moved right with the edge.
  const float hx = ((*hide)[0] + (*hide)[2]) / 2 + 46, hy = ((*hide)[1] + (*hide)[3]) / 2;
  burst({"mouseup", "1", "mousemove", "--window", w_->id(), std::to_string(int(hx)), std::to_string(int(hy)), "click", "1"});
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["show_sidebar"] == false; })) << st().dump();
  EXPECT_EQ(st()["sidebar_width"], width + 46);
}

}  // namespace
