// The interface's own text in every script: a login name in Greek, Cyrillic
// and CJK shows in the footer, and a toast in those scripts too, each
// character from a glyph (the text path reports none missing).
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/harness.hpp"

using namespace qmgui;
using namespace std::chrono_literals;

namespace {

const std::string kName = "\u0396\u03c9\u03ae \u041f\u0435\u0442\u0440\u043e\u0432\u0430 \u674e";

// The atlas holds what the frames so far met and a frame was drawn with it;
// the interface text of that frame.
nlohmann::json settled(Program& p) {
  nlohmann::json fonts;
  const bool ok = eventually(
      [&] {
        auto st = p.state();
        if (!st) return false;
        fonts = (*st)["fonts"];
        return !fonts["building"].get<bool>() && fonts["pending"].get<int>() == 0;
      },
      60s);
  EXPECT_TRUE(ok) << fonts.dump();
  p.send("frame");
  auto st = p.state();
  return st ? (*st)["fonts"] : nlohmann::json();
}

TEST(InterfaceText, GreekCyrillicAndCjkInTheFooterAndAToast) {
  TempDir home;
  auto x = Xvfb::start();
  ASSERT_TRUE(x);
  const auto folder = home.path() / "project";
  std::filesystem::create_directories(folder);
  Options o;
  o.home = home.path();
  o.cwd = folder;
  o.keyring = false;
  o.env["USER"] = kName;  // nobody signed in: the footer shows the login name
  auto app = Program::start(x.get(), o);
  ASSERT_TRUE(app->state()) << app->stderr_text();
  EXPECT_EQ((*app->state())["my_name"], kName);
  const std::string id = app->window_id().value_or("");
  ASSERT_FALSE(id.empty());
  // The pointer over the footer, as a person looking at it.
  run_tool(*x, {"xdotool", "mousemove", "--window", id, "120", "900"});
  app->send("toasts hold");
  app->send("toast 0 " + kName + " joined");
  ASSERT_TRUE(eventually([&] {
    auto st = app->state();
    if (!st) return false;
    for (const auto& t : (*st)["toasts"])
      if (t["text"] == kName + " joined") return true;
    return false;
  }, 30s));
  auto fonts = settled(*app);
  EXPECT_EQ(fonts["interface_missing"], 0) << fonts.dump();
  EXPECT_EQ(fonts["unavailable"], 0) << fonts.dump();
  app->screenshot("interface-text-footer.png");
}

}  // namespace
