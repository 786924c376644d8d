// The settings window in the real program under Xvfb, driven with real X
// input (xdotool through XTEST; without a window manager the keyboard follows
// the pointer): Ctrl+, and the sidebar's gear open it, the search moves
// between tabs, the close button, the backdrop and Escape close it, the
// display name is edited (Enter applies with a toast, Escape reverts
// silently), and the avatar editor opens in the Profile tab and takes a pick.
// Screenshots of each tab go to the shots folder (settings-*.png).
#include <gtest/gtest.h>

#include <fstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SettingsWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_.ok()) << "Xvfb did not start"; }
  void launch(bool onboarding = false) {
    Options o;
    o.onboarding = onboarding;
    o.env = {{"USER", "tester"}};
    w_ = s_.start(o);
    ASSERT_TRUE(w_);
    app_ = &w_->program();
  }
  // Input through the session's window: each waits for answered frames
  // before and after it, so two never merge into one frame.
  void xdo(std::vector<std::string> args) { EXPECT_TRUE(w_->frames() && w_->xdo(std::move(args)) && w_->frames()); }
  void move(float x, float y) { EXPECT_TRUE(w_->move(x, y)); }
  void click(float x, float y) { EXPECT_TRUE(w_->click_at(x, y)); }
  void press(const std::string& key) { EXPECT_TRUE(w_->press(key)); }
  void select_all() { press("ctrl+a"); }
  void type(const std::string& text) { EXPECT_TRUE(w_->type(text)); }
  nlohmann::json st() { return w_->state(); }
  template <class F>
  bool until(F pred) {
    return eventually([&] { return pred(st()); }, 20s);
  }
  // The centre of a control as the window drew it last frame.
  std::pair<float, float> at(const std::string& spot) {
    auto r = w_->spot(spot);
    EXPECT_TRUE(r) << "no " << spot << " in " << st()["settings"].dump();
    if (!r) return {0, 0};
    return {((*r)[0] + (*r)[2]) / 2, ((*r)[1] + (*r)[3]) / 2};
  }
  void click_spot(const std::string& spot) { EXPECT_TRUE(w_->click(spot)) << "no " << spot; }
  bool tab_is(const char* tab) {
    return until([&](const auto& s) { return s["settings"]["tab"] == tab; });
  }
  bool closed() {
    return until([](const auto& s) { return s["settings"]["tab"].is_null(); });
  }
  bool has_toast(const nlohmann::json& s, const std::string& text) {
    for (const auto& t : s["toasts"])
      if (t["text"] == text) return true;
    return false;
  }
  // A screenshot once the window has faded in and the fonts are baked,
  // kept under the shots folder.
  std::optional<Image> shot(const std::string& name) {
    app_->send("fonts settle");
    EXPECT_TRUE(until([](const auto& s) {
      return s["settings"]["opening"] != true && !s["fonts"]["building"].template get<bool>() &&
             s["fonts"]["pending"].template get<int>() == 0;
    })) << st()["fonts"].dump();
    w_->frames();
    return app_->screenshot(name);
  }

  Session s_;
  AppWindow* w_ = nullptr;
  Program* app_ = nullptr;
};

TEST_F(SettingsWindow, OpenSearchSwitchCloseAndEditTheProfile) {
  launch();
  const Image before = app_->screenshot("settings-closed.png").value_or(Image{});
  ASSERT_GT(before.width, 0);
  const float W = float(before.width), H = float(before.height);

  // Ctrl+, opens on the Profile tab (the keyboard follows the pointer).
  move(W / 2, H / 2);
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(tab_is("Profile")) << app_->stderr_text();
  // The window is 96 smaller than the main window, at most 1080 x 720.
  {
    auto w = st()["spots"]["window"];
    ASSERT_TRUE(w.is_array());
    EXPECT_FLOAT_EQ(w[2].get<float>() - w[0].get<float>(), std::min(W - 96, 1080.0f));
    EXPECT_FLOAT_EQ(w[3].get<float>() - w[1].get<float>(), std::min(H - 96, 720.0f));
  }
  auto profile = shot("settings-profile.png");
  ASSERT_TRUE(profile);
  // The backdrop darkens the main window around the settings window.
  {
    const Rgb a = before.at(20, int(H) - 8), b = profile->at(20, int(H) - 8);
    EXPECT_LT(b.r + b.g + b.b, a.r + a.g + a.b) << "backdrop not darker";
  }

  // Ctrl+, again closes; Escape closes too (no field has the keyboard).
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(closed());
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(tab_is("Profile"));
  press("Escape");
  ASSERT_TRUE(closed());

  // The sidebar's gear opens it as well.
  click_spot("settings-gear");
  ASSERT_TRUE(tab_is("Profile")) << st().dump();

  // Search: " APP " shows Appearance alone and switches to it; "up" goes to
  // Updates; "xyz" shows "No matches" and keeps the tab.
  click_spot("search");
  ASSERT_TRUE(until([](const auto& s) { return s["text_input"] == true; }));
  type(" APP ");
  ASSERT_TRUE(tab_is("Appearance")) << st()["settings"].dump();
  EXPECT_TRUE(st()["spots"].contains("nav:Appearance"));
  EXPECT_FALSE(st()["spots"].contains("nav:Profile"));
  EXPECT_FALSE(st()["spots"].contains("nav:Updates"));
  shot("settings-appearance-search.png");
  select_all();
  type("up");
  ASSERT_TRUE(tab_is("Updates")) << st()["settings"].dump();
  shot("settings-updates.png");
  select_all();
  type("xyz");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["search"] == "xyz"; }));
  EXPECT_EQ(st()["settings"]["tab"], "Updates");
  EXPECT_FALSE(st()["spots"].contains("nav:Profile"));
  shot("settings-no-matches.png");
  // Escape in the search field only leaves the field; the window stays.
  press("Escape");
  ASSERT_TRUE(until([](const auto& s) { return s["text_input"] == false; }));
  EXPECT_EQ(st()["settings"]["tab"], "Updates");
  // The search survives closing and reopening.
  click_spot("close");
  ASSERT_TRUE(closed());
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(tab_is("Profile"));
  EXPECT_EQ(st()["settings"]["search"], "xyz");
  click_spot("search");
  select_all();
  press("BackSpace");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["search"] == ""; }));
  press("Escape");

  // Switching tabs by the navigation rows.
  click_spot("nav:Team");
  ASSERT_TRUE(tab_is("Team"));
  shot("settings-team.png");
  click_spot("nav:Appearance");
  ASSERT_TRUE(tab_is("Appearance"));
  shot("settings-appearance.png");
  click_spot("nav:Updates");
  ASSERT_TRUE(tab_is("Updates"));
  click_spot("nav:Profile");
  ASSERT_TRUE(tab_is("Profile"));

  // The display name: Escape reverts silently ...
  const std::string name = st()["my_name"];
  click_spot("name-field");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"].is_string(); })) << st()["settings"].dump();
  select_all();
  type("Nobody");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"] == "Nobody"; }));
  press("Escape");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"].is_null(); }));
  EXPECT_EQ(st()["my_name"], name);
  EXPECT_FALSE(has_toast(st(), "Name updated"));
  EXPECT_EQ(st()["settings"]["tab"], "Profile") << app_->stderr_text();
  // ... and Enter applies, with its toast.
  click_spot("name-field");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"].is_string(); }));
  select_all();
  type("  Ada Lovelace ");
  press("Return");
  ASSERT_TRUE(until([](const auto& s) { return s["my_name"] == "Ada Lovelace"; })) << st().dump();
  EXPECT_TRUE(has_toast(st(), "Name updated"));
  EXPECT_TRUE(st()["settings"]["edited_name"].is_null());
  // Ctrl+, while the field has the keyboard closes and applies the edit.
  click_spot("name-field");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"].is_string(); }));
  press("End");
  type(" B");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"] == "Ada Lovelace B"; }));
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(closed());
  ASSERT_TRUE(until([](const auto& s) { return s["my_name"] == "Ada Lovelace B"; })) << st().dump();

  // The avatar editor: "Edit avatar" opens it; a tile of the Motion tab picks
  // a style, which becomes the user's own.
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(tab_is("Profile"));
  EXPECT_TRUE(st()["settings"]["my_style"].is_null());
  click_spot("edit-avatar");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["editor_open"] == true; }));
  auto [ex, ey] = at("avatar-editor");
  const float left = ex - 170;  // the editor is 340 wide
  // The tab bar's fifth tab (Motion), then the second tile of its first row.
  click(left + 3 + (340 - 6) / 5.0f * 4.5f, ey);
  app_->state();
  const float tiles_top = ey - 18 + 36 + 16;
  click(left + 170 - (5 * 60 + 4 * 10) / 2.0f + 70 + 30, tiles_top + 30);
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["my_style"].is_object(); })) << st()["settings"].dump();
  EXPECT_TRUE(st()["settings"]["my_style"].contains("motion")) << st()["settings"]["my_style"].dump();
  shot("settings-avatar-editor.png");

  // A click on the backdrop closes the window.
  click(8, 8);
  ASSERT_TRUE(closed());
}

// While the first-run flow shows, neither Ctrl+, nor anything else opens the
// window.
// Toasts are drawn above the settings window's dimmed backdrop (and the
// window itself): one raised inside it, and one already up when it opened
// (its toolkit window older than the backdrop).
TEST_F(SettingsWindow, ToastsAreDrawnAboveTheBackdrop) {
  launch();
  app_->send("toast 0 Up before settings opened");
  ASSERT_TRUE(until([](const auto& s) { return s["spots"].contains("toast:0"); }));
  auto view = st()["view"];
  move((view[0].get<float>() + view[2].get<float>()) / 2, (view[1].get<float>() + view[3].get<float>()) / 2);
  xdo({"key", "ctrl+comma"});
  ASSERT_TRUE(tab_is("Profile"));
  click_spot("name-field");
  ASSERT_TRUE(until([](const auto& s) { return s["settings"]["edited_name"].is_string(); }));
  select_all();
  type("Ada Lovelace");
  press("Return");
  ASSERT_TRUE(until([&](const auto& s) { return has_toast(s, "Name updated") && s["spots"].contains("toast:0"); }));
  const auto s = st();
  ASSERT_FALSE(s["settings"]["tab"].is_null());
  std::vector<std::string> order;
  for (const auto& o : s["overlays"]) order.push_back(o);
  auto at = [&](std::string_view prefix) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (std::string_view(order[i]).starts_with(prefix)) return std::ptrdiff_t(i);
    return std::ptrdiff_t(-1);
  };
  const auto backdrop = at("##settings-backdrop");
  ASSERT_GE(backdrop, 0) << s["overlays"].dump();
  std::ptrdiff_t last_settings = backdrop;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].starts_with("##settings")) last_settings = std::max(last_settings, std::ptrdiff_t(i));
  std::size_t toasts = 0;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].starts_with("##toast")) {
      ++toasts;
      EXPECT_GT(std::ptrdiff_t(i), last_settings) << order[i] << " in " << s["overlays"].dump();
    }
  EXPECT_EQ(toasts, 2u) << s["overlays"].dump();
  shot("settings-toast-above-backdrop.png");
}

TEST_F(SettingsWindow, StaysClosedWhileOnboardingRuns) {
  launch(true);
  ASSERT_TRUE(until([](const auto& s) { return !s["onboarding"].is_null(); })) << st()["onboarding"].dump();
  move(700, 400);
  xdo({"key", "ctrl+comma"});
  const auto now = st();
  EXPECT_TRUE(now["settings"]["tab"].is_null());
  // None of the settings window's controls is drawn (the window's own
  // buttons are).
  for (const auto& [name, rect] : now["spots"].items())
    EXPECT_TRUE(name != "window" && name != "search" && !name.starts_with("nav:")) << name;
}

}  // namespace
