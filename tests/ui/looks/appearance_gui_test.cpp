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
    x_ = Xvfb::start();
    ASSERT_TRUE(x_);
    project_ = home_.path() / "project";
    fs::create_directories(project_);
    // The file dialog stand-in: answers with the path in ~/zenity-answer,
    // or cancels when there is none, as zenity does.
    const fs::path bin = home_.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                     "printf '%s\\n' \"$*\" >> \"$HOME/zenity-args\"\n"
                                     "[ -s \"$HOME/zenity-answer\" ] || exit 1\n"
                                     "cat \"$HOME/zenity-answer\"\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    Options o;
    o.home = home_.path();
    o.args = {"--dir", project_.string()};
    o.env = {{"PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    app_ = Program::start(x_.get(), o);
    ASSERT_TRUE(app_->state().has_value()) << app_->stderr_text();
    id_ = app_->window_id().value_or("");
    ASSERT_FALSE(id_.empty());
  }

  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(run_tool(*x_, args).first, 0);
  }
  nlohmann::json st() { return app_->state().value_or(nlohmann::json::object()); }
  nlohmann::json looks() { return st()["looks"]; }
  template <class F>
  bool until(F pred, std::chrono::milliseconds t = 20s) {
    return eventually([&] { return pred(st()); }, t);
  }
  void click_at(int x, int y) {
    xdo({"mousemove", "--window", id_, std::to_string(x), std::to_string(y)});
    app_->send("frame");
    std::this_thread::sleep_for(60ms);
    xdo({"click", "1"});
  }
  // Clicks the middle of a rectangle reported in the state under `where`.
  void click_spot(const nlohmann::json& where, const std::string& name) {
    ASSERT_TRUE(until([&](const nlohmann::json& s) { return s.contains("looks") && find(s, where, name).is_array(); }))
        << name << " not drawn: " << st().dump();
    auto r = find(st(), where, name);
    click_at(int((r[0].get<float>() + r[2].get<float>()) / 2), int((r[1].get<float>() + r[3].get<float>()) / 2));
  }
  static nlohmann::json find(const nlohmann::json& s, const nlohmann::json& where, const std::string& name) {
    const nlohmann::json* at = &s;
    for (const auto& k : where) {
      if (!at->contains(k.get<std::string>())) return nullptr;
      at = &(*at)[k.get<std::string>()];
    }
    return at->contains(name) ? (*at)[name] : nlohmann::json(nullptr);
  }
  void drawn(const std::string& name) { click_spot({"spots"}, name); }
  // Opens the settings window on the Appearance tab, as a person would.
  void open_appearance() {
    xdo({"mousemove", "--window", id_, "700", "400"});
    xdo({"key", "ctrl+comma"});
    ASSERT_TRUE(until([](const auto& s) { return s["settings"]["tab"] == "Profile"; })) << st()["settings"].dump();
    click_spot({"spots"}, "nav:Appearance");
    ASSERT_TRUE(until([](const auto& s) { return s["settings"]["tab"] == "Appearance"; }));
    ASSERT_TRUE(until([](const auto& s) { return s["spots"].contains("card:Light"); }));
  }
  // A file of the program's own under HOME, wherever the platform keeps it.
  fs::path own_file(const std::string& name) const {
    for (const auto& e : fs::recursive_directory_iterator(home_.path(), fs::directory_options::skip_permission_denied))
      if (e.path().filename() == name && e.path().string().find("/project/") == std::string::npos) return e.path();
    return home_.path() / "missing" / name;
  }
  fs::path prefs() const { return own_file("prefs.json"); }
  // Empties the focused hex field (7 characters at most) from its end.
  // The toolkit sees a key only as held or not at each frame, so each press
  // is held over frames.
  void press(const std::string& key) {
    xdo({"keydown", key});
    app_->state();
    app_->state();
    xdo({"keyup", key});
    app_->state();
  }
  void clear_field() {
    press("End");
    for (int i = 0; i < 7; ++i) press("BackSpace");
  }

  TempDir home_;
  fs::path project_;
  std::unique_ptr<Xvfb> x_;
  std::unique_ptr<Program> app_;
  std::string id_;
};

TEST_F(Appearance, LightDarkAndSystemCardsRestyleTheWholeWindow) {
  open_appearance();
  app_->send("fonts settle");
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["dark"] == true; }));
  std::this_thread::sleep_for(300ms);  // the window's opening animation
  auto dark_shot = app_->screenshot("looks-appearance-dark.png");
  ASSERT_TRUE(dark_shot);

  drawn("card:Light");
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["dark"] == false && s["looks"]["appearance"] == "light"; }))
      << looks().dump();
  app_->send("fonts settle");
  std::this_thread::sleep_for(200ms);
  auto light_shot = app_->screenshot("looks-appearance-light.png");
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
  xdo({"type", "--delay", "40", "#3a7bd5"});
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["accent"] == "#3a7bd5"; })) << looks().dump();
  EXPECT_EQ(looks()["custom"]["dark"]["accent"], "#3a7bd5");
  EXPECT_EQ(looks()["custom"]["light"]["accent"], nullptr);  // only the shown mode
  EXPECT_TRUE(eventually([&] { return read_all(prefs()).find("#3a7bd5") != std::string::npos; })) << read_all(prefs());
  // Five digits then leaving the field: nothing changes.
  drawn("hex:Accent");
  clear_field();
  xdo({"type", "--delay", "40", "#12345"});
  click_at(700, 60);  // on the backdrop's edge: leaves the field (and may close the window)
  app_->send("frame");
  EXPECT_EQ(looks()["accent"], "#3a7bd5");
  app_->screenshot("looks-appearance-accent.png");
  (void)before;
}

TEST_F(Appearance, AThemeFileChosenInTheDialogIsImportedAndChosen) {
  const fs::path file = home_.path() / "Downloads" / "nord.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"name": "Nord", "dark": true, "background": "#2e3440", "foreground": "#d8dee9",
                            "accent": "#b48ead"})";
  std::ofstream(home_.path() / "zenity-answer") << file.string() << "\n";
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
  EXPECT_NE(read_all(home_.path() / "zenity-args").find("--title=Import a theme"), std::string::npos);
  app_->screenshot("looks-appearance-imported.png");
  // Cancelled: nothing happens.
  fs::remove(home_.path() / "zenity-answer");
  drawn("import");
  ASSERT_TRUE(eventually([&] { return read_all(home_.path() / "zenity-args").find('\n') != read_all(home_.path() / "zenity-args").rfind('\n'); }));
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["importing"] == false; }));
  EXPECT_EQ(looks()["user_themes"].size(), 1u);
}

}  // namespace
