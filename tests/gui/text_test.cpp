// Text in the real program: a note in several scripts with punctuation at
// every zoom, the in-place editor laying the text out exactly as the painted
// note (one program start, the note typed with real keys), and the font atlas
// cache (a later start loads instead of baking).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

// Greek, Cyrillic and CJK with the punctuation that vanished below zoom 1,
// long enough to wrap in a note.
const std::string kText =
    "\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u041f\u0440\u0438\u0432\u0435\u0442, "
    "README.md: a; b. Over the lazy dog, again.";
// Its letters beyond the keyboard map, each given a key of its own.
const std::u32string kForeign = U"\u8a9e\u0395\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\u041f\u0440\u0438\u0432\u0435\u0442";

// The font atlas holds what the frames so far met, and a frame was drawn with it.
nlohmann::json settled_fonts(Program& p) {
  nlohmann::json fonts;
  EXPECT_TRUE(eventually(
      [&] {
        auto st = p.state();
        if (!st) return false;
        fonts = (*st)["fonts"];
        return !fonts["building"].get<bool>() && fonts["pending"].get<int>() == 0;
      },
      60s));
  return fonts;
}

// One program for the suite: started once, with a note holding kText typed
// into it by real keys.
struct TextSession {
  TempDir home;
  std::unique_ptr<Xvfb> x;
  std::unique_ptr<Program> app;
  std::string id;
  nlohmann::json note;   // the note as the state report first showed it, typed
  std::string failure;   // why the session could not be made
};

class Text : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    if (!session_) session_ = open_session();
    ASSERT_TRUE(session_->failure.empty()) << session_->failure;
  }

  static Program& app() { return *session_->app; }
  static const std::string& id() { return session_->id; }
  static void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*session_->x, args).first, 0);
  }
  static nlohmann::json page(const nlohmann::json& st) { return st["pages"][std::size_t(st["page"])]; }
  static std::optional<nlohmann::json> note_in(const nlohmann::json& st) {
    const nlohmann::json p = page(st);
    for (const auto& n : p["nodes"])
      if (n["kind"] == "Note") return n;
    return std::nullopt;
  }
  static std::optional<nlohmann::json> note() {
    auto st = app().state();
    return st ? note_in(*st) : std::nullopt;
  }
  static nlohmann::json editing() {
    auto st = app().state();
    return st ? (*st)["editing"] : nlohmann::json(nullptr);
  }
  static nlohmann::json settled() { return settled_fonts(app()); }
  // The camera at rest: two reports in a row with the same camera.
  static bool camera_still() {
    nlohmann::json cam;
    return eventually(
        [&] {
          auto st = app().state();
          if (!st) return false;
          auto c = page(*st)["cam"];
          const bool still = c == cam;
          cam = c;
          return still;
        },
        60s);
  }
  // The editor closed and nothing selected.
  static void close_editor() {
    if (editing().is_null()) return;
    xdo({"key", "Escape"});
    EXPECT_TRUE(eventually([] { return editing().is_null(); }, 30s));
  }

  static std::unique_ptr<TextSession> open_session() {
    auto s = std::make_unique<TextSession>();
    auto fail = [&](std::string why) {
      s->failure = std::move(why);
      return std::move(s);
    };
    s->x = Xvfb::start();
    if (!s->x) return fail("Xvfb did not start");
    // The letters are typed as from a keyboard layout that has them.
    if (!map_keys(*s->x, kForeign)) return fail("the keyboard map took no letters");
    const auto folder = s->home.path() / "project";
    std::filesystem::create_directories(folder);
    // The starter page shows it as a file card titled "README.md".
    std::ofstream(folder / "README.md")
        << "# Notes: \u8a9e, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac; \u041f\u0440\u0438\u0432\u0435\u0442.\n\nSee README.md: a, b; c.\n";
    Options o;
    o.home = s->home.path();
    o.cwd = folder;
    o.keyring = false;
    s->app = Program::start(s->x.get(), o);
    Program& a = *s->app;
    if (!a.state()) return fail("no state report: " + a.stderr_text());
    s->id = a.window_id().value_or("");
    if (s->id.empty()) return fail("no window");

    // A note by its key, its editor open: typing goes into it from then on.
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "xdotool");
      return run_tool(*s->x, args).first == 0;
    };
    run({"mousemove", "--window", s->id, "800", "400"});
    run({"key", "n"});
    std::optional<nlohmann::json> made;
    nlohmann::json seen;
    const bool open = eventually(
        [&] {
          auto st = a.state();
          if (!st) return false;
          made = note_in(*st);
          seen = {{"editing", (*st)["editing"]}, {"note", made ? *made : nlohmann::json(nullptr)}};
          return made && (*st)["editing"] == (*made)["id"];
        },
        60s);
    if (!open) {
      a.screenshot("text-no-note.png");
      return fail("no note with its editor open after the N key: " + seen.dump());
    }
    // One run of keys; the program reads every one of them, however busy.
    run({"type", "--delay", "20", kText});
    std::string got;
    const bool typed = eventually(
        [&] {
          auto st = a.state();
          if (!st) return false;
          made = note_in(*st);
          got = made ? (*made)["text"].get<std::string>() : std::string();
          return got == kText;
        },
        90s);
    if (!typed) {
      a.screenshot("text-typed.png");
      return fail("the note holds \"" + got + "\", not \"" + kText + "\"");
    }
    s->note = *made;
    run({"key", "Escape"});
    if (!eventually([&] { auto st = a.state(); return st && (*st)["editing"].is_null(); }, 30s))
      return fail("Escape left the editor open");
    return s;
  }

  // Centre of a card's rectangle in world units.
  static std::pair<float, float> centre(const nlohmann::json& n) {
    const auto& r = n["rect"];
    return {(r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2};
  }

  static std::unique_ptr<TextSession> session_;
};

std::unique_ptr<TextSession> Text::session_;

TEST_F(Text, EveryScriptAndPunctuationAtEveryZoom) {
  close_editor();
  const auto [cx, cy] = centre(session_->note);
  for (float z : {0.3f, 0.65f, 1.0f, 4.0f}) {
    app().send("zoom " + std::to_string(z) + " " + std::to_string(cx) + " " + std::to_string(cy));
    // The first frame at this zoom notes the sizes and characters it lacks;
    // a frame after the atlas holds them is drawn from it.
    settled();
    app().send("frame");
    const nlohmann::json fonts = settled();
    ASSERT_EQ(fonts["notes"].size(), 1u) << fonts.dump();
    const auto& info = fonts["notes"][0];
    // Every character has its glyph: nothing is drawn as "?".
    EXPECT_EQ(info["missing"].get<int>(), 0) << "zoom " << z << ": " << fonts.dump();
    // Drawn from a size baked for it, never shrunk by more than a small factor
    // (thin strokes and dots survive).
    const float size = info["size"].get<float>(), baked = info["baked"].get<float>();
    EXPECT_GE(baked, std::min(size, 4.0f) - 0.01f) << "zoom " << z;
    EXPECT_LE(baked, std::max(size, 4.0f) * 1.2f + 0.01f) << "zoom " << z;
    char name[64];
    std::snprintf(name, sizeof name, "text-note-zoom-%.2f.png", double(z));
    ASSERT_TRUE(app().screenshot(name));
  }
  EXPECT_EQ(settled()["unavailable"].get<int>(), 0);
}

// Opening the editor on a wrapped note moves no character: the painted note
// and the editor share one layout (line height, wrap points, no leading blank).
TEST_F(Text, EditorOpensWithoutMovingTheText) {
  close_editor();
  const nlohmann::json& n = session_->note;
  const auto [cx, cy] = centre(n);
  app().send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
  settled();
  app().send("frame");
  settled();
  auto st = app().state();
  ASSERT_TRUE(st);
  const auto& v = (*st)["view"];
  const float vx0 = v[0].get<float>(), vy0 = v[1].get<float>(), vx1 = v[2].get<float>(), vy1 = v[3].get<float>();
  const auto& r = n["rect"];
  const float w = r[2].get<float>() - r[0].get<float>();
  const float h = r[3].get<float>() - r[1].get<float>();
  // The card on screen at zoom 1, centred in the canvas.
  const int left = int(std::lround((vx0 + vx1) / 2 - w / 2)), top = int(std::lround((vy0 + vy1) / 2 - h / 2));
  const int right = left + int(w), bottom = top + int(h);
  // Selected by its header first, so that the inspector is already open.
  xdo({"mousemove", "--window", id(), std::to_string((left + right) / 2), std::to_string(top + 18)});
  xdo({"click", "1"});
  ASSERT_TRUE(eventually(
      [&] {
        auto s = app().state();
        return s && (*s)["selection"] == nlohmann::json::array({n["id"]}) && !(*s)["inspector"].is_null();
      },
      30s));
  ASSERT_TRUE(camera_still());
  settled();
  auto closed = app().screenshot("text-editor-closed.png");
  ASSERT_TRUE(closed);
  ASSERT_TRUE(editing().is_null());
  // Open the editor with a press near the body's bottom-right corner (the caret goes to the end).
  xdo({"mousemove", "--window", id(), std::to_string(right - 20), std::to_string(bottom - 10)});
  xdo({"click", "1"});
  ASSERT_TRUE(eventually([&] { return editing() == n["id"]; }, 30s));
  ASSERT_TRUE(camera_still());
  auto open = app().screenshot("text-editor-open.png");
  ASSERT_TRUE(open);
  // Compare the body's text area. The caret (a thin bar) and the hover grip may differ.
  int differing = 0, inked = 0;
  const int body_top = top + 36 + 8;
  const Rgb bg = closed->at(left + 4, body_top);
  for (int y = body_top; y < bottom - 8 && y < int(vy1); ++y)
    for (int x = left + 16; x < right - 16 && x < int(vx1); ++x) {
      const Rgb a = closed->at(x, y), b = open->at(x, y);
      if (!(a == bg)) ++inked;
      if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60) ++differing;
    }
  EXPECT_GT(inked, 500) << "the note's text is painted";
  EXPECT_LT(differing, 120) << "pixels of the text moved when the editor opened";
  close_editor();
}

// The command palette's footer draws each of its key symbols ("\u21b5" among
// them) from a glyph, never as "?".
TEST_F(Text, PaletteKeyHintsHaveTheirGlyphs) {
  close_editor();
  xdo({"key", "ctrl+k"});
  auto palette = [] {
    auto st = app().state();
    return st ? (*st)["palette"] : nlohmann::json(nullptr);
  };
  ASSERT_TRUE(eventually([&] { return palette().is_object(); }, 30s));
  settled();
  const nlohmann::json p = palette();
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["keys_missing"].get<int>(), 0) << p.dump();
  EXPECT_TRUE(app().screenshot("text-palette-keys.png"));
  xdo({"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return palette().is_null(); }, 30s));
}

// The first start bakes and keeps the atlas; the next start loads it.
TEST(TextAtlas, ALaterStartLoadsTheAtlasFromTheCache) {
  auto x = Xvfb::start();
  ASSERT_TRUE(x) << "Xvfb did not start";
  TempDir home, cache;
  Options o;
  o.home = home.path();
  o.keyring = false;
  o.font_cache = cache.path();
  {
    auto first = Program::start(x.get(), o);
    const nlohmann::json fonts = settled_fonts(*first);
    EXPECT_FALSE(fonts["from_cache"].get<bool>()) << fonts.dump();
    first->send("quit");
    ASSERT_TRUE(first->wait_exit().has_value());
  }
  EXPECT_TRUE(std::filesystem::exists(cache.path() / "fonts" / "atlas.bin"));
  auto second = Program::start(x.get(), o);
  const nlohmann::json fonts = settled_fonts(*second);
  EXPECT_TRUE(fonts["from_cache"].get<bool>()) << fonts.dump();
  EXPECT_EQ(fonts["builds"].get<int>(), 1) << "nothing was baked: " << fonts.dump();
}

}  // namespace
