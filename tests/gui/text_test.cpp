// Text in the real program: a note in several scripts with punctuation at
// every zoom, the in-place editor laying the text out exactly as the painted
// note, and the font atlas cache (a later start loads instead of baking).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

// Greek, Cyrillic and CJK with the punctuation that vanished below zoom 1.
const std::string kText =
    "\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u041f\u0440\u0438\u0432\u0435\u0442 "
    "README.md: a, b; c. The quick brown fox jumps over the lazy dog, again and again.";

class Text : public ::testing::Test {
 protected:
  void start(std::optional<std::filesystem::path> cache = std::nullopt) {
    if (!x_) x_ = Xvfb::start();
    ASSERT_TRUE(x_) << "Xvfb did not start";
    folder_ = home_.path() / "project";
    std::filesystem::create_directories(folder_);
    // The starter page shows it as a file card titled "README.md".
    if (!std::filesystem::exists(folder_ / "README.md"))
      std::ofstream(folder_ / "README.md") << "# Notes: \u8a9e, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac; \u041f\u0440\u0438\u0432\u0435\u0442.\n\nSee README.md: a, b; c.\n";
    Options o;
    o.home = home_.path();
    o.cwd = folder_;
    o.keyring = false;
    o.font_cache = std::move(cache);
    app_ = Program::start(x_.get(), o);
    ASSERT_TRUE(app_->state().has_value()) << app_->stderr_text();
    id_ = app_->window_id().value_or("");
    ASSERT_FALSE(id_.empty());
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  nlohmann::json page() {
    auto st = app_->state();
    if (!st) return nlohmann::json::object();
    return (*st)["pages"][std::size_t((*st)["page"])];
  }
  std::optional<nlohmann::json> note() {
    const nlohmann::json p = page();
    if (!p.contains("nodes")) return std::nullopt;
    for (const auto& n : p["nodes"])
      if (n["kind"] == "Note") return n;
    return std::nullopt;
  }
  // The font atlas holds what the frames so far met, and a frame was drawn with it.
  nlohmann::json settled() {
    nlohmann::json fonts;
    EXPECT_TRUE(eventually(
        [&] {
          auto st = app_->state();
          if (!st) return false;
          fonts = (*st)["fonts"];
          return !fonts["building"].get<bool>() && fonts["pending"].get<int>() == 0;
        },
        30s));
    return fonts;
  }
  // A note holding kText, the editor closed and the camera at rest.
  nlohmann::json make_note() {
    xdo({"mousemove", "--window", id_, "800", "400"});
    xdo({"key", "n"});
    if (!eventually([&] { return note().has_value(); }, 30s)) {
      app_->screenshot("text-no-note.png");
      ADD_FAILURE() << "no note by its key: " << page().dump();
    }
    // xdotool types a character outside the keyboard map by remapping a key
    // for a moment; a slow program may read the key after the remap is gone.
    // So each such character is typed alone and waited for, ASCII in runs.
    std::size_t at = 0;
    while (at < kText.size()) {
      std::size_t end = at + 1;
      if (static_cast<unsigned char>(kText[at]) < 0x80) {
        while (end < kText.size() && static_cast<unsigned char>(kText[end]) < 0x80) ++end;
      } else {
        while (end < kText.size() && (static_cast<unsigned char>(kText[end]) & 0xC0) == 0x80) ++end;
      }
      const std::string want = kText.substr(0, end);
      for (int attempt = 0; attempt < 3; ++attempt) {
        xdo({"type", "--delay", "15", kText.substr(at, end - at)});
        if (eventually([&] { return note() && (*note())["text"] == want; }, 20s)) break;
        // A lost character: put the text back to what was typed before and retry.
        const std::string got = note() ? (*note())["text"].get<std::string>() : std::string();
        if (got.size() > at)
          for (std::size_t k = got.size(); k > at;) {
            xdo({"key", "BackSpace"});
            --k;
            while (k > at && (static_cast<unsigned char>(got[k]) & 0xC0) == 0x80) --k;
          }
        eventually([&] { return note() && (*note())["text"] == kText.substr(0, at); }, 20s);
      }
      at = end;
    }
    EXPECT_TRUE(eventually([&] { return note() && (*note())["text"] == kText; }, 30s))
        << (note() ? (*note())["text"].dump() : "no note");
    xdo({"key", "Escape"});
    xdo({"key", "Escape"});
    // The reveal flight ends: two reports in a row with the same camera.
    nlohmann::json cam;
    EXPECT_TRUE(eventually(
        [&] {
          auto c = page()["cam"];
          const bool still = c == cam;
          cam = c;
          return still;
        },
        30s));
    return note().value_or(nlohmann::json::object());
  }
  // Centre of a card's rectangle in world units.
  static std::pair<float, float> centre(const nlohmann::json& n) {
    const auto& r = n["rect"];
    return {(r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2};
  }

  TempDir home_;
  std::filesystem::path folder_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Program> app_;
  std::string id_;
};

TEST_F(Text, EveryScriptAndPunctuationAtEveryZoom) {
  start();
  const nlohmann::json n = make_note();
  ASSERT_FALSE(n.is_null());
  const auto [cx, cy] = centre(n);
  for (float z : {0.3f, 0.65f, 1.0f, 4.0f}) {
    app_->send("zoom " + std::to_string(z) + " " + std::to_string(cx) + " " + std::to_string(cy));
    app_->send("frame");
    const nlohmann::json fonts = settled();
    app_->send("frame");
    const nlohmann::json fonts2 = settled();
    ASSERT_EQ(fonts2["notes"].size(), 1u) << fonts2.dump();
    const auto& info = fonts2["notes"][0];
    // Every character has its glyph: nothing is drawn as "?".
    EXPECT_EQ(info["missing"].get<int>(), 0) << "zoom " << z << ": " << fonts2.dump();
    // Drawn from a size baked for it, never shrunk by more than a small factor
    // (thin strokes and dots survive).
    const float size = info["size"].get<float>(), baked = info["baked"].get<float>();
    EXPECT_GE(baked, std::min(size, 4.0f) - 0.01f) << "zoom " << z;
    EXPECT_LE(baked, std::max(size, 4.0f) * 1.2f + 0.01f) << "zoom " << z;
    char name[64];
    std::snprintf(name, sizeof name, "text-note-zoom-%.2f.png", double(z));
    ASSERT_TRUE(app_->screenshot(name));
  }
  EXPECT_EQ(settled()["unavailable"].get<int>(), 0);
}

// Opening the editor on a wrapped note moves no character: the painted note
// and the editor share one layout (line height, wrap points, no leading blank).
TEST_F(Text, EditorOpensWithoutMovingTheText) {
  start();
  const nlohmann::json n = make_note();
  ASSERT_FALSE(n.is_null());
  const auto [cx, cy] = centre(n);
  app_->send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
  settled();
  app_->send("frame");
  settled();
  auto st = app_->state();
  ASSERT_TRUE(st);
  const auto& v = (*st)["view"];
  const float vx0 = v[0].get<float>(), vy0 = v[1].get<float>(), vx1 = v[2].get<float>(), vy1 = v[3].get<float>();
  const auto& r = n["rect"];
  const float w = r[2].get<float>() - r[0].get<float>();
  const float h = r[3].get<float>() - r[1].get<float>();
  // The card on screen at zoom 1, centred in the canvas.
  const int left = int(std::lround((vx0 + vx1) / 2 - w / 2)), top = int(std::lround((vy0 + vy1) / 2 - h / 2));
  const int right = left + int(w), bottom = top + int(h);
  auto editing = [&] {
    auto s = app_->state();
    return s ? (*s)["editing"] : nlohmann::json(nullptr);
  };
  // Selected by its header first, so that the inspector is already open.
  xdo({"mousemove", "--window", id_, std::to_string((left + right) / 2), std::to_string(top + 18)});
  xdo({"click", "1"});
  app_->send("frame");
  settled();
  auto closed = app_->screenshot("text-editor-closed.png");
  ASSERT_TRUE(closed);
  ASSERT_TRUE(editing().is_null());
  // Open the editor with a press near the body's bottom-right corner (the caret goes to the end).
  xdo({"mousemove", "--window", id_, std::to_string(right - 20), std::to_string(bottom - 10)});
  xdo({"click", "1"});
  ASSERT_TRUE(eventually([&] { return !editing().is_null(); }, 30s));
  app_->send("frame");
  auto open = app_->screenshot("text-editor-open.png");
  ASSERT_TRUE(open);
  // Compare the body's text area. The caret (a thin bar) and the hover grip may differ.
  int differing = 0, inked = 0;
  const int body_top = top + 36 + 8;
  for (int y = body_top; y < bottom - 8 && y < int(vy1); ++y)
    for (int x = left + 16; x < right - 16 && x < int(vx1); ++x) {
      const Rgb a = closed->at(x, y), b = open->at(x, y);
      const Rgb bg = closed->at(left + 4, body_top);
      if (!(a == bg)) ++inked;
      if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60) ++differing;
    }
  EXPECT_GT(inked, 500) << "the note's text is painted";
  EXPECT_LT(differing, 120) << "pixels of the text moved when the editor opened";
}

// The first start bakes and keeps the atlas; the next start loads it.
TEST_F(Text, ALaterStartLoadsTheAtlasFromTheCache) {
  TempDir cache;
  start(cache.path());
  nlohmann::json first = settled();
  EXPECT_FALSE(first["from_cache"].get<bool>());
  app_->send("quit");
  ASSERT_TRUE(app_->wait_exit().has_value());
  EXPECT_TRUE(std::filesystem::exists(cache.path() / "fonts" / "atlas.bin"));
  start(cache.path());
  nlohmann::json second = settled();
  EXPECT_TRUE(second["from_cache"].get<bool>()) << second.dump();
  EXPECT_EQ(second["builds"].get<int>(), 1) << "nothing was baked: " << second.dump();
}

}  // namespace
