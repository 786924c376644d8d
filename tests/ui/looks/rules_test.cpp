// The Appearance and Updates tabs' decisions without a window: colour
// fields, contrast steps, applying edits, the deferred save, the card
// layout, the update status words and release notes.
#include <gtest/gtest.h>

#include "ui/settings/appearance_rules.hpp"
#include "ui/update/words.hpp"

namespace {

namespace sa = ui::settings::appearance;
namespace act = ui::settings::appearance::act;
using appearance::Rgb;
using appearance::custom::Custom;
using appearance::custom::Font;
using appearance::custom::Slot;

TEST(ColourRow, TypedTextBecomesAnEditOnlyWhenItIsANewColour) {
  // The colour the row already shows. Typing it again must not count as an edit, or merely
  // retyping it would create an override.
  const Rgb current = Rgb::hex(0x336699);
  struct Case {
    const char* text;
    // Whether the field's text changed in this frame; without that, even a valid new colour gives
    // no edit.
    bool changed;
    std::optional<Rgb> want;
  } cases[] = {
      {"#12345", true, std::nullopt},                // five digits: nothing yet
      {"#123456", true, Rgb::hex(0x123456)},         // the sixth digit: one edit
      {"#336699", true, std::nullopt},               // the current colour: nothing
      {"#336699", false, std::nullopt},              // unchanged field
      {"#ABCDEF", true, Rgb::hex(0xabcdef)},         // either case
      {"abcdef ", true, Rgb::hex(0xabcdef)},         // six digits and a space fit in 7
      {" abcdef", true, Rgb::hex(0xabcdef)},
      {"#12345g", true, std::nullopt},               // not a colour
      {"", true, std::nullopt},
      {"#123456", false, std::nullopt},              // a colour, but not typed this frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sa::hex_edit(c.text, c.changed, current), c.want);
  }
}

TEST(Contrast, SliderValuesAreStoredInClampedStepsOfFiveHundredths) {
  struct Case {
    // The value is rounded to the nearest 0.05 and kept within 0.5 to 3.0. For example 1.2749 is
    // 25.498 steps, which rounds to 25 and gives 1.25, while 1.276 is 25.52 steps, which rounds to
    // 26 and gives 1.3.
    float in, want;
  } cases[] = {{1.2371f, 1.25f}, {1.2749f, 1.25f}, {1.276f, 1.3f}, {0.1f, 0.5f}, {0.5f, 0.5f},
               {3.0f, 3.0f},     {7.5f, 3.0f},     {2.98f, 3.0f},  {1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_FLOAT_EQ(sa::contrast_step(c.in), c.want);
  }
}

// A slot with a theme and no overrides, which is what choosing a theme must leave behind.
Slot named(std::string theme) {
  Slot s;
  s.theme = std::move(theme);
  return s;
}

// A slot with accent, background, foreground and contrast all set, so an edit that forgets to
// clear one of them fails the comparison with a plain slot.
Slot edited_slot(std::string theme) {
  Slot s;
  s.theme = std::move(theme);
  s.accent = Rgb::hex(0xff0000);
  s.background = Rgb::hex(0x101010);
  s.foreground = Rgb::hex(0xeeeeee);
  s.contrast = 1.5f;
  return s;
}

TEST(ApplyEdit, ChoosingATheme_EvenTheSelectedOne_ClearsThatModesOverrides) {
  for (bool dark : {true, false}) {
    Custom c;
    c.dark = edited_slot("Nord");
    c.light = edited_slot("Solarized");
    const Custom before = c;
    // The theme passed in is the one the slot already has. Choosing it must still report a change,
    // because the overrides go even though the name stays.
    EXPECT_TRUE(sa::apply(c, dark, act::Theme{dark ? "Nord" : "Solarized"}));
    const Slot& shown = dark ? c.dark : c.light;
    const Slot& other = dark ? c.light : c.dark;
    EXPECT_EQ(shown, named(dark ? "Nord" : "Solarized"));
    EXPECT_EQ(other, dark ? before.light : before.dark);  // the other mode is untouched
  }
}

// Fonts sit beside the two slots and are shared by both modes. A reset made in dark mode therefore
// changes the fonts for light mode too, while the light slot keeps its theme and overrides.
TEST(ApplyEdit, ResetTouchesOnlyTheShownSlotAndBothFonts) {
  Custom c;
  c.dark = edited_slot("Dracula");
  c.light = edited_slot("Rosé Pine");
  c.ui_font = Font::Geist;
  c.code_font = Font::Geist;
  EXPECT_TRUE(sa::apply(c, true, act::Reset{}));
  EXPECT_EQ(c.dark, Slot{});
  EXPECT_EQ(c.light, edited_slot("Rosé Pine"));
  EXPECT_EQ(c.ui_font, Font::System);
  EXPECT_EQ(c.code_font, Font::System);
}

TEST(ApplyEdit, EachOverrideSetsAndClearsOnlyItself_AndTheOutsideActionsChangeNothing) {
  Custom c;
  // The second argument is true for dark, so these edits land in the light slot and the dark one
  // must stay at its defaults.
  EXPECT_TRUE(sa::apply(c, false, act::Accent{Rgb::hex(0x00ff00)}));
  EXPECT_TRUE(sa::apply(c, false, act::Contrast{1.25f}));
  EXPECT_TRUE(sa::apply(c, false, act::UiFont{Font::Geist}));
  EXPECT_EQ(c.light.accent, Rgb::hex(0x00ff00));
  EXPECT_EQ(c.light.contrast, 1.25f);
  EXPECT_EQ(c.dark, Slot{});
  EXPECT_EQ(c.ui_font, Font::Geist);
  EXPECT_EQ(c.code_font, Font::System);
  // An empty colour removes the override. The contrast set earlier has to survive this.
  EXPECT_TRUE(sa::apply(c, false, act::Accent{std::nullopt}));
  EXPECT_FALSE(c.light.accent);
  EXPECT_EQ(c.light.contrast, 1.25f);
  const Custom before = c;
  // These actions carry no setting to store, so apply returns false and leaves the value as it
  // was.
  for (const sa::Act& a : {sa::Act(act::Import{}), sa::Act(act::Copy{}), sa::Act(act::OpenFolder{})}) {
    EXPECT_FALSE(sa::apply(c, false, a));
    EXPECT_EQ(c, before);
  }
}

TEST(ApplyEdit, EditsWithinTheSaveDelayAreSavedOnce) {
  // Edits at 0, 100 and 350 ms; the frame loop saves once the due time has
  // passed, looking every 16 ms as a drag would make it.
  const base::Instant t0{};
  std::uint64_t rev = 0;
  std::optional<base::Instant> due;
  int saves = 0;
  base::Instant saved_at{};
  const std::chrono::milliseconds edits[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(100),
                                             std::chrono::milliseconds(350)};
  std::size_t next = 0;
  for (auto t = std::chrono::milliseconds(0); t <= std::chrono::milliseconds(2000); t += std::chrono::milliseconds(16)) {
    const base::Instant now = t0 + t;
    // A loop rather than a single test, so that edits falling between two frames are all taken in
    // the later one. The edit at 100 ms is seen at 112 and the one at 350 at 352.
    while (next < std::size(edits) && edits[next] <= t) {
      sa::bump(rev, due, now);
      ++next;
    }
    if (due && now >= *due) {
      // Without clearing the due time, every later frame would find it passed and save again.
      due.reset();
      ++saves;
      saved_at = now;
    }
  }
  EXPECT_EQ(rev, 3u);
  EXPECT_EQ(saves, 1);
  // Shows that each edit pushes the due time back. With a 400 ms delay the last edit, seen at 352,
  // makes the save due at 752; a due time fixed by the first edit would have saved at 400 and
  // failed this bound of 734.
  EXPECT_GE(saved_at - t0, std::chrono::milliseconds(350 + 400 - 16));
}

TEST(ThemePicker, LabelsCopiesSelectionAndReset) {
  Slot plain;
  EXPECT_EQ(sa::picker_label(plain), "Default");
  EXPECT_EQ(sa::copy_name(plain), "Default");
  // A slot that names no theme counts as having "Default" selected, and theme names are compared
  // without regard to case.
  EXPECT_TRUE(sa::is_selected("Default", plain));
  EXPECT_TRUE(sa::is_selected("default", plain));
  Slot nord = named("Nord");
  EXPECT_EQ(sa::picker_label(nord), "Nord");
  EXPECT_TRUE(sa::is_selected("NORD", nord));
  EXPECT_FALSE(sa::is_selected("Default", nord));
  Slot contrast_only = named("Nord");
  contrast_only.contrast = 1.1f;  // contrast counts as an edit too
  EXPECT_EQ(sa::picker_label(contrast_only), "Nord · edited");
  EXPECT_EQ(sa::copy_name(contrast_only), "Nord (edited)");
  Custom c;
  EXPECT_FALSE(sa::can_reset(Slot{}, c));
  EXPECT_TRUE(sa::can_reset(nord, c));
  // A font other than the system one is enough to allow a reset, even when the slot itself is
  // untouched.
  c.code_font = Font::Geist;
  EXPECT_TRUE(sa::can_reset(Slot{}, c));
}

TEST(Cards, WidthAndPlacesFollowTheRowWidth) {
  // The cards start 2 in from the left with gaps of 20. At 500 three cards of 152, two gaps and 2
  // at either end fill the row exactly. At 700 that sum would give about 218, so the width stops
  // at 176; at 300 it would give about 85, so it stays at 96.
  auto wide = sa::card_layout(700);
  EXPECT_FLOAT_EQ(wide.width, 176);
  EXPECT_FLOAT_EQ(wide.left[0], 2);
  EXPECT_FLOAT_EQ(wide.left[1], 198);
  EXPECT_FLOAT_EQ(wide.left[2], 394);
  auto narrow = sa::card_layout(300);
  EXPECT_FLOAT_EQ(narrow.width, 96);
  EXPECT_FLOAT_EQ(narrow.left[2], 234);  // reaches past the row: 234 + 96 > 300
  auto mid = sa::card_layout(500);
  EXPECT_FLOAT_EQ(mid.width, 152);
}

// Units are whole and rounded down, so 150 seconds is 2 minutes. Hours are the largest unit, which
// is why 90000 seconds reads as 25 hours, and a negative age reads as just now.
TEST(UpdateWords, TimePhrases) {
  struct Case {
    std::int64_t s;
    const char* want;
  } cases[] = {{0, "just now"},          {59, "just now"},          {61, "a minute ago"},
               {119, "a minute ago"},    {120, "2 minutes ago"},    {150, "2 minutes ago"},
               {3599, "59 minutes ago"}, {3600, "an hour ago"},     {5000, "an hour ago"},
               {7200, "2 hours ago"},    {90000, "25 hours ago"},   {-5, "just now"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(ui::update_ui::time_phrase(c.s), c.want);
  }
}

// Whether a line is empty is decided after its markers are removed, so "###" and "****" vanish
// along with the blank lines.
TEST(UpdateWords, PlainNotes) {
  using ui::update_ui::plain_notes;
  struct Case {
    const char* notes;
    std::size_t max;
    const char* want;
  } cases[] = {
      {"## What's new\r\n\n- **Faster** `sync`\n* stars too\n", 10, "What's new\n•  Faster sync\n•  stars too"},
      {"\n\n   \n###\n****\n``", 10, ""},           // nothing left: the caller's fallback shows
      {"-\n-x\n** bold", 10, "-\n-x\n bold"},        // no bullets: "-" alone, no space, or a space left by "**"
      {"  #  Title  \n\tbody\t", 10, "Title\nbody"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", 10, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
      {"1\n\n2\n\n3", 2, "1\n2"},                    // skipped lines do not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    EXPECT_EQ(plain_notes(c.notes, c.max), c.want);
  }
  std::string many;
  for (int i = 1; i <= 20; ++i) many += "- line " + std::to_string(i) + "\n";
  const std::string fourteen = plain_notes(many, 14);
  // Fourteen lines have thirteen newlines between them: the result does not end in one.
  EXPECT_EQ(std::count(fourteen.begin(), fourteen.end(), '\n'), 13);
  EXPECT_TRUE(fourteen.ends_with("•  line 14"));
}

TEST(UpdateWords, ChipLabelFollowsTheInstallState) {
  namespace u = ui::updates;
  u::Updates up;
  up.bundle = std::filesystem::path("/Applications/Quillmesh.app");
  EXPECT_EQ(ui::update_ui::chip_action(up).label, "Install update");
  // The bundle holds either a path or an error text. With an error there is no bundle to install
  // into, so the chip offers a download instead.
  up.bundle = std::unexpected(std::string("no"));
  EXPECT_EQ(ui::update_ui::chip_action(up).label, "Download");
  // The counters are shared with the install state, so the changes below show in the label without
  // setting the state again.
  auto counters = std::make_shared<platform::http::Progress>();
  up.install = u::install::Downloading{{}, counters, true};
  auto a = ui::update_ui::chip_action(up);
  EXPECT_EQ(a.label, "Downloading 0%");  // no total yet
  EXPECT_FALSE(a.enabled);
  counters->total = 3;
  counters->received = 2;
  // Two of three is 66.7 percent, rounded to 67. Further down, five of three is held at 100.
  EXPECT_EQ(ui::update_ui::chip_action(up).label, "Downloading 67%");
  counters->received = 5;
  EXPECT_EQ(ui::update_ui::chip_action(up).label, "Downloading 100%");
  up.install = u::install::Downloading{{}, counters, false};  // in the background
  EXPECT_TRUE(ui::update_ui::chip_action(up).enabled);
  up.install = u::install::Restarting{};
  EXPECT_EQ(ui::update_ui::chip_action(up).label, "Restarting…");
  up.install = u::install::Failed{"boom"};
  EXPECT_EQ(ui::update_ui::chip_action(up).label, "Try again");
  EXPECT_TRUE(ui::update_ui::chip_action(up).enabled);
}

TEST(UpdateWords, StatusLine) {
  namespace u = ui::updates;
  // The time is passed in, so the ages below are exact and do not depend on how long the test
  // takes.
  const base::Instant now = base::Instant{} + std::chrono::hours(10);
  u::Updates up;
  EXPECT_EQ(ui::update_ui::status_text(up, now), "Not checked yet this session.");
  up.check = u::check::UpToDate{now - std::chrono::seconds(150)};
  EXPECT_EQ(ui::update_ui::status_text(up, now), "You're on the latest version. Checked 2 minutes ago.");
  up.check = u::check::UpToDate{now + std::chrono::seconds(5)};  // in the future: 0 s
  EXPECT_EQ(ui::update_ui::status_text(up, now), "You're on the latest version. Checked just now.");
  up.check = u::check::Available{{"0.3.0", "", ""}};
  EXPECT_EQ(ui::update_ui::status_text(up, now), "quillmesh 0.3.0 is available.");
  up.install = u::install::Ready{"0.3.0", "/x"};
  EXPECT_EQ(ui::update_ui::status_text(up, now), "quillmesh 0.3.0 is downloaded and ready to install.");
  // A finished download counts only if its version is the one on offer. With 0.2.9 ready and 0.3.0
  // available, the line goes back to announcing 0.3.0.
  up.install = u::install::Ready{"0.2.9", "/x"};
  EXPECT_EQ(ui::update_ui::status_text(up, now), "quillmesh 0.3.0 is available.");
}

}  // namespace
