// The avatar painter's cache without a window: pixel sizes, which faces are
// kept and for how long, restyling, pokes and attention, and the repaints a
// face asks for. Layers come from a builder that answers at once with blank
// bitmaps (or fails on request) and counts the textures alive.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "avatar/registry.hpp"
#include "avatar/seed.hpp"
#include "ui/avatar/cache.hpp"
#include "ui/avatar/paint.hpp"

namespace {

using namespace std::chrono_literals;
using ui::avatar::Builder;
using ui::avatar::Cache;
using ui::avatar::Inputs;

struct Counts {
  int live = 0;
  int uploads = 0;
  int jobs = 0;
  std::set<std::uint32_t> failing;  // pixel sizes whose layers fail
  std::vector<std::string> names;
};

class FakeTexture final : public ui::avatar::Texture {
 public:
  explicit FakeTexture(std::shared_ptr<Counts> c) : c_(std::move(c)) { ++c_->live; }
  ~FakeTexture() override { --c_->live; }
  FakeTexture(const FakeTexture&) = delete;
  FakeTexture& operator=(const FakeTexture&) = delete;
  ImTextureID id() const override { return nullptr; }

 private:
  std::shared_ptr<Counts> c_;
};

class FakeBuilder final : public Builder {
 public:
  explicit FakeBuilder(std::shared_ptr<Counts> c) : c_(std::move(c)) {}
  void submit(Job job) override {
    ++c_->jobs;
    Done d{job, std::nullopt};
    if (!c_->failing.contains(job.px)) {
      std::array<std::vector<std::uint8_t>, 3> b;
      for (auto& v : b) v.assign(std::size_t(job.px) * job.px * 4, 0);
      d.bitmaps = std::move(b);
    }
    done_.push_back(std::move(d));
  }
  std::vector<Done> take() override { return std::exchange(done_, {}); }
  ui::avatar::TextureRef upload(const std::string& name, const std::vector<std::uint8_t>&, std::uint32_t) override {
    ++c_->uploads;
    c_->names.push_back(name);
    return std::make_shared<FakeTexture>(c_);
  }

 private:
  std::shared_ptr<Counts> c_;
  std::vector<Done> done_;
};

struct CacheTest : ::testing::Test {
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  Cache cache{std::make_unique<FakeBuilder>(counts)};
  Inputs in;

  CacheTest() {
    in.frame = 1;
    in.time = 1;
    in.now = base::Instant(100s);
    in.focused = true;
  }
  void next_frame(base::Duration step = 16ms) {
    ++in.frame;
    in.time += std::chrono::duration<double>(step).count();
    in.now += step;
  }
  std::optional<ui::avatar::Face> face(std::string_view key, float size = 13) {
    return cache.face(key, 100, 100, size, in);
  }
  static std::string k(std::string_view key) { return avatar::seed::normalize_id(key); }
};

TEST(AvatarPixels, SizesAreQuantised) {
  struct Case {
    float size, ppp;
    std::uint32_t want, px;
  } cases[] = {
      {11, 2, 58, 64},   {7, 1, 19, 24},  {0, 1, 0, 16},     {-3, 1, 0, 16},   {16 / 2.6f, 1, 16, 16},
      {26, 1, 68, 96},   {13, 1, 34, 48}, {384 / 2.6f, 1, 384, 384},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::avatar::wanted_pixels(c.size, c.ppp), c.want) << c.size << " at " << c.ppp;
    EXPECT_EQ(ui::avatar::pixel_size(c.size, c.ppp), c.px) << c.size << " at " << c.ppp;
  }
  // Wanted sizes straight from the table's edges.
  struct Edge {
    float wanted;
    std::uint32_t px;
  } edges[] = {{16, 16}, {17, 24}, {384, 384}, {385, 512}, {10000, 512}};
  for (const Edge& e : edges) EXPECT_EQ(ui::avatar::pixel_size(e.wanted / 2.6f, 1), e.px) << e.wanted;
  EXPECT_EQ(ui::avatar::wanted_pixels(std::nanf(""), 1), 0u);
  EXPECT_EQ(ui::avatar::wanted_pixels(1e30f, 1), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(ui::avatar::pixel_size(1e30f, 1), 512u);
}

TEST(AvatarPixels, TextureNames) {
  const std::string key = avatar::seed::normalize_id("Ada");
  EXPECT_EQ(ui::avatar::texture_name(0, 64, key), fmt::format("avatar-Floor-64-{:x}", avatar::seed::cyrb53(key, 0)));
  EXPECT_EQ(ui::avatar::texture_name(2, 512, key).substr(0, 16), "avatar-Eyes-512-");
}

TEST_F(CacheTest, OneTextureSetPerPixelSizeAndBothGoWithTheKey) {
  ASSERT_TRUE(face("Ada", 7) && face("Ada", 7)->ready);
  ASSERT_TRUE(face("Ada", 26));
  ASSERT_TRUE(face("Ada", 7.2f));  // the same pixel size as 7
  EXPECT_EQ(cache.texture_sets(k("Ada")), 2u);
  EXPECT_EQ(counts->live, 6);
  EXPECT_EQ(counts->jobs, 2);
  // Unseen for 10 s: gone with its textures.
  next_frame(10s);
  ASSERT_TRUE(face("Bo"));
  EXPECT_FALSE(cache.holds(k("Ada")));
  EXPECT_EQ(cache.texture_sets(k("Ada")), 0u);
  next_frame();  // the frame's own handles are let go at the next frame
  ASSERT_TRUE(face("Bo"));
  EXPECT_EQ(counts->live, 3);
}

TEST_F(CacheTest, SeventyThenTenKeepsTenAndTheFiftyFourNewest) {
  std::vector<std::string> keys;
  for (int i = 0; i < 70; ++i) keys.push_back("person " + std::to_string(i));
  for (const auto& key : keys) {
    ASSERT_TRUE(face(key, 4));
    in.now += 1ms;  // painted one after another
  }
  next_frame();
  for (int i = 60; i < 70; ++i) ASSERT_TRUE(face(keys[i], 4));
  EXPECT_EQ(cache.keys(), 70u);  // all younger than 0.5 s
  // From now on only the last ten are painted.
  std::size_t first_drop = 0;
  for (int f = 0; f < 60 && !first_drop; ++f) {
    next_frame(20ms);
    for (int i = 60; i < 70; ++i) ASSERT_TRUE(face(keys[i], 4));
    if (cache.keys() < 70) first_drop = cache.keys();
  }
  EXPECT_EQ(first_drop, 64u);
  for (int i = 60; i < 70; ++i) EXPECT_TRUE(cache.holds(k(keys[i]))) << i;
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(cache.holds(k(keys[i]))) << i;
  for (int i = 6; i < 60; ++i) EXPECT_TRUE(cache.holds(k(keys[i]))) << i;
}

TEST_F(CacheTest, UnseenTenSecondsResolvesAndRasterisesAnew) {
  ASSERT_TRUE(face("Cy"));
  in.clicked = true;
  in.interact = ImVec2(100, 100);
  ASSERT_TRUE(face("Cy"));
  in.clicked = false;
  EXPECT_TRUE(cache.poke_of(k("Cy")));
  const int jobs = counts->jobs;
  next_frame(9s);
  ASSERT_TRUE(face("Other"));
  EXPECT_TRUE(cache.holds(k("Cy")));  // 9 s: still kept
  next_frame(1s);
  ASSERT_TRUE(face("Other"));
  EXPECT_FALSE(cache.holds(k("Cy")));
  EXPECT_FALSE(cache.poke_of(k("Cy")));
  ASSERT_TRUE(face("Cy"));
  EXPECT_EQ(counts->jobs, jobs + 2);  // "Other" once, "Cy" again
}

TEST_F(CacheTest, EqualStyleKeepsTexturesAndAChangedOneReplacesThem) {
  const std::string key = "\x02" "abc:peer:7\x03" "Dee";
  avatar::registry::put_style(key, avatar::style::Style{.seed = "dee-seed"}, false);
  ASSERT_TRUE(face(key));
  const int uploads = counts->uploads;
  next_frame();
  avatar::registry::put_style(key, avatar::style::Style{.seed = "dee-seed"}, false);
  auto same = face(key);
  ASSERT_TRUE(same && same->ready);
  EXPECT_EQ(counts->uploads, uploads);
  next_frame();
  avatar::registry::put_style(key, avatar::style::Style{.seed = "dee-seed", .shape = avatar::Shape::Gem}, false);
  auto changed = face(key);
  ASSERT_TRUE(changed && changed->ready);
  EXPECT_EQ(counts->uploads, uploads + 3);
  EXPECT_EQ(cache.texture_sets(k(key)), 1u);
  avatar::registry::put_style(key, std::nullopt, false);
}

TEST_F(CacheTest, AFailedPixelSizeDrawsNothingAndOthersStillWork) {
  counts->failing.insert(48);
  EXPECT_FALSE(face("Eve", 13));  // 34 px wanted: 48
  const int jobs = counts->jobs;
  next_frame();
  EXPECT_FALSE(face("Eve", 13));
  EXPECT_EQ(counts->jobs, jobs);  // not retried every frame
  auto small = face("Eve", 7);
  ASSERT_TRUE(small && small->ready);
}

TEST_F(CacheTest, RepaintsOnlyForAFaceOnScreenWithFocusOrAPlayingPoke) {
  // The face is centred on (100, 100); its square reaches 2.6 x 13 / 2 = 16.9 either side.
  // Motion: a face at rest asks for its next frame when its pose has moved
  // on visibly, a motion frame (0.033 s) to a second ahead.
  const ImVec4 around(0, 0, 200, 200), beside(0, 0, 80, 200), edge(0, 0, 84, 200);
  constexpr double kMotion = -1;
  struct Case {
    bool focused, poke, visible;
    std::optional<ImVec4> clip;
    std::optional<double> repaint;
  } cases[] = {
      {true, false, true, std::nullopt, kMotion}, {false, false, true, std::nullopt, std::nullopt},
      {false, true, true, std::nullopt, 0.0},     {true, true, true, std::nullopt, 0.0},
      {true, false, true, around, kMotion},       {true, false, true, edge, kMotion},
      {true, false, true, beside, std::nullopt},  {true, true, true, beside, std::nullopt},
      {true, false, false, around, std::nullopt}, {false, true, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    next_frame(1s);
    in.focused = c.focused;
    in.visible = c.visible;
    in.clip = c.clip;
    in.clicked = c.poke;
    in.interact = ImVec2(100, 100);
    auto f = face("Fay");
    ASSERT_TRUE(f && f->ready);
    EXPECT_EQ(f->pose.poke_playing, c.poke);
    if (c.repaint == kMotion) {
      ASSERT_TRUE(f->repaint) << c.focused << c.poke << c.visible << bool(c.clip);
      EXPECT_GE(*f->repaint, 0.033);
      EXPECT_LE(*f->repaint, 30 * 0.033 + 1e-9);
    } else {
      EXPECT_EQ(f->repaint, c.repaint) << c.focused << c.poke << c.visible << bool(c.clip);
    }
  }
  in.clicked = false;
  in.visible = true;
  in.clip.reset();
}

// Drawn only at the times it asks for, a face at rest never shows a pose a
// visible step behind the one it has at any motion frame in between, and a
// small face, whose drift is mostly under a pixel, asks for far fewer frames
// than a large one.
TEST_F(CacheTest, AFaceAtRestIsDrawnAgainWhenItsPoseMovesVisibly) {
  auto frames_over_ten_seconds = [&](float size) {
    int frames = 0;
    double lag = 0;  // the largest distance, in pixels, between a drawn pose and a skipped one
    const double end = in.time + 10;
    while (in.time < end) {
      auto f = face("Ivo", size);
      if (!f || !f->ready || !f->repaint) return std::pair{-1, 0.0};
      ++frames;
      const auto drawn = f->pose;
      const double ahead = *f->repaint;
      for (double t = 0.033; t < ahead - 1e-9; t += 0.033) {
        avatar::react::Input r;
        r.t = in.time + t;
        r.left = f->left;
        r.top = f->top;
        r.side = f->side;
        const auto skipped = avatar::react::transforms(*cache.avatar(k("Ivo"), in), r);
        for (const auto& [a, b] : {std::pair{drawn.body, skipped.body}, {drawn.eyes, skipped.eyes}})
          for (double x : {0.0, 100.0})
            for (double y : {0.0, 100.0}) {
              const auto p = a.apply(x, y), q = b.apply(x, y);
              lag = std::max(lag, std::hypot(p.x - q.x, p.y - q.y) * f->side / 100);
            }
      }
      next_frame(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(ahead)));
    }
    return std::pair{frames, lag};
  };
  const auto [small, small_lag] = frames_over_ten_seconds(7);
  const auto [large, large_lag] = frames_over_ten_seconds(120);
  EXPECT_LT(small_lag, 0.5);
  EXPECT_LT(large_lag, 0.5);
  EXPECT_GT(small, 0);
  EXPECT_LT(small, 150);  // a frame every 0.033 s would be 300
  EXPECT_GT(large, 2 * small);
}

TEST_F(CacheTest, PokesOnlyWithinReachAndNeverRepeatTheLastReaction) {
  in.clicked = true;
  in.interact = ImVec2(100 + 1.1f * 13 + 1, 100);
  ASSERT_TRUE(face("Gus"));
  EXPECT_FALSE(cache.poke_of(k("Gus")));
  std::optional<std::uint8_t> last;
  for (int i = 0; i < 8; ++i) {
    next_frame(1s);
    in.interact = ImVec2(100, 100 + 13);
    ASSERT_TRUE(face("Gus"));
    auto p = cache.poke_of(k("Gus"));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->start, in.time);
    EXPECT_NE(p->reaction, last ? *last : 0);
    last = p->reaction;
  }
}

TEST_F(CacheTest, AttentionRisesWithAMovingPointerAndFallsAtRest) {
  in.hover = ImVec2(10, 10);
  ASSERT_TRUE(face("Hal"));
  for (int i = 0; i < 5; ++i) {
    next_frame(100ms);
    in.hover = ImVec2(10 + float(i), 10);
    ASSERT_TRUE(face("Hal"));
  }
  EXPECT_FLOAT_EQ(cache.attention(), 1.0f);
  // Resting: still attending for 2.5 s, then fading over 0.35 s.
  for (int i = 0; i < 20; ++i) {
    next_frame(100ms);
    ASSERT_TRUE(face("Hal"));
  }
  EXPECT_FLOAT_EQ(cache.attention(), 1.0f);
  for (int i = 0; i < 10; ++i) {
    next_frame(100ms);
    ASSERT_TRUE(face("Hal"));
  }
  EXPECT_FLOAT_EQ(cache.attention(), 0.0f);
  // A pointer that leaves the window also lets the faces go.
  next_frame(100ms);
  in.hover = ImVec2(50, 50);
  ASSERT_TRUE(face("Hal"));
  EXPECT_GT(cache.attention(), 0.0f);
  in.hover.reset();
  for (int i = 0; i < 5; ++i) {
    next_frame(100ms);
    ASSERT_TRUE(face("Hal"));
  }
  EXPECT_FLOAT_EQ(cache.attention(), 0.0f);
}

TEST_F(CacheTest, AFaceNotYetBuiltIsADiscOfItsColour) {
  // A builder that never answers.
  struct Silent final : Builder {
    void submit(Job) override {}
    std::vector<Done> take() override { return {}; }
    ui::avatar::TextureRef upload(const std::string&, const std::vector<std::uint8_t>&, std::uint32_t) override {
      return nullptr;
    }
  };
  Cache slow(std::make_unique<Silent>());
  auto f = slow.face("Ivy", 100, 100, 13, in);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->ready);
  const auto rgb = avatar::registry::color("Ivy");
  EXPECT_EQ(f->colour, IM_COL32(rgb[0], rgb[1], rgb[2], 255));
  EXPECT_FALSE(f->repaint);  // the builder wakes the window when done
}

TEST(AvatarContextCache, LivesAsLongAsTheToolkitContext) {
  auto counts = std::make_shared<Counts>();
  ImGuiContext* gui = ImGui::CreateContext();
  Cache& c = ui::avatar::install_cache(std::make_unique<FakeBuilder>(counts));
  EXPECT_EQ(&ui::avatar::cache(), &c);
  Inputs in;
  in.frame = 1;
  ASSERT_TRUE(c.face("Kai", 0, 0, 13, in));
  EXPECT_EQ(counts->live, 3);
  // Replacing the cache lets the old one's textures go.
  Cache& fresh = ui::avatar::install_cache(std::make_unique<FakeBuilder>(counts));
  EXPECT_EQ(counts->live, 0);
  ASSERT_TRUE(fresh.face("Kai", 0, 0, 13, in));
  EXPECT_EQ(counts->live, 3);
  ImGui::DestroyContext(gui);
  EXPECT_EQ(counts->live, 0);
}

TEST(AvatarQuad, MapsTheBoxCornersAndCarriesTheOpacity) {
  ImGuiContext* gui = ImGui::CreateContext();
  ImDrawList dl(ImGui::GetDrawListSharedData());
  dl._ResetForNewFrame();
  dl.PushClipRectFullScreen();
  const auto tex = reinterpret_cast<ImTextureID>(std::uintptr_t(7));
  // Rotated a quarter turn about the box centre, into a 52-point square.
  const avatar::Transform m = avatar::Transform::about(50, 50, avatar::Transform::rotate_deg(90));
  ui::avatar::quad(&dl, tex, {10, 20}, {62, 72}, m, 0.5f);
  ASSERT_EQ(dl.VtxBuffer.Size, 4);
  ASSERT_EQ(dl.IdxBuffer.Size, 6);
  const ImVec2 want[] = {{62, 20}, {62, 72}, {10, 72}, {10, 20}};
  const ImVec2 uv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(dl.VtxBuffer[i].pos.x, want[i].x, 1e-4) << i;
    EXPECT_NEAR(dl.VtxBuffer[i].pos.y, want[i].y, 1e-4) << i;
    EXPECT_EQ(dl.VtxBuffer[i].uv.x, uv[i].x);
    EXPECT_EQ(dl.VtxBuffer[i].uv.y, uv[i].y);
    EXPECT_EQ(dl.VtxBuffer[i].col, IM_COL32(128, 128, 128, 128));  // 0.5 x 255 + 0.5, premultiplied white
  }
  const int idx[] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dl.IdxBuffer[i], idx[i]);
  bool textured = false;
  for (const ImDrawCmd& c : dl.CmdBuffer) textured |= c.TextureId == tex && c.ElemCount == 6;
  EXPECT_TRUE(textured);
  // Opacity is clamped; a transform that is not finite draws nothing.
  ui::avatar::quad(&dl, tex, {0, 0}, {100, 100}, {}, 3);
  EXPECT_EQ(dl.VtxBuffer.back().col, IM_COL32_WHITE);
  avatar::Transform bad;
  bad.e = std::nan("");
  ui::avatar::quad(&dl, tex, {0, 0}, {100, 100}, bad, 1);
  EXPECT_EQ(dl.VtxBuffer.Size, 8);
  ImGui::DestroyContext(gui);
}

TEST(AvatarBuild, LayersAreFullSquares) {
  auto a = std::make_shared<const avatar::Avatar>(avatar::registry::resolved("Jo", nullptr));
  auto d = ui::avatar::build_layers({"jo", 24, a});
  ASSERT_TRUE(d.bitmaps);
  for (const auto& b : *d.bitmaps) EXPECT_EQ(b.size(), 24u * 24u * 4u);
}

}  // namespace
