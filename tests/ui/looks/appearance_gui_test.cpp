// The Appearance tab in the real program under Xvfb, driven with real X
// input: the Light, Dark and System cards restyle the whole window, a typed
// accent colour is applied and saved, and a theme file chosen in the
// file dialog (a stand-in zenity) is imported and chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Mean brightness of a screenshot's box.
double brightness(const Image& img, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; y += 2)
    for (int x = x0; x < x1; x += 2) {
      Rgb c = img.at(x, y);
      sum += (c.r + c.g + c.b) / 3.0;
      ++n;
    }
  return n ? sum / n : 0;
}

class Appearance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    // The file dialog stand-in: answers with the path in ~/zenity-answer,
    // or cancels when there is none, as zenity does.
    const fs::path bin = s_.home() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                     "printf '%s\\n' \"$*\" >> \"$HOME/zenity-args\"\n"
                                     "[ -s \"$HOME/zenity-answer\" ] || exit 1\n"
                                     "cat \"$HOME/zenity-answer\"\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    Options o;
    o.env = {{"PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    app_ = s_.start(o);
    ASSERT_TRUE(app_);
  }

  nlohmann::json st() { return app_->state(); }
  nlohmann::json looks() { return st()["looks"]; }
  template <class F>
  bool until(F pred, std::chrono::milliseconds t = 20s) {
    return eventually([&] { return pred(st()); }, t);
  }
  void drawn(const std::string& name) { ASSERT_TRUE(app_->click(name)) << name << " not drawn: " << st().dump(); }
  // Opens the settings window on the Appearance tab, as a person would.
  void open_appearance() {
    ASSERT_TRUE(app_->move(700, 400));
    ASSERT_TRUE(app_->press("ctrl+comma"));
    ASSERT_TRUE(until([](const auto& s) { return s["settings"]["tab"] == "Profile"; })) << st()["settings"].dump();
    drawn("nav:Appearance");
    ASSERT_TRUE(until([](const auto& s) { return s["settings"]["tab"] == "Appearance"; }));
    ASSERT_TRUE(until([](const auto& s) { return s["spots"].contains("card:Light"); }));
  }
  // Waits for the window to have faded in and its text to be drawn with the
  // whole font atlas: what a screenshot should show.
  void settled() {
    (*app_)->send("fonts settle");
    ASSERT_TRUE(until([](const auto& s) {
      return s["settings"]["opening"] == false && !s["fonts"]["building"].template get<bool>() &&
             s["fonts"]["pending"].template get<int>() == 0;
    }, kPatience)) << st()["fonts"].dump();
    ASSERT_TRUE(app_->frames());
  }
  // A file of the program's own under HOME, wherever the platform keeps it.
  fs::path own_file(const std::string& name) const {
    for (const auto& e : fs::recursive_directory_iterator(s_.home(), fs::directory_options::skip_permission_denied))
      if (e.path().filename() == name && e.path().string().find("/project/") == std::string::npos) return e.path();
    return s_.home() / "missing" / name;
  }
  fs::path prefs() const { return own_file("prefs.json"); }
  // Empties the focused hex field (7 characters at most) from its end.
  void clear_field() {
    ASSERT_TRUE(app_->press("End"));
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(app_->press("BackSpace"));
  }

  Session s_;
  AppWindow* app_ = nullptr;
};

TEST_F(Appearance, LightDarkAndSystemCardsRestyleTheWholeWindow) {
  open_appearance();
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["dark"] == true; }));
  settled();
  auto dark_shot = (*app_)->screenshot("looks-appearance-dark.png");
  ASSERT_TRUE(dark_shot);

  drawn("card:Light");
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["dark"] == false && s["looks"]["appearance"] == "light"; }))
      << looks().dump();
  settled();
  auto light_shot = (*app_)->screenshot("looks-appearance-light.png");
  ASSERT_TRUE(light_shot);
  // The settings window, the sidebar behind the backdrop and the canvas all
  // turned light.
  const int w = light_shot->width, h = light_shot->height;
  EXPECT_GT(brightness(*light_shot, w / 2 - 100, h / 2 - 50, w / 2 + 100, h / 2 + 50),
            brightness(*dark_shot, w / 2 - 100, h / 2 - 50, w / 2 + 100, h / 2 + 50) + 80);
  EXPECT_GT(brightness(*light_shot, 4, h - 40, 30, h - 4), brightness(*dark_shot, 4, h - 40, 30, h - 4) + 60);
  // The choice is saved at once.
  EXPECT_TRUE(eventually([&] { return read_all(prefs()).find("\"appearance\": \"light\"") != std::string::npos; }))
      << read_all(prefs());

  // System follows the desktop: the test's session bus has no portal, which is dark.
  drawn("card:System");
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["appearance"] == "system" && s["looks"]["dark"] == true; }))
      << looks().dump();
  drawn("card:Dark");
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["appearance"] == "dark"; }));
  EXPECT_TRUE(looks()["dark"]);
}

TEST_F(Appearance, ATypedAccentIsAppliedAndSaved_AnUnfinishedOneIsDropped) {
  open_appearance();
  const std::string before = looks()["accent"];
  drawn("hex:Accent");
  clear_field();
  ASSERT_TRUE(app_->type("#3a7bd5"));
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["accent"] == "#3a7bd5"; })) << looks().dump();
  EXPECT_EQ(looks()["custom"]["dark"]["accent"], "#3a7bd5");
  EXPECT_EQ(looks()["custom"]["light"]["accent"], nullptr);  // only the shown mode
  EXPECT_TRUE(eventually([&] { return read_all(prefs()).find("#3a7bd5") != std::string::npos; })) << read_all(prefs());
  // Five digits then leaving the field: nothing changes.
  drawn("hex:Accent");
  clear_field();
  ASSERT_TRUE(app_->type("#12345"));
  // On the backdrop's edge: leaves the field (and may close the window).
  ASSERT_TRUE(app_->click_at(700, 60));
  EXPECT_EQ(looks()["accent"], "#3a7bd5");
  (*app_)->screenshot("looks-appearance-accent.png");
  (void)before;
}

TEST_F(Appearance, AThemeFileChosenInTheDialogIsImportedAndChosen) {
  const fs::path file = s_.home() / "Downloads" / "nord.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"name": "Nord", "dark": true, "background": "#2e3440", "foreground": "#d8dee9",
                            "accent": "#b48ead"})";
  std::ofstream(s_.home() / "zenity-answer") << file.string() << "\n";
  open_appearance();
  drawn("import");
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["custom"]["dark"]["theme"] == "Nord 2"; })) << looks().dump();
  const auto s = st();
  EXPECT_EQ(s["looks"]["accent"], "#b48ead");
  EXPECT_EQ(s["looks"]["background"], "#2e3440");
  bool toast = false;
  for (const auto& t : s["toasts"]) toast = toast || t["text"] == "Added Nord 2 (\"Nord\" was taken).";
  EXPECT_TRUE(toast) << s["toasts"].dump();
  const fs::path stored = own_file("nord-2.json");
  EXPECT_EQ(stored.parent_path().filename(), "themes");
  EXPECT_NE(read_all(stored).find("\"name\": \"Nord 2\""), std::string::npos);
  EXPECT_NE(read_all(s_.home() / "zenity-args").find("--title=Import a theme"), std::string::npos);
  (*app_)->screenshot("looks-appearance-imported.png");
  // Cancelled: nothing happens.
  fs::remove(s_.home() / "zenity-answer");
  drawn("import");
  ASSERT_TRUE(eventually([&] { return read_all(s_.home() / "zenity-args").find('\n') != read_all(s_.home() / "zenity-args").rfind('\n'); }));
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["importing"] == false; }));
  EXPECT_EQ(looks()["user_themes"].size(), 1u);
}

}  // namespace
