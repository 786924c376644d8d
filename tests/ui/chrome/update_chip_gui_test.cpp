// The update chip follows the sidebar: with the sidebar hidden by a real
// click, an offered release shows on the top bar right of the show-sidebar
// button, and a click on it acts. This copy runs outside an application
// bundle, so its chip reads "Download" and a click hands the release link to
// the desktop's opener (a stand-in here that writes down what it was given).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "gui/harness.hpp"
#include "update/test_server.hpp"

using namespace qmgui;
using Json = nlohmann::json;
namespace fs = std::filesystem;

TEST(TopBarChip, ShowsAndActsWithTheSidebarHidden) {
  qmtest::TestServer server;
  qmtest::Switches sw;
  const std::string link = server.release_url("v0.9.0/Quillmesh-0.9.0.zip");
  sw.manifest_body = Json{{"version", "0.9.0"},
                          {"notes", "- Calmer colours"},
                          {"zip", {{"url", link}, {"size", 100}, {"sha256", std::string(64, 'a')}}}}
                         .dump();
  server.set(sw);

  Session s;
  ASSERT_TRUE(s.ok());
  // The desktop's opener, as a stand-in that records its argument.
  const fs::path bin = s.home() / "bin", opened = s.home() / "opened.txt";
  fs::create_directories(bin);
  {
    std::ofstream f(bin / "xdg-open");
    f << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp' && mv '" << opened.string() << ".tmp' '"
      << opened.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  s.env["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  s.env["QUILLMESH_BACKEND_URL"] = server.base_url();
  ASSERT_TRUE(s.start());

  auto offered = s.until([](const Json& j) {
    return j["looks"]["update"]["newest"] == "0.9.0" && j["spots"].contains("chip");
  });
  ASSERT_EQ(offered["looks"]["update"]["newest"], "0.9.0") << offered["looks"].dump();
  EXPECT_EQ(offered["looks"]["update"]["chip"], "Download");
  // First in the sidebar, below its 44-high title strip.
  EXPECT_GE(offered["spots"]["chip"][1].get<float>(), 44.0f);

  ASSERT_TRUE(s.click("hide-sidebar"));
  auto hidden = s.until([](const Json& j) {
    return j["show_sidebar"] == false && j["spots"].contains("show-sidebar") && j["spots"].contains("chip");
  });
  ASSERT_EQ(hidden["show_sidebar"], false);
  ASSERT_TRUE(hidden["spots"].contains("chip")) << "no chip with the sidebar hidden";
  const auto& chip = hidden["spots"]["chip"];
  const auto& show = hidden["spots"]["show-sidebar"];
  // On the top bar: 40 right of the show-sidebar button's left edge, 26
  // high and centred on the bar like the button.
  EXPECT_NEAR(chip[0].get<float>(), show[0].get<float>() + 40, 0.5f);
  EXPECT_NEAR(chip[3].get<float>() - chip[1].get<float>(), 26.0f, 0.5f);
  EXPECT_NEAR((chip[1].get<float>() + chip[3].get<float>()) / 2, (show[1].get<float>() + show[3].get<float>()) / 2, 0.5f);
  EXPECT_LT(chip[3].get<float>(), 44.0f);
  EXPECT_TRUE(s.app()->screenshot("topbar-update-chip.png"));

  ASSERT_TRUE(s.click("chip"));
  ASSERT_TRUE(eventually([&] { return fs::exists(opened); }, kPatience)) << "the chip's click opened nothing";
  std::ifstream got_file(opened);
  std::string got;
  std::getline(got_file, got);
  EXPECT_EQ(got, link);
}
