// Text in the real program: a note in several scripts with punctuation at
// every zoom, the in-place editor laying the text out exactly as the painted
// note (one program start, the note typed with real keys), and the font atlas
// cache (a later start loads instead of baking).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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
  std::unique_ptr<Session> s;
  AppWindow* w = nullptr;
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

  static AppWindow& app() { return *session_->w; }
  static nlohmann::json page(const nlohmann::json& st) { return st["pages"][std::size_t(st["page"])]; }
  static std::optional<nlohmann::json> note_in(const nlohmann::json& st) {
    const nlohmann::json p = page(st);
    for (const auto& n : p["nodes"])
      if (n["kind"] == "Note") return n;
    return std::nullopt;
  }
  static nlohmann::json editing() { return app().state()["editing"]; }
  static nlohmann::json settled() { return settled_fonts(app().program()); }
  // The camera and the canvas at rest: two reports in a row agree.
  static bool camera_still() {
    return qmgui::settled(
               [] {
                 auto st = app().state();
                 return st.is_null() ? std::nullopt
                                     : std::optional<nlohmann::json>(nlohmann::json{page(st)["cam"], st["view"]});
               },
               60s)
        .has_value();
  }
  // The editor closed and nothing selected.
  static void close_editor() {
    if (editing().is_null()) return;
    EXPECT_TRUE(app().press("Escape"));
    EXPECT_TRUE(app().until([](const nlohmann::json& st) { return st["editing"].is_null(); }, 30s)["editing"].is_null());
  }

  static std::unique_ptr<TextSession> open_session() {
    auto s = std::make_unique<TextSession>();
    auto fail = [&](std::string why) {
      s->failure = std::move(why);
      return std::move(s);
    };
    s->s = std::make_unique<Session>();
    if (!s->s->ok()) return fail("Xvfb did not start");
    // The letters are typed as from a keyboard layout that has them.
    if (!map_keys(s->s->x(), kForeign)) return fail("the keyboard map took no letters");
    // The starter page shows it as a file card titled "README.md".
    std::ofstream(s->s->folder() / "README.md")
        << "# Notes: \u8a9e, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac; \u041f\u0440\u0438\u0432\u0435\u0442.\n\nSee README.md: a, b; c.\n";
    Options o;
    o.keyring = false;
    s->w = s->s->start(o);
    if (!s->w) return fail("the program did not come up");
    AppWindow& a = *s->w;

    // A note by its key, its editor open: typing goes into it from then on.
    // Without a window manager the keyboard follows the pointer: over the canvas.
    a.move(800, 400);
    a.press("n");
    std::optional<nlohmann::json> made;
    nlohmann::json seen = a.until([&](const nlohmann::json& st) {
      made = note_in(st);
      return made && st["editing"] == (*made)["id"];
    }, 60s);
    if (!made || seen.is_null() || seen["editing"] != (*made)["id"]) {
      a->screenshot("text-no-note.png");
      return fail("no note with its editor open after the N key: " + seen["editing"].dump());
    }
    // One run of keys; the program reads every one of them, however busy.
    a.type(kText);
    std::string got;
    seen = a.until([&](const nlohmann::json& st) {
      made = note_in(st);
      got = made ? (*made)["text"].get<std::string>() : std::string();
      return got == kText;
    }, 90s);
    if (got != kText) {
      a->screenshot("text-typed.png");
      return fail("the note holds \"" + got + "\", not \"" + kText + "\"");
    }
    s->note = *made;
    a.press("Escape");
    if (!a.until([](const nlohmann::json& st) { return st["editing"].is_null(); }, 30s)["editing"].is_null())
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
    app()->send("zoom " + std::to_string(z) + " " + std::to_string(cx) + " " + std::to_string(cy));
    // The first frame at this zoom notes the sizes and characters it lacks;
    // a frame after the atlas holds them is drawn from it.
    settled();
    ASSERT_TRUE(app().frames(1));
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
    ASSERT_TRUE(app()->screenshot(name));
  }
  EXPECT_EQ(settled()["unavailable"].get<int>(), 0);
}

// Opening the editor on a wrapped note moves no character: the painted note
// and the editor share one layout (line height, wrap points, no leading blank).
TEST_F(Text, EditorOpensWithoutMovingTheText) {
  close_editor();
  const nlohmann::json& n = session_->note;
  const std::string id = std::to_string(n["id"].get<std::uint64_t>());
  const auto [cx, cy] = centre(n);
  app()->send("zoom 1 " + std::to_string(cx) + " " + std::to_string(cy));
  settled();
  ASSERT_TRUE(app().frames(1));
  settled();
  // Selected by its header first, so that the inspector is already open.
  ASSERT_TRUE(app().click("node-header:" + id));
  auto st = app().until([&](const nlohmann::json& s) {
    return s["selection"] == nlohmann::json::array({n["id"]}) && !s["inspector"].is_null();
  }, 30s);
  ASSERT_EQ(st["selection"], nlohmann::json::array({n["id"]}));
  ASSERT_TRUE(camera_still());
  settled();
  const auto body = app().spot("node-body:" + id);
  ASSERT_TRUE(body);
  auto closed = app()->screenshot("text-editor-closed.png");
  ASSERT_TRUE(closed);
  ASSERT_TRUE(editing().is_null());
  // Open the editor with a press near the body's bottom-right corner (the caret goes to the end).
  const auto [left, top, right, bottom] = *body;
  ASSERT_TRUE(app().click_at(right - 20, bottom - 10));
  ASSERT_EQ(app().until([&](const nlohmann::json& s) { return s["editing"] == n["id"]; }, 30s)["editing"], n["id"]);
  ASSERT_TRUE(camera_still());
  auto open = app()->screenshot("text-editor-open.png");
  ASSERT_TRUE(open);
  // Compare the body's text area, clipped to the canvas. The caret (a thin
  // bar) and the hover grip may differ.
  const nlohmann::json v = app().state()["view"];
  const int vx1 = int(v[2].get<float>()), vy1 = int(v[3].get<float>());
  int differing = 0, inked = 0;
  const int body_top = int(top) + 8;
  const Rgb bg = closed->at(int(left) + 4, body_top);
  for (int y = body_top; y < int(bottom) - 8 && y < vy1; ++y)
    for (int x = int(left) + 16; x < int(right) - 16 && x < vx1; ++x) {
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
  ASSERT_TRUE(app().press("ctrl+k"));
  ASSERT_TRUE(app().until([](const nlohmann::json& s) { return s["palette"].is_object(); }, 30s)["palette"].is_object());
  settled();
  const nlohmann::json p = app().state()["palette"];
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["keys_missing"].get<int>(), 0) << p.dump();
  EXPECT_TRUE(app()->screenshot("text-palette-keys.png"));
  ASSERT_TRUE(app().press("Escape"));
  EXPECT_TRUE(app().until([](const nlohmann::json& s) { return s["palette"].is_null(); }, 30s)["palette"].is_null());
}

// The first start bakes and keeps the atlas; the next start loads it.
TEST(TextAtlas, ALaterStartLoadsTheAtlasFromTheCache) {
  Session s;
  ASSERT_TRUE(s.ok()) << "Xvfb did not start";
  TempDir cache;
  Options o;
  o.keyring = false;
  o.font_cache = cache.path();
  {
    AppWindow* first = s.start(o);
    ASSERT_TRUE(first);
    const nlohmann::json fonts = settled_fonts(first->program());
    EXPECT_FALSE(fonts["from_cache"].get<bool>()) << fonts.dump();
    (*first)->send("quit");
    ASSERT_TRUE((*first)->wait_exit().has_value());
  }
  EXPECT_TRUE(std::filesystem::exists(cache.path() / "fonts" / "atlas.bin"));
  AppWindow* second = s.start(o);
  ASSERT_TRUE(second);
  const nlohmann::json fonts = settled_fonts(second->program());
  EXPECT_TRUE(fonts["from_cache"].get<bool>()) << fonts.dump();
  EXPECT_EQ(fonts["builds"].get<int>(), 1) << "nothing was baked: " << fonts.dump();
}

}  // namespace
