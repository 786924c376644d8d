// The avatar editor's model: which option is marked, what a click yields,
// the colour swatches, shuffling, the unstyled face of a long name, and what
// the settings row's buttons store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "avatar/resolve.hpp"
#include "avatar/style.hpp"
#include "ui/onboarding/editor.hpp"

namespace {

namespace ed = ui::onboarding::editor;
using avatar::style::Style;
using ed::Tab;

TEST(AvatarEditor, DerivedOptionIsMarkedAClickMakesItExplicitASecondChangesNothing) {
  const Style none{.seed = "kit"};
  const avatar::Avatar a = avatar::resolve("kit");
  struct Case {
    Tab tab;
    std::size_t count, derived;
  } cases[] = {
      {Tab::Shape, 11, avatar::index(a.shape)},
      {Tab::Eyes, 9, avatar::index(a.eyes)},
      {Tab::Finish, 6, avatar::index(a.material)},
      {Tab::Motion, 8, avatar::index(a.motion)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ed::tab_name(c.tab)));
    const auto list = ed::items(c.tab, none);
    ASSERT_EQ(list.size(), c.count);
    EXPECT_EQ(ed::selected(c.tab, none), c.derived);
    // A click on the marked tile stores the same option as an explicit choice.
    const auto first = ed::changed(none, list[c.derived].style);
    ASSERT_TRUE(first);
    EXPECT_NE(*first, none);
    EXPECT_EQ(ed::selected(c.tab, *first), c.derived);
    EXPECT_EQ(avatar::resolve(first->seed, {}).color, a.color);
    // The same tile again: nothing to store.
    EXPECT_FALSE(ed::changed(*first, ed::items(c.tab, *first)[c.derived].style));
  }
  EXPECT_EQ(ed::items(Tab::Shape, none)[9].label, "Flower");
  EXPECT_EQ(ed::items(Tab::Finish, none)[0].label, "Satin");
  EXPECT_EQ(*ed::items(Tab::Eyes, none)[3].style.eyes, avatar::EyeStyle::Happy);
}

TEST(AvatarEditor, OwnSwatchIsMarkedWithoutAColourAndClearsOne) {
  const Style none{.seed = "lou"};
  const auto sw = ed::swatches(none);
  ASSERT_EQ(sw.size(), 13u);
  EXPECT_EQ(sw[0], avatar::resolve("lou").color);
  EXPECT_EQ(std::vector(sw.begin() + 1, sw.end()), avatar::style::palette());
  EXPECT_EQ(ed::selected_swatch(none), 0u);
  // Clicking the own swatch while no colour is chosen changes nothing.
  EXPECT_FALSE(ed::changed(none, ed::with_swatch(none, 0)));
  const auto red = ed::changed(none, ed::with_swatch(none, 3));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->color, avatar::style::palette()[2]);
  EXPECT_EQ(ed::selected_swatch(*red), 3u);
  // The own swatch keeps showing the colour the avatar has without a choice.
  EXPECT_EQ(ed::swatches(*red)[0], sw[0]);
  const auto cleared = ed::changed(*red, ed::with_swatch(*red, 0));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->color);
  // A colour from elsewhere marks no swatch.
  Style odd = none;
  odd.color = "#123456";
  EXPECT_FALSE(ed::selected_swatch(odd));
}

TEST(AvatarEditor, ShuffleKeepsChoicesAndWritesSixteenHexDigits) {
  const Style chosen{.seed = "mo", .shape = avatar::Shape::Gem, .color = "#e95f49", .eyes = avatar::EyeStyle::Wink};
  for (int i = 0; i < 50; ++i) {
    const Style s = ed::reroll(chosen);
    ASSERT_EQ(s.seed.size(), 16u);
    EXPECT_EQ(s.seed.find_first_not_of("0123456789abcdef"), std::string::npos) << s.seed;
    EXPECT_EQ(s.shape, chosen.shape);
    EXPECT_EQ(s.color, chosen.color);
    EXPECT_EQ(s.material, chosen.material);
    EXPECT_EQ(s.eyes, chosen.eyes);
    EXPECT_EQ(s.motion, chosen.motion);
  }
  EXPECT_EQ(ed::seed_text(0xab), "00000000000000ab");
  EXPECT_NE(ed::entropy(), ed::entropy());
}

TEST(AvatarEditor, ALongNameKeepsItsFaceOnTheFirstPick) {
  const std::string name(100, 'n');
  const Style shown = ed::shown_style(std::nullopt, name);
  EXPECT_EQ(shown.seed.size(), 64u);
  // Picking the marked shape stores a sanitised style: the same face.
  const auto picked = ed::changed(shown, ed::items(Tab::Shape, shown)[ed::selected(Tab::Shape, shown)].style);
  ASSERT_TRUE(picked);
  const auto stored = picked->sanitized();
  ASSERT_TRUE(stored);
  avatar::Options o;
  o.shape = stored->shape;
  EXPECT_EQ(avatar::resolve(stored->seed, o), avatar::resolve(shown.seed, {}));
  EXPECT_EQ(ed::unstyled("  Ada  ").seed, "ada");
  const Style own{.seed = "x"};
  EXPECT_EQ(ed::shown_style(own, name), own);
}

TEST(AvatarEditor, StartOverNeedsAStyleAndStoresNull) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm-editor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "avatar.json";
  std::optional<Style> mine;
  int stores = 0;
  const ed::Store store = [&](std::optional<Style> s) {
    ++stores;
    mine = s ? s->sanitized() : std::nullopt;
    ASSERT_TRUE(avatar::style::write_avatar_json(file, mine).has_value());
  };
  // Without a style the button does nothing.
  ed::apply_settings_row({false, true}, mine, ed::shown_style(mine, "Nia"), store);
  EXPECT_EQ(stores, 0);
  // Shuffle stores a style with the shown choices.
  ed::apply_settings_row({true, false}, mine, ed::shown_style(mine, "Nia"), store);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->seed.size(), 16u);
  ed::apply_settings_row({false, true}, mine, ed::shown_style(mine, "Nia"), store);
  EXPECT_EQ(stores, 2);
  EXPECT_FALSE(mine);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "null");
  std::filesystem::remove_all(dir);
}

TEST(AvatarEditor, Keys) {
  EXPECT_EQ(ed::preview_key(), "\x01onboarding-me");
  EXPECT_EQ(ed::tile_key(Tab::Eyes, 3), "\x01onboarding-tile-Eyes-3");
}

}  // namespace
