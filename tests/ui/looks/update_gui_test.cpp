// The update chip in the real program under Xvfb, end to end: an installed
// copy of quillmesh 0.2.1 (this build's program inside a signed bundle) finds
// release 0.3.0 on a local release server, downloads and stages it in the
// background and offers it on the sidebar's chip. With terminals running a
// click on the chip asks "Restart to update?" and names them; Restart
// lets the update engine swap the bundle and open the new version (the
// update demonstration's stand-in application, which reports that it runs).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/harness.hpp"
#include "update/fake_bundle.hpp"
#include "update/test_server.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class UpdateChip : public ::testing::Test {
 protected:
  nlohmann::json st() { return app_ ? app_->state() : nlohmann::json::object(); }
  template <class F>
  bool until(F pred, std::chrono::milliseconds t = 30s) {
    return qmgui::eventually([&] { return pred(st()); }, t);
  }

  qmgui::Session s_;
  qmgui::AppWindow* app_ = nullptr;
};

TEST_F(UpdateChip, OfferedConfirmedWithTheTerminalsAndInstalled) {
  const fs::path work = s_.home() / "work";
  fs::create_directories(work / "scratch");
  const qmtest::TestKey key = qmtest::TestKey::make();
  qmtest::FakeBundle installed;
  installed.version = "0.2.1";
  installed.executable = read_all(QM_LOOKS_PROGRAM);
  installed.with_verifier = true;
  installed.plugins = QM_LOOKS_PLUGIN_DIR;  // without them the program has no HTTP
  const fs::path app = qmtest::make_bundle(work / "Applications", installed, key);
  qmtest::FakeBundle release;
  release.version = "0.3.0";
  release.executable = read_all(QM_LOOKS_DEMO_APP);
  release.with_verifier = true;
  const std::string zip = qmtest::make_release_zip(work / "scratch", release, key, qmtest::Variant::Good);

  qmtest::TestServer server;
  const std::string archive = "v0.3.0/Quillmesh-0.3.0.zip";
  server.put_file(archive, zip);
  qmtest::Switches sw;
  sw.manifest_body = nlohmann::json{{"version", "0.3.0"},
                                    {"notes", "## Quicker\n- **Faster** `sync`\n- Calmer colours"},
                                    {"zip", {{"url", server.release_url(archive)},
                                             {"size", zip.size()},
                                             {"sha256", qmtest::sha256_hex(zip)}}}}
                         .dump();
  server.set(sw);

  ASSERT_TRUE(s_.ok());
  const fs::path log = work / "demo.log";
  qmgui::Options o;
  o.program = app / "Contents/MacOS/quillmesh";
  o.env = {{"QUILLMESH_BACKEND_URL", server.base_url()},
           {"QUILLMESH_RELEASE_KEY", key.public_hex},
           {"XDG_CACHE_HOME", (work / "cache").string()},
           {"QM_DEMO_LOG", log.string()}};
  app_ = s_.start(o);
  ASSERT_TRUE(app_);

  // The first frame checks; the newer release is downloaded in the background.
  ASSERT_TRUE(until([](const auto& s) {
    return s["looks"]["update"]["newest"] == "0.3.0" && s["looks"]["update"]["install"] == "ready";
  }, 90s)) << st()["looks"].dump();
  EXPECT_EQ(st()["looks"]["update"]["chip"], "Install update");
  EXPECT_EQ(st()["looks"]["update"]["status"], "quillmesh 0.3.0 is downloaded and ready to install.");
  ASSERT_TRUE(until([](const auto& s) { return s["spots"].contains("chip"); }));

  // The starter page's terminal and one more run: the restart would close
  // them, so the chip asks first.
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["terminals"] == 1; })) << st().dump();
  auto v = st()["view"];
  ASSERT_TRUE(app_->move(v[2].get<float>() - 120, v[1].get<float>() + 80));
  ASSERT_TRUE(app_->press("ctrl+shift+t"));
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["terminals"] == 2; })) << st().dump();
  ASSERT_TRUE(app_->click("chip"));
  ASSERT_TRUE(until([](const nlohmann::json& s) { return s["looks"]["restart_text"] != ""; }))
      << st()["looks"].dump();
  EXPECT_EQ(st()["looks"]["restart_text"], "Your 2 terminals will close. Save anything you need first.");
  (*app_)->screenshot("looks-update-confirm.png");
  // "Not now" closes it and installs nothing.
  ASSERT_TRUE(app_->click("not-now"));
  ASSERT_TRUE(until([](const auto& s) { return s["looks"]["restart_text"] == ""; }));
  EXPECT_EQ(st()["looks"]["update"]["install"], "ready");

  // Again, and Restart: the engine swaps the bundle after the window closes
  // and opens the new version.
  ASSERT_TRUE(app_->click("chip"));
  ASSERT_TRUE(until([](const auto& s) { return s["spots"].contains("restart"); }));
  // The window closes on it: no frame answers after the click.
  (void)app_->click("restart");
  auto exit = (*app_)->wait_exit();
  ASSERT_TRUE(exit.has_value()) << "the window did not close";
  EXPECT_EQ(*exit, 0);
  ASSERT_TRUE(qmgui::eventually([&] { return read_all(log).find("the new version 0.3.0 is running") != std::string::npos; },
                                60s))
      << read_all(log);
  EXPECT_NE(read_all(app / "Contents/Info.plist").find("<string>0.3.0</string>"), std::string::npos);
}

}  // namespace
