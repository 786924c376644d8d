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
nlohmann::json settled(AppWindow& w) {
  auto st = w.until([](const nlohmann::json& j) {
    return !j["fonts"]["building"].get<bool>() && j["fonts"]["pending"].get<int>() == 0;
  });
  EXPECT_FALSE(st.is_null() || st["fonts"]["building"].get<bool>() || st["fonts"]["pending"].get<int>() != 0)
      << st["fonts"].dump();
  EXPECT_TRUE(w.frames());
  return w.state()["fonts"];
}

TEST(InterfaceText, GreekCyrillicAndCjkInTheFooterAndAToast) {
  Session s{[] {
    Session::Setup setup;
    setup.readme = false;
    return setup;
  }()};
  ASSERT_TRUE(s.ok());
  Options o;
  o.keyring = false;
  o.env["USER"] = kName;  // nobody signed in: the footer shows the login name
  AppWindow* app = s.start(o);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->state()["my_name"], kName);
  // The pointer over the footer, as a person looking at it.
  auto footer = app->spot("profile-footer");
  ASSERT_TRUE(footer);
  ASSERT_TRUE(app->move(((*footer)[0] + (*footer)[2]) / 2, ((*footer)[1] + (*footer)[3]) / 2));
  (*app)->send("toast 0 " + kName + " joined");
  auto st = app->until([](const nlohmann::json& j) { return toasts_with(j, kName + " joined") == 1; });
  ASSERT_EQ(toasts_with(st, kName + " joined"), 1u) << st["toasts"].dump();
  auto fonts = settled(*app);
  EXPECT_EQ(fonts["interface_missing"], 0) << fonts.dump();
  EXPECT_EQ(fonts["unavailable"], 0) << fonts.dump();
  (*app)->screenshot("interface-text-footer.png");
}

}  // namespace
